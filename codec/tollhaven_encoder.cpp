/*
 * Implements the encoder steps that EncodeFrame calls. It computes band energies as rounded log-2
 * mean powers, limits their band-to-band steps, and runs an estimate that picks intra or inter
 * coding per sub-block and sets the flags WriteEnergies follows. It then normalises, and allocates
 * bits by searching an offset before adding single category increments while the budget allows.
 * QuantiseBand caches each band's bit cost together with the category it was quantised at, so the
 * search re-quantises a band only when its category changes. The magnitudes that WriteBand sends
 * are those of the last non-zero category quantised for that band.
 */
#include "codec/tollhaven_encoder.h"

#include "codec/category_rule.h"
#include "codec/energy_codes.h"
#include "codec/spectral_codes.h"

#include <algorithm>
#include <cmath>

using namespace tollhaven;

namespace {

constexpr int kTooManyBits = 1000000;
// 1/ln 2, which turns a natural logarithm into a base-2 one.
constexpr double kInverseLn2 = 1.4426950216293335;

// The per-category quantiser scales are computed once, on first call, under the language's
// one-time initialisation of a function-local static.
const std::array<float, kCategoryCount>& Scales() {
    static const std::array<float, kCategoryCount> scales = [] {
        std::array<float, kCategoryCount> s{};
        for (int c = 0; c < kCategoryCount; ++c) s[c] = QuantiserScale(c);
        return s;
    }();
    return scales;
}

// Out-of-range steps are clamped before the lookup, so an estimate never indexes past the code
// table.
int CodeLength(const PrefixCode& code, int value) {
    return code.lengths[std::clamp(value, kStepMin, kStepMax) + kEnergySymbolBias];
}

bool InStepRange(int value) { return value >= kStepMin && value <= kStepMax; }

// Adds the code's length to written only after the write succeeds.
bool WriteCode(CodecBitBuffer& bits, const PrefixCode& code, int symbol, int& written) {
    if (!bits.WriteBits(code.lengths[symbol], code.codes[symbol])) return false;
    written += code.lengths[symbol];
    return true;
}

// The index q[0]·R^(L-1) + ... + q[L-1] of the vector of magnitudes that starts at first.
int VectorIndex(const SubBlockMagnitudes& q, int first, const Category& cat) {
    int index = 0;
    // Mirrors ReadBand's digit order: with 3 levels, magnitudes 2 and 1 give 7.
    for (int k = 0; k < cat.vectorLength; ++k) index = index * cat.levels + q[first + k];
    return index;
}

}  // namespace

// A rejected rate or sub-block count leaves status nonzero and every vector empty, and EncodeFrame
// returns that status first.
TollhavenEncoder::TollhavenEncoder(int rateHz, int blocks) : rate(rateHz), subBlocks(blocks) {
    status = StateStatus(rate, subBlocks);
    if (status != 0) return;
    magnitudes.assign(subBlocks, SubBlockMagnitudes{});
    signs.assign(subBlocks, SubBlockSigns{});
    interFlag.assign(subBlocks, 0);
    meanStep.assign(subBlocks, 0);
    energies.assign(subBlocks, BandValues{});
    masks.assign(subBlocks, BandValues{});
    base.assign(subBlocks, 0);
    categories.assign(subBlocks, BandValues{});
    cachedCategory.assign(subBlocks, BandValues{});
    cachedBits.assign(subBlocks, std::array<int, kBandCount>{});
}

