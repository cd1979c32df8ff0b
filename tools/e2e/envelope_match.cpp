/*
 * Envelope reduces samples to the RMS of each whole frame. BestEnvelopeMatch then slides the
 * source envelope over the recording envelope, computes the Pearson correlation at every lag where
 * the source fits, and keeps the best score with its lag.
 */
#include "tools/e2e/envelope_match.h"

#include <cmath>

namespace zele2e {

std::vector<float> Envelope(const std::vector<float>& samples, size_t frame) {
    std::vector<float> out;
    // A zero frame size would never advance the loop, so it yields an empty envelope instead.
    if (frame == 0) return out;
    // A trailing partial frame is dropped: 350 samples with frame 160 give 2 values.
    for (size_t start = 0; start + frame <= samples.size(); start += frame) {
        double energy = 0;
        for (size_t i = start; i < start + frame; ++i) energy += double{samples[i]} * samples[i];
        out.push_back(static_cast<float>(std::sqrt(energy / static_cast<double>(frame))));
    }
    return out;
}

EnvelopeMatch BestEnvelopeMatch(const std::vector<float>& recording, const std::vector<float>& source) {
    EnvelopeMatch best;
    const size_t n = source.size();
    // A source shorter than two values or longer than the recording returns the default of
    // correlation 0 and lag 0.
    if (n < 2 || recording.size() < n) return best;
    double sourceMean = 0;
    for (float v : source) sourceMean += v;
    sourceMean /= static_cast<double>(n);
    double sourceVar = 0;
    for (float v : source) sourceVar += (v - sourceMean) * (v - sourceMean);
    // A constant source has no variance, so no correlation can be computed and the default is
    // returned.
    if (sourceVar <= 0) return best;
    bool found = false;
    for (size_t lag = 0; lag + n <= recording.size(); ++lag) {
        double mean = 0;
        for (size_t i = 0; i < n; ++i) mean += recording[lag + i];
        mean /= static_cast<double>(n);
        double cross = 0, var = 0;
        for (size_t i = 0; i < n; ++i) {
            const double r = recording[lag + i] - mean;
            cross += r * (source[i] - sourceMean);
            var += r * r;
        }
        // Flat windows of the recording are skipped; if every window is flat, the default is
        // returned.
        if (var <= 0) continue;
        const double c = cross / std::sqrt(var * sourceVar);
        // The strict comparison keeps the earliest lag when two lags score the same.
        if (!found || c > best.correlation) {
            best = {c, lag};
            found = true;
        }
    }
    return best;
}

}  // namespace zele2e
