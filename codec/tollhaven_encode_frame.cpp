// Packing one frame: class, energies, allocation, coefficients, in that order.
#include "codec/tollhaven_codec.h"

#include <algorithm>

using namespace tollhaven;

// Works in place: the caller's coefficients lose their signs here and are then divided down by
// their band energies, so after a call the buffer no longer holds the input.
int TollhavenCodec::EncodeFrame(float* coefficients, int mode, TollhavenEncoder& enc, uint32_t capacity,
                                uint8_t* out) {
    if (enc.status != 0) return enc.status;
    if (enc.rate != kSampleRate) return kBadRate;
    if (!ValidMode(mode)) return kBadMode;

    // The budget covers every sub-block. remaining is then drawn down by each section as it is
    // settled, starting with the class field.
    enc.budget = kModes[mode].bitsPerSubBlock * enc.subBlocks;
    enc.bandwidthClass = kModes[mode].bandwidthClass;
    enc.energyBands = kClasses[enc.bandwidthClass].energyBands;
    enc.codedBands = kClasses[enc.bandwidthClass].codedBands;
    for (int s = 0; s < enc.subBlocks; ++s) enc.coefficients[s] = coefficients + s * enc.subBlockLength;
    enc.bits.Clear();
    enc.remaining = enc.budget;

    if (!enc.bits.WriteBits(kClassBits, static_cast<uint32_t>(enc.bandwidthClass))) return kBadBitstream;
    enc.remaining -= kClassBits;

    for (int s = 0; s < enc.subBlocks; ++s) {
        float* x = enc.coefficients[s];
        for (int k = 0; k < enc.subBlockLength; ++k) {
            // Signs are kept apart so that energies, normalisation and quantising all see
            // nonnegative magnitudes.
            enc.signs[s][k] = x[k] < 0.0f;
            x[k] = std::abs(x[k]);
        }
        enc.BandEnergies(s);
        // Steps between neighbouring bands are first held to at most +15 and at least -16.
        enc.LimitEnergies(enc.energies[s], 15, -16);
    }
    // When the estimate leaves no room for the allocation fields, every sub-block is re-limited to
    // steps of ±2. The estimate is redone because it sets the intra or inter flags that
    // WriteEnergies follows.
    if (enc.EstimateEnergyBits() > enc.remaining - kAllocationBits) {
        // Coarser energy steps code in fewer bits and always leave room in the budgets of the modes.
        for (int s = 0; s < enc.subBlocks; ++s) enc.LimitEnergies(enc.energies[s], 2, -2);
        enc.EstimateEnergyBits();
    }
    const int energyBits = enc.WriteEnergies();
    // The written count must match the estimate that chose the flags, or the frame is refused.
    if (energyBits < 0 || energyBits != enc.energyBitsEstimate) return kBadBitstream;
    enc.remaining -= energyBits;

    for (int s = 0; s < enc.subBlocks; ++s) {
        enc.Normalise(s);
        enc.MaskCurve(s);
    }
    enc.allocationBits = enc.Allocate();
    if (enc.allocationBits < 0) return kBadBitstream;

    int written = enc.WriteAllocation();
    if (written < 0) return kBadBitstream;
    for (int s = 0; s < enc.subBlocks; ++s) {
        const int n = enc.WriteSpectrum(s);
        if (n < 0) return kBadBitstream;
        written += n;
    }
    // allocationBits is what Allocate planned, fields included; the bits actually written must
    // equal it.
    if (written != enc.allocationBits) return kBadBitstream;
    enc.spectrumBitsWritten = written - kAllocationBits;
    enc.remaining -= written;
    enc.totalBits = written + energyBits + kClassBits;

    // Never report more bytes than out can take: a short buffer is an error, not a cut frame.
    const int bytes = (enc.totalBits + 7) / 8;
    if (capacity < static_cast<uint32_t>(bytes)) return kBadBitstream;
    // TakeBytes is never given more room than either out or the bit buffer has.
    if (!enc.bits.TakeBytes(out, std::min<uint32_t>(capacity, CodecBitBuffer::kCapacity))) return kBadBitstream;
    return bytes;
}