void TollhavenEncoder::BandEnergies(int s) {
    const float* x = coefficients[s];
    for (int j = 0; j < energyBands; ++j) {
        float sum = 0.0f;
        for (int k = kBandStarts[j]; k < kBandStarts[j] + kBandWidths[j]; ++k) sum += x[k] * x[k];
        // A band whose summed power is zero, infinite or NaN takes kEnergyMin.
        int e = kEnergyMin;
        if (sum > 0.0f && std::isfinite(sum)) {
            // Mean power per coefficient, rounded half away from zero to an integer log 2 and
            // clamped to the energy range. A mean of 5 gives log 2 ≈ 2.32 and so 2, while 0.3
            // gives ≈ -1.74 and so -2.
            const float mean = sum / static_cast<float>(kBandWidths[j]);
            const float ln = static_cast<float>(std::log(static_cast<double>(mean)));
            const float log2 = static_cast<float>(static_cast<double>(ln) * kInverseLn2);
            if (log2 < 0.0f) {
                e = std::max(static_cast<int>(log2 - 0.5f), kEnergyMin);
            } else {
                e = std::min(static_cast<int>(log2 + 0.5f), kEnergyMax);
            }
        }
        energies[s][j] = static_cast<int8_t>(e);
    }
}

// The backward pass raises bands ahead of a steep rise instead of lowering the peak. The forward
// pass then forces every step into [downLimit, upLimit] after the first band is held in its
// field's range. With limits 2 and -2, energies 0, 5 become 3, 5, and 5, 0 become 5, 3.
void TollhavenEncoder::LimitEnergies(BandValues& e, int upLimit, int downLimit) const {
    e[0] = static_cast<int8_t>(std::max<int>(e[0], kFirstEnergyMin));
    for (int j = energyBands - 2; j >= 0; --j) {
        if (e[j + 1] - e[j] > upLimit) e[j] = static_cast<int8_t>(e[j + 1] - upLimit);
    }
    e[0] = static_cast<int8_t>(std::min<int>(e[0], kFirstEnergyMax));
    for (int j = 1; j < energyBands; ++j) {
        const int d = e[j] - e[j - 1];
        if (d < downLimit) {
            e[j] = static_cast<int8_t>(e[j - 1] + downLimit);
        } else if (d > upLimit) {
            e[j] = static_cast<int8_t>(e[j - 1] + upLimit);
        }
    }
}

int TollhavenEncoder::EstimateEnergyBits() {
    // One flag bit for every sub-block after the first.
    int total = subBlocks - 1;
    int previousMean = 0;
    for (int s = 0; s < subBlocks; ++s) {
        BandValues& e = energies[s];
        // Clamped in place, so the value estimated is the value WriteEnergies sends.
        e[0] = static_cast<int8_t>(std::clamp<int>(e[0], kFirstEnergyMin, kFirstEnergyMax));
        int intra = kFirstEnergyBits;
        int sum = e[0];
        for (int j = 1; j < energyBands; ++j) {
            intra += CodeLength(kIntraStepCode, e[j] - e[j - 1]);
            sum += e[j];
        }
        // The integer mean truncates toward zero. The first sub-block's mean step is taken from 0.
        const int mean = sum / energyBands;
        meanStep[s] = mean - previousMean;
        interFlag[s] = 0;
        // Inter coding is tried only when the mean step fits its code. Any per-band difference out
        // of range rules it out through kTooManyBits, and ties go to intra.
        if (s == 0 || !InStepRange(meanStep[s])) {
            total += intra;
        } else {
            int inter = CodeLength(kMeanCode, meanStep[s]);
            for (int j = 0; j < energyBands; ++j) {
                const int d = e[j] - energies[s - 1][j] - meanStep[s];
                if (!InStepRange(d)) {
                    inter = kTooManyBits;
                    break;
                }
                inter += CodeLength(kInterCode, d);
            }
            if (inter < intra) {
                // WriteEnergies follows this flag, so no energy may change between the estimate
                // and the write.
                interFlag[s] = 1;
                total += inter;
            } else {
                total += intra;
            }
        }
        previousMean = mean;
    }
    energyBitsEstimate = total;
    return total;
}

