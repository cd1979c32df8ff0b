// Unpacking one frame. Nothing reaches the coefficients until the whole frame has been read and found
// to end exactly at its last byte.
#include "codec/tollhaven_codec.h"

#include <algorithm>

using namespace tollhaven;

int TollhavenCodec::DecodeFrame(float* out, TollhavenDecoder& dec, int mode, uint32_t length, const uint8_t* data) {
    if (dec.status != 0) return dec.status;
    for (int s = 0; s < dec.subBlocks; ++s) dec.output[s] = out + s * dec.subBlockLength;
    std::fill(out, out + dec.subBlocks * dec.subBlockLength, 0.0f);

    dec.bits.Clear();
    // Only what fits the buffer is read; the length check below still compares against every byte received,
    // so a frame followed by bytes past the buffer is refused rather than taken as shorter.
    const uint32_t received = length;
    length = std::min<uint32_t>(length, CodecBitBuffer::kCapacity);
    if (!dec.bits.PutBytes(data, length)) return kBadBitstream;

    const int bandwidthClass = dec.bits.ReadBits(kClassBits);
    if (bandwidthClass < 0) return kBadBitstream;
    if (dec.rate != kSampleRate) return kBadRate;

    dec.budget = static_cast<int>(length * 8);
    if (mode != kOpenMode) {
        if (!ValidMode(mode)) return kBadMode;
        dec.budget = std::min(dec.budget, kModes[mode].bitsPerSubBlock * dec.subBlocks);
    }
    dec.bandwidthClass = bandwidthClass;
    dec.energyBands = kClasses[bandwidthClass].energyBands;
    dec.codedBands = kClasses[bandwidthClass].codedBands;

    if (dec.ReadEnergies() < 0 || dec.BeyondBudget()) return kBadBitstream;
    for (int s = 0; s < dec.subBlocks; ++s) dec.MaskCurve(s);
    if (dec.Allocate() < 0 || dec.BeyondBudget()) return kBadBitstream;
    for (int s = 0; s < dec.subBlocks; ++s) {
        if (dec.ReadSpectrum(s) < 0) return kBadBitstream;
    }
    if (dec.BeyondBudget()) return kBadBitstream;
    if ((dec.bits.Position() + 7) / 8 != received) return kBadBitstream;

    for (int s = 0; s < dec.subBlocks; ++s) {
        dec.Dequantise(s);
        dec.FillHighBands(s);
        dec.ScaleBands(s);
    }
    return static_cast<int>(length);
}
