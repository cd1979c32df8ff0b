#pragma once
// Where, and how well, a source signal appears in a recording: the Pearson correlation of their loudness
// envelopes (RMS over 10 ms frames), which a speech codec and spatial rendering keep while they change the
// waveform's phase.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zele2e {

// RMS of consecutive frames of `frame` samples.
std::vector<float> Envelope(const std::vector<float>& samples, size_t frame);

struct EnvelopeMatch {
    double correlation = 0;  // -1 to 1; 0 when nothing could be compared
    size_t lag = 0;          // frames into the recording where the source starts
};

// The best match of the whole source envelope inside the recording's envelope, over every lag at which the
// source fits.
EnvelopeMatch BestEnvelopeMatch(const std::vector<float>& recording, const std::vector<float>& source);

}  // namespace zele2e