int TollhavenEncoder::WriteEnergies() {
    int written = 0;
    for (int s = 0; s < subBlocks; ++s) {
        const BandValues& e = energies[s];
        if (s > 0) {
            if (!bits.WriteBits(1, static_cast<uint32_t>(interFlag[s]))) return -1;
            ++written;
        }
        if (!interFlag[s]) {
            if (!bits.WriteBits(kFirstEnergyBits, static_cast<uint32_t>(e[0] - kFirstEnergyMin))) return -1;
            written += kFirstEnergyBits;
            for (int j = 1; j < energyBands; ++j) {
                const int d = e[j] - e[j - 1];
                if (!InStepRange(d)) return -1;
                if (!WriteCode(bits, kIntraStepCode, d + kEnergySymbolBias, written)) return -1;
                if (written > remaining) return -1;
            }
        } else {
            if (!WriteCode(bits, kMeanCode, meanStep[s] + kEnergySymbolBias, written)) return -1;
            for (int j = 0; j < energyBands; ++j) {
                const int d = e[j] - energies[s - 1][j] - meanStep[s];
                if (!InStepRange(d)) return -1;
                if (!WriteCode(bits, kInterCode, d + kEnergySymbolBias, written)) return -1;
            }
        }
    }
    energyBitsWritten = written;
    return written;
}

void TollhavenEncoder::Normalise(int s) {
    float* x = coefficients[s];
    for (int j = 0; j < energyBands; ++j) {
        // Scales each band by the quantised energy that is actually sent, not the exact one.
        const float factor = HalfPowerOfTwo(-energies[s][j]);
        for (int k = kBandStarts[j]; k < kBandStarts[j] + kBandWidths[j]; ++k) x[k] *= factor;
    }
}

void TollhavenEncoder::MaskCurve(int s) { tollhaven::MaskCurve(energies[s], codedBands, masks[s]); }

int TollhavenEncoder::VectorBits(int s, int first, int category) const {
    const Category& cat = kCategories[category];
    int nonZero = 0;
    for (int k = 0; k < cat.vectorLength; ++k) nonZero += magnitudes[s][first + k] != 0;
    // The vector's code length plus one sign bit per nonzero magnitude, the same bits WriteBand
    // writes.
    return kSpectralCodes[category].lengths[VectorIndex(magnitudes[s], first, cat)] + nonZero;
}

int TollhavenEncoder::QuantiseBand(int s, int band, int category) {
    // On a hit, magnitudes already hold this band quantised at this category, since every
    // quantisation updates the cache.
    if (category == cachedCategory[s][band]) return cachedBits[s][band];
    // Category 0 costs nothing and leaves both magnitudes and the cache untouched.
    if (category == 0) return 0;
    const float scale = Scales()[category];
    const float largest = static_cast<float>(kCategories[category].levels - 1);
    const float* x = coefficients[s];
    const int start = kBandStarts[band];
    const int end = start + kBandWidths[band];
    for (int k = start; k < end; ++k) {
        // Rounds to nearest by adding 0.5 and truncating, capped at levels - 1. With scale 2 and 3
        // levels, 0.6 gives 1.7 and so 1, and 1.3 gives 3.1 and so 2.
        const float v = x[k] * scale + 0.5f;
        // Compared before converting: an infinite or NaN value has no integer.
        int q = 0;
        if (v >= largest) {
            q = static_cast<int>(largest);
        } else if (v > 0.0f) {
            q = static_cast<int>(v);
        }
        magnitudes[s][k] = static_cast<int8_t>(q);
    }
    int total = 0;
    for (int k = start; k < end; k += kCategories[category].vectorLength) total += VectorBits(s, k, category);
    cachedCategory[s][band] = static_cast<int8_t>(category);
    cachedBits[s][band] = total;
    return total;
}

int TollhavenEncoder::Cost(int offsetTried) {
    int total = 0;
    for (int s = 0; s < subBlocks; ++s) {
        for (int j = 0; j < codedBands; ++j) {
            // Sets every coded band's category from its mask, the tried offset and the sub-block's
            // base, and sums the bits they cost.
            const int category = InitialCategory(masks[s][j], offsetTried, base[s]);
            categories[s][j] = static_cast<int8_t>(category);
            total += QuantiseBand(s, j, category);
        }
    }
    return total;
}

