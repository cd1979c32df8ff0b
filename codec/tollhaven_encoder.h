#pragma once
// State of the transform codec's encoder: one per codec object, made on its first Encode. It measures
// band energies, codes them intra or inter, searches the allocation offset that fills the frame's
// budget, quantises the normalised coefficients and packs the frame. The frame functions of
// TollhavenCodec drive the steps below in order; between frames only the filterbank memory carries over.

#include "audio/processing/mdct_filterbank.h"
#include "codec/codec_bit_buffer.h"
#include "codec/tollhaven_format.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TollhavenEncoder {
public:
    // A status other than 0 (see StateStatus) leaves the arrays unmade; every frame call returns it.
    TollhavenEncoder(int rate, int subBlocks);

    // Band energies of the class's energy bands of one sub-block, from its absolute coefficients.
    void BandEnergies(int subBlock);
    // Keeps the first energy within -28 to 3 and every step between neighbours within the limits.
    void LimitEnergies(tollhaven::BandValues& values, int upLimit, int downLimit) const;
    // Chooses intra or inter coding per sub-block; the bits of the energy section.
    int EstimateEnergyBits();
    // Writes the energy section; the bits written, or -1.
    int WriteEnergies();
    // Brings every energy band of one sub-block to about unit mean square.
    void Normalise(int subBlock);
    void MaskCurve(int subBlock);
    // Quantises one band at a category; the bits its vectors and signs cost.
    int QuantiseBand(int subBlock, int band, int category);
    // Bits of one vector of a band at a category: its code and its sign bits.
    int VectorBits(int subBlock, int first, int category) const;
    // Offset search and increments; the bits the allocation expects (side information included), -1 when
    // fewer than 10 bits are left, -5 when nothing fits.
    int Allocate();
    int WriteAllocation();
    int WriteSpectrum(int subBlock);
    int WriteBand(int subBlock, int band);

    int rate;
    int subBlocks;
    int subBlockLength = tollhaven::kSubBlockLength;
    std::array<float*, tollhaven::kMaxSubBlocks> coefficients{};
    std::vector<tollhaven::SubBlockMagnitudes> magnitudes;
    std::vector<tollhaven::SubBlockSigns> signs;
    int energyBands = tollhaven::kBandCount;
    std::vector<int> interFlag;
    std::vector<int> meanStep;
    std::vector<tollhaven::BandValues> energies;
    std::vector<tollhaven::BandValues> masks;
    std::vector<int> base;
    std::vector<tollhaven::BandValues> categories;
    std::vector<tollhaven::BandValues> cachedCategory;
    std::vector<std::array<int, tollhaven::kBandCount>> cachedBits;
    int budget = 0;
    int remaining = 0;
    int totalBits = 0;
    int energyBitsEstimate = 0;
    int energyBitsWritten = 0;
    int allocationBits = 0;
    int spectrumBitsWritten = 0;
    int bandwidthClass = 0;
    int codedBands = tollhaven::kBandCount;
    int offset = 0;
    int increments = 0;
    CodecBitBuffer bits;
    std::unique_ptr<AnalysisFilterbank> analysis;  // window 640, made on first use of the transform
    int status = 0;

private:
    // Sum of the band costs at an offset; the categories are stored.
    int Cost(int offsetTried);
};
