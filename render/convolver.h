#pragma once
// Uniformly partitioned FFT convolution of blocks of B samples. Each partition product is a 2L-point
// negacyclic convolution of real signals (L = the smallest power of two >= B) done with an L-point complex
// FFT: the 2L-sample window is folded into L complex values, weighted by e^(i pi k / 2L) before the
// transform and unweighted after it. Filtered output lags the input by V = 2 (L - B) samples; the first V
// samples of every block cross-fade from the previous block's result, so filter swaps do not click.
//
// Memory is taken at Init and when a filter is warped; a block allocates nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dsp.h"
#include "render/fft_plan.h"
#include "render/render_status.h"

class Convolver : public RenderStatus {
public:
    // Filters up to this many taps always fit.
    static constexpr int32_t kLongestFilter = 2560;
    // Blocks longer than this are refused (the FFT would pass its largest order).
    static constexpr int32_t kLargestBlock = 1 << 26;

    Convolver() = default;
    ~Convolver() { Release(); }
    Convolver(const Convolver&) = delete;
    Convolver& operator=(const Convolver&) = delete;

    int32_t Init(int32_t blockSize, int32_t channels);
    int32_t Reset();
    int32_t Release();

    // Folds the last 2L samples of a filter channel's input ring (4 blocks of B) into the FFT input,
    // then advances ringIndex and clears that block of the ring for the next block's sources.
    int32_t LoadInput(float* ring, int32_t& ringIndex);
    // The folded input's spectrum into one slot of a channel's spectrum ring.
    int32_t TransformInput(DspComplex32* slot);
    // Adds one filter channel's partition products to an output channel's spectrum. partitionIndex is the
    // slot that has just received the newest input spectrum; it moves one slot down.
    int32_t Accumulate(int32_t length, const DspComplex32* storage, const DspComplex32* spectra, int32_t outputChannel,
                       int32_t& partitionIndex);
    // One block of an output channel from the transformed spectrum in the FFT output buffer.
    int32_t ReadOutput(int32_t channel, float* dst);
    // The partition spectra of a filter of `length` taps.
    int32_t WarpFilter(const float* coefficients, int32_t length, DspComplex32* spectra);

    // Output stage in steps: clear every output spectrum; transform one channel's spectrum in place; or
    // transform it into the FFT output buffer and read the block out.
    int32_t ClearOutput();
    int32_t TransformOutput(int32_t channel);
    int32_t RenderOutput(int32_t channel, float* dst);
    int32_t ReleaseFft();
    int32_t ReleaseTwistTable();

    bool IsInitialised() const { return initialised_; }
    int32_t GetFftSize() const { return fftSize_; }
    int32_t GetBlockSize() const { return blockSize_; }
    int32_t GetMaxPartitions() const { return maxPartitions_; }
    int32_t GetOverlapLength() const { return overlapLength_; }
    int32_t GetChannelCount() const { return channelCount_; }
    int32_t GetStorageLength() const { return maxPartitions_ * fftSize_; }
    // Partitions of a filter of `length` taps.
    int32_t PartitionsFor(int32_t length) const { return (length - 1) / blockSize_ + 1; }

private:
    int32_t CreateFft();
    int32_t CreateTwistTable();
    DspComplex32* OutputSpectrum(int32_t channel) const { return outputSpectra_ + int64_t(channel) * fftSize_; }

    bool initialised_ = false;
    int32_t fftSize_ = 0;
    int32_t blockSize_ = 0;
    int32_t maxPartitions_ = 0;
    int32_t overlapLength_ = 0;
    int32_t channelCount_ = 0;
    float* fade_ = nullptr;
    float* twist_ = nullptr;      // L + 1 values: s cos(i pi / 2L), the last 0
    float* twistSine_ = nullptr;  // twist_ read backwards, twistSine_[i] = twist_[L - i] = s sin(i pi / 2L)
    DspComplex32* partitionScratch_ = nullptr;
    DspComplex32* fftInput_ = nullptr;
    DspComplex32* fftOutput_ = nullptr;
    DspComplex32* outputSpectra_ = nullptr;
    std::unique_ptr<FftPlan> fftPlan_;
    std::vector<std::vector<float>> overlap_;
};
