#pragma once
// State of the transform codec's decoder: one per codec object, made on its first Decode. It reads a
// frame, checks that it is complete and exactly as long as the bytes received, and rebuilds the
// coefficients of every sub-block, with noise where the encoder sent no detail and a filled high band
// above the coded bandwidth. Every frame is untrusted: each read is bounded by the bit buffer and by the
// frame's budget.

#include "audio/processing/mdct_filterbank.h"
#include "codec/codec_bit_buffer.h"
#include "codec/tollhaven_format.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TollhavenDecoder {
public:
    // A status other than 0 (see StateStatus) leaves the arrays unmade; every frame call returns it.
    TollhavenDecoder(int rate, int subBlocks);

    // Energies of every sub-block; -1 when a read fails.
    int ReadEnergies();
    void MaskCurve(int subBlock);
    // Reads the allocation fields and derives every category; -1 when a read fails.
    int Allocate();
    // Magnitudes and signs of the coded bands of one sub-block; -1 when a read fails or the budget is passed.
    int ReadSpectrum(int subBlock);
    int ReadBand(int subBlock, int band);
    // Normalised coefficients of the coded bands, with noise where the categories ask for it.
    void Dequantise(int subBlock);
    // Extends the spectrum from the first uncoded coefficient to the end of the last energy band.
    void FillHighBands(int subBlock);
    // Gives every energy band its level.
    void ScaleBands(int subBlock);
    // Whether the bits read so far pass the frame's budget.
    bool BeyondBudget() const { return static_cast<int>(bits.Position()) > budget; }
    // Symbols of the energy codes (4 bits a step) and of the spectral code of a category (6 bits a step).
    int ReadSymbol4(int code);
    int ReadSymbol6(int category);

    static constexpr int kIntraCode = 0;
    static constexpr int kMeanCode = 1;
    static constexpr int kInterCode = 2;

    int rate;
    int subBlocks;
    int subBlockLength = tollhaven::kSubBlockLength;
    std::array<float*, tollhaven::kMaxSubBlocks> output{};
    std::vector<tollhaven::SubBlockMagnitudes> magnitudes;
    std::vector<tollhaven::SubBlockSigns> signs;
    int energyBands = tollhaven::kBandCount;
    std::vector<tollhaven::BandValues> energies;
    std::vector<tollhaven::BandValues> masks;
    std::vector<int> base;
    std::vector<tollhaven::BandValues> categories;
    int budget = 0;
    int bandwidthClass = 0;
    int codedBands = tollhaven::kBandCount;
    int offset = 0;
    int increments = 0;
    CodecBitBuffer bits;
    std::unique_ptr<SynthesisFilterbank> synthesis;  // window 640, made on first use of the transform
    int status = 0;
};
