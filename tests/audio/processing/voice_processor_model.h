/*
 * Process takes one 320-sample block of microphone and reference and returns 320 output samples,
 * one block late because of the overlap-add. Within a block it sanitises input, updates the clip
 * request, transforms both signals, applies the gain, then updates band powers, the echo estimate,
 * noise and voice state, gates the coefficients and resynthesises. Track then moves the gain and
 * rescales all power-domain state to match. The public fields hold state across blocks, so tests
 * can compare them with the processor after each call; blocks must be fed in stream order.
 */
#pragma once
// An independent double-precision model of the voice processor for tests: the same rules, written plainly
// from their definitions (MDCT by its sums, no fast transform), so a fault in the single-precision code
// shows as a difference from the model beyond rounding.

#include "audio/processing/voice_bands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace zeltest {

class VoiceModel {
public:
    // kM new samples per block; each window of kN spans the previous block and the current one.
    static constexpr int kM = 320;
    static constexpr int kN = 640;
    static constexpr int kBands = kVoiceBands;
    static constexpr int kTaps = 10;
    using Bands = std::array<double, kBands>;

    // Defaults of a new processor.
    Bands S{}, prevS{}, N{}, E{};
    // startAdaptation forces at least 50 blocks of adaptation the first time the reference becomes
    // loud.
    int hangover = 0, voiceRun = 0, quietRefRun = 0, countdown = 0, startAdaptation = 50;
    double voiceLevel = 0.005, noiseLevel = 1e-7, echoLevel = 1e-7, inLevel = 0, outLevel = 0, refLevel = 0;
    double gain = 4.0;
    int requestHold = 0, request = 0;
    double clip = 0, score = 0, tracker = 0.005, contrast = 0, flux = 0, fluxFloor = 0, fastFlux = 0;
    int contrastRun = 0;
    bool fluxFloorSet = false;
    bool echoOn = true;
    // Estimator.
    int historyIndex = 0;
    std::array<std::array<double, kTaps>, kBands> history{}, weights{};
    Bands estimate{};
    Bands targets{};

    // The sine window satisfies w[n]^2 + w[n + kM]^2 = 1, so windowed analysis plus windowed
    // overlap-add reconstructs; the phase n + 0.5 + kN/4 is the standard MDCT offset, 160.5 here.
    VoiceModel() : basis_(kN * kM), window_(kN), keptA_(kM), keptR_(kM), keptS_(kM) {
        S.fill(1.0);
        prevS.fill(1.0);
        N.fill(0.1);
        for (int n = 0; n < kN; ++n) {
            window_[n] = std::sin((n + 0.5) * std::numbers::pi / kN);
            for (int k = 0; k < kM; ++k)
                basis_[n * kM + k] = std::cos(2.0 * std::numbers::pi / kN * (n + 0.5 + kN / 4.0) * (k + 0.5));
        }
    }

    static double Weight(int band, int j) { return kVoiceBandWeights[VoiceBandWeightOffset(band) + j]; }

    static Bands BandPowers(const std::vector<double>& x) {
        Bands p{};
        for (int b = 0; b < kBands; ++b)
            for (int j = 0; j < kVoiceBandLength[b]; ++j) p[b] += Weight(b, j) * x[kVoiceBandStart[b] + j] * x[kVoiceBandStart[b] + j];
        return p;
    }

    static std::vector<double> Spread(const Bands& g) {
        std::vector<double> out(kM, 0.0);
        for (int b = 0; b < kBands; ++b)
            for (int j = 0; j < kVoiceBandLength[b]; ++j) out[kVoiceBandStart[b] + j] += Weight(b, j) * g[b];
        return out;
    }

    // NaN and infinities become 0; other samples are clamped to +-100.
    static double Sanitise(double x) { return std::isfinite(x) ? std::clamp(x, -100.0, 100.0) : 0.0; }

    // Clip indicator and request from the sanitised block.
    void Clip(const std::vector<double>& mic) {
        int a = 0, b = 0;
        for (double x : mic) {
            a += std::fabs(x) > 0.96;
            b += std::fabs(x) > 0.98;
        }
        // A block counts as clipped when more than 72% of samples above 0.96 are also above 0.98,
        // for example 8 of 10.
        const double clipped = (a > 0 && double(b) / a > 0.72) ? 1.0 : 0.0;
        clip = 0.46 * clipped + 0.54 * clip;
        // requestHold allows a new request at most every other block: the block after one goes
        // through the else branch, clearing both hold and request.
        if (clip > 0.8 && requestHold <= 0) {
            request = -1;
            requestHold = 1;
        } else if (gain >= 40 && requestHold <= 0) {
            request = 1;
            requestHold = 1;
        } else {
            requestHold = std::max(requestHold - 1, 0);
            request = 0;
        }
    }

