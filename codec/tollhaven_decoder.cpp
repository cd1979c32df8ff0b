/*
 * Implements the decoder steps that DecodeFrame calls in order. First come the energies of each
 * sub-block, either intra-coded from a fixed-width first value plus step codes, or inter-coded as
 * a mean step plus per-band differences from the previous sub-block. Then come the mask curve, the
 * two allocation fields that yield every band's category, and the magnitude and sign vectors of
 * the coded bands. Last come dequantisation, the high-band fill and energy scaling into output.
 * Every read goes through bits, and each step returns -1 as soon as one read fails.
 */
#include "codec/tollhaven_decoder.h"

#include "codec/category_rule.h"
#include "codec/energy_codes.h"
#include "codec/prefix_decoder.h"
#include "codec/tollhaven_noise.h"

#include <algorithm>
#include <cmath>

using namespace tollhaven;

namespace {

// Per-coefficient fall of the high-band fill's tilt.
constexpr double kTiltStep = 0.004545;

}  // namespace

// A rejected rate or sub-block count leaves status nonzero and every vector empty. DecodeFrame
// returns that status before touching any of them.
TollhavenDecoder::TollhavenDecoder(int rateHz, int blocks) : rate(rateHz), subBlocks(blocks) {
    status = StateStatus(rate, subBlocks);
    if (status != 0) return;
    magnitudes.assign(subBlocks, SubBlockMagnitudes{});
    signs.assign(subBlocks, SubBlockSigns{});
    energies.assign(subBlocks, BandValues{});
    masks.assign(subBlocks, BandValues{});
    base.assign(subBlocks, 0);
    categories.assign(subBlocks, BandValues{});
}

// Any code other than intra or mean is read with the inter decoder.
int TollhavenDecoder::ReadSymbol4(int code) {
    switch (code) {
    case kIntraCode: return IntraStepDecoder().Read(bits);
    case kMeanCode: return MeanDecoder().Read(bits);
    default: return InterDecoder().Read(bits);
    }
}

int TollhavenDecoder::ReadSymbol6(int category) { return SpectralDecoder(category).Read(bits); }

int TollhavenDecoder::ReadEnergies() {
    for (int s = 0; s < subBlocks; ++s) {
        BandValues& e = energies[s];
        int inter = 0;
        // The first sub-block carries no flag and is always intra-coded, since it has no
        // predecessor to predict from.
        if (s > 0) {
            inter = bits.ReadBits(1);
            if (inter < 0) return -1;
        }
        if (!inter) {
            const int first = bits.ReadBits(kFirstEnergyBits);
            if (first < 0) return -1;
            e[0] = static_cast<int8_t>(first + kFirstEnergyMin);
            for (int j = 1; j < energyBands; ++j) {
                const int d = ReadSymbol4(kIntraCode);
                if (d < 0) return -1;
                // Each band is the previous band plus a biased step: symbol d stands for a step of
                // d - kEnergySymbolBias.
                e[j] = static_cast<int8_t>(e[j - 1] + d - kEnergySymbolBias);
            }
        } else {
            const int m = ReadSymbol4(kMeanCode);
            if (m < 0) return -1;
            for (int j = 0; j < energyBands; ++j) {
                const int d = ReadSymbol4(kInterCode);
                if (d < 0) return -1;
                // Example: a previous band of 5, a mean symbol worth +1 and a difference symbol
                // worth -2 give 4.
                e[j] = static_cast<int8_t>(energies[s - 1][j] + (m - kEnergySymbolBias) + (d - kEnergySymbolBias));
            }
        }
    }
    return 0;
}

void TollhavenDecoder::MaskCurve(int s) { tollhaven::MaskCurve(energies[s], codedBands, masks[s]); }

int TollhavenDecoder::Allocate() {
    const int offsetField = bits.ReadBits(kOffsetBits);
    if (offsetField < 0) return -1;
    const int incrementField = bits.ReadBits(kIncrementBits);
    if (incrementField < 0) return -1;
    offset = offsetField + kOffsetMin;
    increments = incrementField;
    // Base and categories come from the masks and the two fields alone; no category is sent.
    for (int s = 0; s < subBlocks; ++s) base[s] = MaskBase(masks[s], codedBands);
    DeriveCategories(masks.data(), base.data(), categories.data(), subBlocks, codedBands, offset, increments);
    return 0;
}