int TollhavenEncoder::Allocate() {
    // The allocation fields are set aside for the search and handed back at the end, so only
    // spectral bits are weighed against remaining.
    if (remaining < kAllocationBits) return -1;
    remaining -= kAllocationBits;
    for (int s = 0; s < subBlocks; ++s) {
        base[s] = MaskBase(masks[s], codedBands);
        categories[s].fill(0);
        cachedCategory[s].fill(0);
        cachedBits[s].fill(0);
    }

    // A halving search. It starts at -5 with step 8, moves up when under budget and down when
    // over, and once the step reaches 0 it walks down one at a time until the cost fits. Trace: -5
    // under → 3 over → -1 under → 1 under → 2 over → 1 under, which stops at 1.
    offset = -5;
    int step = 8;
    int cost = 0;
    for (;;) {
        cost = Cost(offset);
        // Still under budget past kOffsetMax pins the offset there, while still over budget below
        // kOffsetMin fails the frame.
        if (offset > kOffsetMax && cost < remaining) {
            offset = kOffsetMax;
            cost = Cost(offset);
            break;
        }
        if (offset < kOffsetMin && cost > remaining) return kBadBitstream;
        if (step == 0) {
            if (cost <= remaining) break;
            step = 1;
        }
        if (cost < remaining) {
            offset += step;
        } else if (cost == remaining) {
            break;
        } else {
            offset -= step;
        }
        step >>= 1;
    }

    // Adds single increments chosen by NextIncrement, up to kMaxIncrements, keeping each only
    // while the total stays within remaining.
    increments = 0;
    while (cost < remaining && increments < kMaxIncrements) {
        int s = 0;
        int j = 0;
        if (!NextIncrement(masks.data(), base.data(), categories.data(), subBlocks, codedBands, offset, s, j)) break;
        // Only categories above 0 have a cost in the cache.
        const int old = categories[s][j] > 0 ? cachedBits[s][j] : 0;
        ++categories[s][j];
        const int raised = cost - old + QuantiseBand(s, j, categories[s][j]);
        if (raised > remaining) {
            --categories[s][j];
            // The first increment that would overflow is undone by re-quantising at the old
            // category, so magnitudes match what will be written.
            QuantiseBand(s, j, categories[s][j]);
            break;
        }
        ++increments;
        cost = raised;
        if (cost == remaining) break;
    }
    remaining += kAllocationBits;
    // Includes the allocation fields, so EncodeFrame can compare it with WriteAllocation plus
    // WriteSpectrum.
    allocationBits = cost + kAllocationBits;
    return allocationBits;
}

int TollhavenEncoder::WriteAllocation() {
    // The offset is sent as an unsigned distance from kOffsetMin, and the decoder adds kOffsetMin
    // back.
    if (!bits.WriteBits(kOffsetBits, static_cast<uint32_t>(offset - kOffsetMin))) return -1;
    if (!bits.WriteBits(kIncrementBits, static_cast<uint32_t>(increments))) return -1;
    return kAllocationBits;
}

int TollhavenEncoder::WriteBand(int s, int band) {
    const int category = categories[s][band];
    const Category& cat = kCategories[category];
    const SpectralCode& code = kSpectralCodes[category];
    int written = 0;
    const int start = kBandStarts[band];
    for (int k = start; k < start + kBandWidths[band]; k += cat.vectorLength) {
        // Writes the vector's code, then a sign bit per nonzero magnitude, in the order ReadBand
        // reads them.
        if (!WriteCode(bits, code, VectorIndex(magnitudes[s], k, cat), written)) return -1;
        for (int i = 0; i < cat.vectorLength; ++i) {
            if (magnitudes[s][k + i] == 0) continue;
            if (!bits.WriteBits(1, signs[s][k + i])) return -1;
            ++written;
        }
    }
    return written;
}

int TollhavenEncoder::WriteSpectrum(int s) {
    int written = 0;
    for (int j = 0; j < codedBands; ++j) {
        // Bands with a category of 0 or less write nothing, just as ReadSpectrum skips them.
        if (categories[s][j] <= 0) continue;
        const int n = WriteBand(s, j);
        if (n < 0) return -1;
        written += n;
    }
    return written;
}