    // A score above 3.8 sets hangover to 10; during hangover a score above 2.4 renews it,
    // otherwise it counts down; voiceRun resets only after hangover reaches 0.
    void Voice() {
        if (score > 3.8) {
            ++voiceRun;
            hangover = 10;
        } else if (hangover > 0) {
            ++voiceRun;
            hangover = score > 2.4 ? 10 : hangover - 1;
        } else {
            voiceRun = 0;
        }
    }

    // historyIndex steps back one slot per block, so Aged(b, 0) is the newest band power and
    // Aged(b, m) is m blocks old.
    double Aged(int b, int m) const { return history[b][(historyIndex + m) % kTaps]; }

    void Estimate() {
        for (int b = 0; b < kBands; ++b) {
            estimate[b] = 0;
            for (int m = 0; m < kTaps; ++m) estimate[b] += weights[b][m] * Aged(b, m);
        }
    }

    // Normalised LMS: the 0.001 keeps the step finite when the reference history is silent, and
    // weights are kept in [0, 100].
    void Adapt() {
        for (int b = 0; b < kBands; ++b) {
            double energy = 0.001;
            for (int k = 0; k < kTaps; ++k) energy += history[b][k] * history[b][k];
            const double step = 0.1 * (targets[b] - estimate[b]) / energy;
            for (int m = 0; m < kTaps; ++m) weights[b][m] = std::clamp(weights[b][m] + Aged(b, m) * step, 0.0, 100.0);
        }
    }

    // After at least 50 quiet reference blocks, a loud one while voiceRun is at most 1 forces 15
    // blocks of adaptation; otherwise adaptation runs only outside hangover.
    void Adaptation() {
        if (refLevel < 0.001) {
            ++quietRefRun;
        } else {
            if (quietRefRun >= 50 && voiceRun <= 1) countdown = std::max(countdown, 15);
            if (startAdaptation > 0) {
                countdown = std::max(countdown, startAdaptation);
                startAdaptation = 0;
            }
            quietRefRun = 0;
        }
        if (echoOn && (hangover == 0 || countdown != 0)) Adapt();
        if (countdown != 0) --countdown;
    }

    // Band powers scale with the square of the amplitude gain, so a change from 4 to 4.04
    // multiplies every power-domain value by 1.0201.
    void Rescale(double previous, double next) {
        const double x = (next / previous) * (next / previous);
        if (x == 1.0) return;
        for (auto& row : weights)
            for (double& w : row) w *= x;
        voiceLevel *= x;
        tracker *= x;
        noiseLevel *= x;
        echoLevel *= x;
        for (int b = 0; b < kBands; ++b) {
            S[b] *= x;
            prevS[b] *= x;
            N[b] *= x;
            E[b] *= x;
        }
    }

    void Track() {
        double nSum = 0, eSum = 0;
        for (int b = 0; b < kBands; ++b) {
            nSum += N[b];
            eSum += E[b];
        }
        // 6.25e-5 is the 0.01 smoothing weight times the 0.00625 level scale used for inLevel.
        noiseLevel = 0.99 * noiseLevel + 6.25e-5 * nSum;
        echoLevel = 0.99 * echoLevel + 6.25e-5 * eSum;
        const double previousGain = gain;
        if (voiceRun <= 1) tracker = voiceLevel;
        const bool talking = voiceRun >= 10 && hangover >= 5;
        if (talking) tracker = 0.99 * tracker + 0.01 * outLevel;
        fastFlux = 0.7 * fastFlux + 0.3 * flux;
        // The floor rises slowly and falls fast, never exceeds fastFlux, and is seeded from it on
        // the first block.
        fluxFloor = fluxFloor <= flux ? 0.9995 * fluxFloor + 0.0005 * flux : 0.93 * fluxFloor + 0.07 * flux;
        if (fluxFloor > fastFlux) fluxFloor = fastFlux;
        if (!fluxFloorSet) {
            fluxFloor = fastFlux;
            fluxFloorSet = true;
        }
        contrast = 20 * std::log10(fastFlux + 1e-10) - 20 * std::log10(fluxFloor + 1e-10);
        if (hangover <= 0) {
            contrastRun = 0;
        } else if (contrast > 15) {
            ++contrastRun;
        }
        if (contrastRun > 10 && talking) voiceLevel = tracker;
        if (voiceLevel > 0.02) gain *= 0.97;
        if (voiceLevel < 0.005 && noiseLevel < 0.0025) gain *= 1.01;
        if (request == 1) gain *= 0.95;
        if (request == -1) gain *= 1.05;
        // At 40 the gain also triggers a request of 1 in Clip.
        gain = std::clamp(gain, 0.1, 40.0);
        Rescale(previousGain, gain);
    }