int TollhavenDecoder::ReadBand(int s, int band) {
    const int category = categories[s][band];
    const Category& cat = kCategories[category];
    const int start = kBandStarts[band];
    // Each step reads one index for a vector of cat.vectorLength magnitudes, written in base
    // cat.levels with the most significant digit first. The inner loop therefore peels digits from
    // the last position back: with 3 levels and length 2, index 7 gives magnitudes 2 and 1.
    for (int k = start; k < start + kBandWidths[band]; k += cat.vectorLength) {
        int index = ReadSymbol6(category);
        if (index < 0) return -1;
        for (int i = cat.vectorLength - 1; i >= 0; --i) {
            magnitudes[s][k + i] = static_cast<int8_t>(index % cat.levels);
            index /= cat.levels;
        }
        // A sign bit follows only nonzero magnitudes, so zeros cost nothing. A zero keeps whatever
        // sign it had, which Dequantise ignores.
        for (int i = 0; i < cat.vectorLength; ++i) {
            if (magnitudes[s][k + i] == 0) continue;
            const int sign = bits.ReadBits(1);
            if (sign < 0) return -1;
            signs[s][k + i] = static_cast<uint8_t>(sign);
        }
    }
    return 0;
}

int TollhavenDecoder::ReadSpectrum(int s) {
    for (int j = 0; j < codedBands; ++j) {
        // Bands with a category of 0 or less carry no bits.
        if (categories[s][j] <= 0) continue;
        if (ReadBand(s, j) < 0) return -1;
        // The budget is checked after every band, so an over-long frame fails without reading the
        // remaining bands.
        if (BeyondBudget()) return -1;
    }
    return 0;
}

void TollhavenDecoder::Dequantise(int s) {
    float* out = output[s];
    for (int j = 0; j < codedBands; ++j) {
        const int category = categories[s][j];
        const Category& cat = kCategories[category];
        const int start = kBandStarts[j];
        const int end = start + kBandWidths[j];
        for (int k = start; k < end; ++k) {
            // A category-0 band is all noise at that category's level, whatever magnitudes still
            // holds from earlier frames.
            if (category == 0) {
                out[k] = cat.noise * TollhavenNoise::Next();
                continue;
            }
            const int q = magnitudes[s][k];
            if (q > 0) {
                const float value = static_cast<float>(q) * cat.step;
                out[k] = signs[s][k] ? -value : value;
            } else if (cat.noise > 0.0f) {
                out[k] = cat.noise * TollhavenNoise::Next();
            } else {
                out[k] = 0.0f;
            }
        }
    }
}

void TollhavenDecoder::FillHighBands(int s) {
    // Nothing is filled when every energy band is coded.
    if (codedBands >= energyBands) return;
    const BandwidthClass& fill = kClasses[bandwidthClass];
    float* out = output[s];
    const int start = fill.firstUncoded;
    const int end = kBandStarts[energyBands - 1] + kBandWidths[energyBands - 1];
    const float w = fill.fillNoise;
    const double t = fill.fillTilt;
    // c is sqrt(1 - w²), so the squared noise and copy weights sum to 1: with w 0.6, c is 0.8.
    const float c = static_cast<float>(std::sqrt(1.0 - static_cast<double>(w) * w));
    int source = fill.fillSource;
    // The copy source starts at fill.fillSource and advances with k, so the filled region repeats
    // a run of lower coefficients mixed with fresh noise.
    for (int k = start; k < end; ++k, ++source) {
        const float n = TollhavenNoise::Next();
        // The tilt is 1 at the first filled coefficient and falls by t·kTiltStep per coefficient.
        // With t 0.5, 100 coefficients on it is 0.5 + 0.5·(1 - 0.4545) ≈ 0.773.
        const float tilt = static_cast<float>((1.0 - t) + t * (1.0 - (k - start) * kTiltStep));
        out[k] = (w * n + c * out[source]) * tilt;
    }
}

void TollhavenDecoder::ScaleBands(int s) {
    float* out = output[s];
    for (int j = 0; j < energyBands; ++j) {
        // Only a corrupt frame that still parses carries energies outside the encoder's range.
        const float level = HalfPowerOfTwo(std::clamp<int>(energies[s][j], kEnergyMin, kEnergyMax));
        // Runs after the fill, so filled coefficients also take the level of the energy band they
        // fall in.
        for (int k = kBandStarts[j]; k < kBandStarts[j] + kBandWidths[j]; ++k) out[k] *= level;
    }
}