    // Keeps the current hop in `kept` so the next call's window overlaps it.
    std::vector<double> Analyse(std::vector<double>& kept, const std::vector<double>& hop) const {
        std::vector<double> X(kM, 0.0);
        const double scale = std::sqrt(2.0 / kM);
        for (int n = 0; n < kN; ++n) {
            const double v = window_[n] * (n < kM ? kept[n] : hop[n - kM]);
            for (int k = 0; k < kM; ++k) X[k] += v * basis_[n * kM + k];
        }
        for (double& x : X) x *= scale;
        kept = hop;
        return X;
    }

    // The first half of this block's output is added to the second half kept from the previous
    // block.
    std::vector<double> Synthesise(const std::vector<double>& X) {
        const double scale = std::sqrt(2.0 / kM);
        std::vector<double> out(kM);
        std::vector<double> y(kN, 0.0);
        for (int n = 0; n < kN; ++n) {
            double sum = 0;
            for (int k = 0; k < kM; ++k) sum += X[k] * basis_[n * kM + k];
            y[n] = scale * window_[n] * sum;
        }
        for (int i = 0; i < kM; ++i) {
            out[i] = y[i] + keptS_[i];
            keptS_[i] = y[kM + i];
        }
        return out;
    }

    // One block: the output samples and the coefficient gains.
    std::vector<double> Process(const std::vector<float>& micIn, const std::vector<float>& refIn,
                                std::vector<double>* gainsOut = nullptr) {
        std::vector<double> mic(kM), ref(kM);
        for (int i = 0; i < kM; ++i) {
            mic[i] = Sanitise(micIn[i]);
            ref[i] = Sanitise(refIn[i]);
        }
        score = 0;
        refLevel = 0;
        inLevel = 0;
        Clip(mic);
        std::vector<double> R = Analyse(keptR_, ref);
        std::vector<double> X = Analyse(keptA_, mic);
        for (double& x : X) x *= gain;
        const Bands rp = BandPowers(R), mp = BandPowers(X);
        if (echoOn) {
            // +9 modulo 10 steps back one slot.
            historyIndex = (historyIndex + 9) % kTaps;
            for (int b = 0; b < kBands; ++b) history[b][historyIndex] = rp[b];
            Estimate();
            // E jumps up at once to a higher estimate and moves halfway toward a lower one.
            for (int b = 0; b < kBands; ++b) E[b] = E[b] < estimate[b] ? estimate[b] : 0.5 * E[b] + 0.5 * estimate[b];
        } else {
            E.fill(0.0);
        }
        const double step = noiseLevel >= 0.001 ? 0.1 : 0.005;
        double fluxSum = 0;
        for (int b = 0; b < kBands; ++b) {
            inLevel += mp[b];
            refLevel += rp[b];
            S[b] = 0.5 * S[b] + 0.5 * (mp[b] + 1e-7);
            if (b < 8) fluxSum += std::fabs(S[b] - prevS[b]);
            prevS[b] = S[b];
            // Noise creeps up 2.5% a block while above the echo and is pulled halfway to S when
            // above it, following the signal's minimum.
            if (N[b] > E[b]) N[b] *= 1.025;
            if (N[b] > S[b]) N[b] = 0.5 * N[b] + 0.5 * S[b];
            const double r = mp[b] - 2 * N[b];
            targets[b] = std::max(r, 0.0);
            const double q = (r - 2 * E[b]) / (mp[b] + step);
            if (q > 0) score += q;
        }
        flux = std::sqrt(fluxSum);
        inLevel *= 0.00625;
        refLevel *= 0.00625;
        Voice();
        Adaptation();
        // Indexed by hangover from 0 to 10: at hangover 0 every gain is zero, so the output is
        // silent outside voice.
        static constexpr double kGate[11] = {0, 0.05, 0.15, 0.3, 0.5, 0.7, 0.85, 0.95, 1, 1, 1};
        Bands g{};
        for (int b = 0; b < kBands; ++b) {
            double v = std::max(S[b] - N[b] * 1.3 - (echoOn ? E[b] * 1.5 : 0.0), 0.0);
            v = (v / S[b]) * (v / S[b]);
            g[b] = std::max(v, 0.02) * kGate[hangover];
        }
        const std::vector<double> G = Spread(g);
        double power = 0;
        for (int k = 0; k < kM; ++k) {
            X[k] *= G[k];
            power += X[k] * X[k];
        }
        outLevel = power * 0.00625;
        // The limiter scales power by 1/(10 outLevel + 1) and amplitudes by its root; outLevel 0.1
        // halves the power.
        const double kLimit = 1.0 / (10 * outLevel + 1);
        outLevel *= kLimit;
        for (double& x : X) x *= std::sqrt(kLimit);
        std::vector<double> out = Synthesise(X);
        // Track runs after synthesis, so a gain change first applies to the next block.
        Track();
        if (gainsOut) *gainsOut = G;
        return out;
    }

private:
    std::vector<double> basis_;
    std::vector<double> window_;
    std::vector<double> keptA_, keptR_, keptS_;
};

}  // namespace zeltest
