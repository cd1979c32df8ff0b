/*
 * Runs block-by-block partitioned convolution. Init sizes every buffer from the block size. Each
 * block then goes through LoadInput (fold the ring window with the twist weights), TransformInput
 * (its spectrum into a filter channel's ring slot) and Accumulate (partition products added into
 * an output spectrum). Per output channel, a transform and ReadOutput then unweight the result and
 * cross-fade it with the tail kept in overlap_. fftInput_, fftOutput_ and partitionScratch_ are
 * shared by every channel, so a load and its transform, or a transform and its read, must not be
 * split by another channel's call.
 */
#include "render/convolver.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The 2L-point result of the unscaled transform pair, unweighted: y[k] = Re v[k], y[k + L] = Im v[k] with
// v[k] = out[k] (twist[k] - i twist[L - k]).
inline float ResultLow(const DspComplex32* out, const float* cosine, const float* sine, int32_t k)
{
    return out[k].re * cosine[k] + out[k].im * sine[k];
}
inline float ResultHigh(const DspComplex32* out, const float* cosine, const float* sine, int32_t k)
{
    return out[k].im * cosine[k] - out[k].re * sine[k];
}

}  // namespace

int32_t Convolver::Init(int32_t blockSize, int32_t channels)
{
    if (initialised_) return Fail(kRenderNotInitialised, "Already initialised!");
    blockSize_ = blockSize;
    if (blockSize == 0) return Fail(kRenderOutOfRange, "Block size must be non-zero!");
    if (blockSize < 0 || blockSize > kLargestBlock) return Fail(kRenderOutOfRange, "Block size not supported by the convolver!");
    // Smallest power of two at or above the block: B = 48 gives order 6 and L = 64, and a power of
    // two such as 64 gives L = B.
    int32_t order = 0;
    while ((int32_t{1} << order) < blockSize) ++order;
    fftSize_ = int32_t{1} << order;
    // The number of partitions is ceil(kLongestFilter / B). For B = 48 that is 2559 / 48 + 1 = 54,
    // and 54 x 48 = 2592 taps cover 2560.
    maxPartitions_ = (kLongestFilter - 1) / blockSize + 1;
    // The output stage reads y[B .. 2L - 1]; with V > B the overlap would reach past the block.
    if (2 * (fftSize_ - blockSize) > blockSize) return Fail(kRenderOutOfRange, "Block size not supported by the convolver!");
    channelCount_ = channels;
    if (channels <= 0) return Fail(kRenderOutOfRange, "Must have at least one output channel!");

    // Sizes are formed in 64 bits and checked against dspMaxLengthC32 before the narrowing cast. A
    // skipped allocation leaves the pointer null and is reported as out of memory.
    const int64_t scratchLength = int64_t(maxPartitions_) * fftSize_;
    if (scratchLength <= dspMaxLengthC32) partitionScratch_ = dspAllocC32(int32_t(scratchLength));
    if (!partitionScratch_) return Fail(kRenderNoMemory, "Could not allocate memory for scratch memory!");
    const int64_t spectraLength = int64_t(channels) * fftSize_;
    if (spectraLength <= dspMaxLengthC32) outputSpectra_ = dspAllocC32(int32_t(spectraLength));
    if (!outputSpectra_) return Fail(kRenderNoMemory, "Could not allocate memory for complex output buffer!");

    // V is 0 when B is a power of two. The overlap vectors are then empty, fade_ stays unallocated
    // and ReadOutput's fade loops run no iterations.
    overlapLength_ = 2 * (fftSize_ - blockSize);
    try {
        overlap_.assign(size_t(channels), std::vector<float>(size_t(overlapLength_), 0.0f));
    } catch (const std::bad_alloc&) {
        overlap_.clear();
        return Fail(kRenderNoMemory, "Could not allocate overlap buffers!");
    }
    if (overlapLength_ > 0) {
        fade_ = dspAllocF32(overlapLength_);
        if (!fade_) return Fail(kRenderNoMemory, "Could not allocate fade buffers!");
        for (int32_t i = 0; i < overlapLength_; ++i) {
            // A sin^2 ramp rising from 0 at i = 0 towards 1. ReadOutput applies it forwards to the
            // new block and backwards to the kept tail.
            const float s = std::sin(float(i) / float(overlapLength_) * 0.5f * float(kPi));
            fade_[i] = s * s;
        }
    }
    if (const int32_t code = CreateFft()) return code;
    if (const int32_t code = CreateTwistTable()) return code;
    initialised_ = true;
    // Reset zeroes every buffer so the first block starts from silence.
    Reset();
    return Succeed();
}

int32_t Convolver::CreateFft()
{
    fftInput_ = dspAllocC32(fftSize_);
    if (!fftInput_) return Fail(kRenderNoMemory, "Could not allocate memory for FFT buffer!");
    fftOutput_ = dspAllocC32(fftSize_);
    if (!fftOutput_) return Fail(kRenderNoMemory, "Could not allocate memory for inverse FFT buffer!");
    if (fftPlan_) return Fail(kRenderNotInitialised, "Attempt to overwrite existing FFT!");
    // Recovers the order from L, the same order Init found.
    int32_t order = 0;
    while ((int32_t{1} << order) < fftSize_) ++order;
    // The plan is moved into fftPlan_ only when Create succeeds, so after a failure fftPlan_ stays
    // null.
    auto plan = std::make_unique<FftPlan>();
    if (!plan->Create(order)) return Fail(kRenderNotInitialised, "Failed to initialise the FFT");
    fftPlan_ = std::move(plan);
    return kRenderOk;
}

int32_t Convolver::CreateTwistTable()
{
    if (twist_) return Fail(kRenderNotInitialised, "Attempt to overwrite existing twist table!");
    twist_ = dspAllocF32(fftSize_ + 1);
    if (!twist_) return Fail(kRenderNoMemory, "Unable to allocate memory for twist table!");
    // Three factors L^(-1/3) (input, filter, output) undo the factor L of the unscaled transform pair.
    const double scale = std::pow(double(fftSize_), -1.0 / 3.0);
    for (int32_t i = 0; i < fftSize_; ++i) twist_[i] = float(std::cos(i * kPi / (2.0 * fftSize_)) * scale);
    // Setting cos(pi / 2) to exactly 0 makes twistSine_[0], which reads this entry, exactly sin 0.
    twist_[fftSize_] = 0.0f;
    twistSine_ = dspAllocF32(fftSize_);
    if (!twistSine_) return Fail(kRenderNoMemory, "Unable to allocate memory for twist table!");
    for (int32_t i = 0; i < fftSize_; ++i) twistSine_[i] = twist_[fftSize_ - i];
    return kRenderOk;
}

int32_t Convolver::Reset()
{
    // Zeroes the rings, spectra and overlap tails but keeps every size and the FFT plan.
    if (!initialised_) return Fail(kRenderNotInitialised, "Attempt to reset an uninitialised convolver!");
    dspZeroC32(fftInput_, fftSize_);
    dspZeroC32(fftOutput_, fftSize_);
    dspZeroC32(partitionScratch_, maxPartitions_ * fftSize_);
    dspZeroC32(outputSpectra_, channelCount_ * fftSize_);
    for (auto& tail : overlap_) std::fill(tail.begin(), tail.end(), 0.0f);
    return Succeed();
}

int32_t Convolver::Release()
{
    ReleaseFft();
    ReleaseTwistTable();
    dspFree(partitionScratch_);
    dspFree(outputSpectra_);
    dspFree(fade_);
    partitionScratch_ = nullptr;
    outputSpectra_ = nullptr;
    fade_ = nullptr;
    overlap_.clear();
    fftSize_ = blockSize_ = maxPartitions_ = overlapLength_ = channelCount_ = 0;
    initialised_ = false;
    return Succeed();
}

int32_t Convolver::ReleaseFft()
{
    dspFree(fftInput_);
    dspFree(fftOutput_);
    fftInput_ = nullptr;
    fftOutput_ = nullptr;
    fftPlan_.reset();
    return Succeed();
}

int32_t Convolver::ReleaseTwistTable()
{
    dspFree(twist_);
    dspFree(twistSine_);
    twist_ = nullptr;
    twistSine_ = nullptr;
    return Succeed();
}

int32_t Convolver::LoadInput(float* ring, int32_t& ringIndex)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Convolver not initialised, can't load input!");
    // Only indexes 0 .. 3 name a block of the four-block ring.
    if (!ring || ringIndex < 0 || ringIndex > 3) return Fail(kRenderOutOfRange, "Input ring or ring index out of range!");
    const int32_t B = blockSize_, L = fftSize_, N = 4 * B;
    // Window w[0 .. 2L - 1], w[2L - 1] the newest sample: the last sample of block ringIndex.
    int32_t first = (ringIndex * B + B - 2 * L) % N;
    // C++ % keeps the dividend's sign, so a window reaching back before block 0 wraps here. With B
    // = 48, L = 64 and ringIndex 0, 48 - 128 = -80 becomes 112, so the window is ring[112 .. 191]
    // followed by ring[0 .. 47].
    if (first < 0) first += N;
    // Start of the window's second half x[L .. 2L - 1]; in the example (112 + 64) % 192 = 176.
    int32_t second = (first + L) % N;
    const float* cosine = twist_;
    const float* sine = twistSine_;
    DspComplex32* out = fftInput_;
    for (int32_t k = 0; k < L;) {
        // Each run stops where either half reaches the ring's end, so the inner loop reads
        // contiguous memory. In the example the runs are 16 (second reaches 192) and then 48.
        const int32_t run = std::min({L - k, N - first, N - second});
        const float* __restrict a = ring + first;
        const float* __restrict b = ring + second;
        const float* __restrict c = cosine + k;
        const float* __restrict s = sine + k;
        DspComplex32* __restrict o = out + k;
        for (int32_t j = 0; j < run; ++j) {
            // This is (a + i b)(c + i s): the two halves become one complex value weighted by the
            // scaled e^(i pi k / 2L).
            o[j].re = c[j] * a[j] - s[j] * b[j];
            o[j].im = c[j] * b[j] + s[j] * a[j];
        }
        k += run;
        first = (first + run) % N;
        second = (second + run) % N;
    }
    // The block after this one is the oldest in the ring. The window, at most 3B long, never
    // reaches it, so it is cleared for the next block's sources to add into.
    ringIndex = (ringIndex + 1) & 3;
    dspZeroF32(ring + ringIndex * B, B);
    return Succeed();
}

int32_t Convolver::TransformInput(DspComplex32* slot)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Convolver not initialised, can't transform input!");
    // Transforms straight into the caller's slot, leaving fftInput_ free for the next channel's
    // LoadInput.
    if (!fftPlan_->InverseTransform(fftInput_, slot)) return Fail(kRenderProcessingFailed, "FFT processing failed!");
    return Succeed();
}

int32_t Convolver::Accumulate(int32_t length, const DspComplex32* storage, const DspComplex32* spectra, int32_t outputChannel,
                              int32_t& partitionIndex)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Convolver not initialised, can't accumulate!");
    if (length < 1) return Fail(kRenderOutOfRange, "Filter must have at least one coefficient!");
    const int32_t P = PartitionsFor(length);
    // Storage and scratch hold at most maxPartitions_ spectra, so longer filters are refused.
    if (P > maxPartitions_) return Fail(kRenderOutOfRange, "Pell M parameter greater than max Pell M!");
    if (outputChannel < 0 || outputChannel >= channelCount_) return Fail(kRenderOutOfRange, "Output channel out of range!");
    const int32_t L = fftSize_;
    // After a swap to a filter with fewer partitions the index may lie past the last one.
    int32_t p = partitionIndex % P;
    if (p < 0) p += P;
    // Filter partition j pairs with slot (p + j) mod P, the input from j blocks ago, done as two
    // contiguous multiplies around the wrap. With P = 3 and p = 1, partitions 0 and 1 meet slots 1
    // and 2, and partition 2 meets slot 0.
    dspMulC32(spectra, storage + int64_t(p) * L, partitionScratch_, (P - p) * L);
    if (p > 0) dspMulC32(spectra + int64_t(P - p) * L, storage, partitionScratch_ + int64_t(P - p) * L, p * L);
    // The next block's newest spectrum goes one slot down, wrapping 0 to P - 1, which makes the
    // slot above it one block older.
    partitionIndex = p == 0 ? P - 1 : p - 1;
    DspComplex32* sum = OutputSpectrum(outputChannel);
    // Products are only added, so the output spectrum sums every filter channel routed to it until
    // ClearOutput.
    for (int32_t j = 0; j < P; ++j) dspAddC32InPlace(partitionScratch_ + int64_t(j) * L, sum, L);
    return Succeed();
}

int32_t Convolver::ReadOutput(int32_t channel, float* dst)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Convolver not initialised, can't read output!");
    if (!dst || channel < 0 || channel >= channelCount_) return Fail(kRenderOutOfRange, "Output channel out of range!");
    const int32_t B = blockSize_, L = fftSize_, V = overlapLength_;
    const DspComplex32* __restrict out = fftOutput_;
    const float* __restrict c = twist_;
    const float* __restrict s = twistSine_;
    const float* __restrict fade = fade_;
    float* __restrict tail = overlap_[size_t(channel)].data();
    float* __restrict d = dst;
    // d[m] = y[B + m]: y[B .. L - 1] are real parts, y[L .. 2L - 1] imaginary parts (V >= L - B).
    for (int32_t m = 0; m < L - B; ++m) d[m] = ResultLow(out, c, s, B + m) * fade[m] + tail[m];
    for (int32_t m = L - B; m < V; ++m) d[m] = ResultHigh(out, c, s, B + m - L) * fade[m] + tail[m];
    // With V = 0 (B a power of two) this loop alone fills the block from Im v[0 .. B - 1].
    for (int32_t m = std::max(V, L - B); m < B; ++m) d[m] = ResultHigh(out, c, s, B + m - L);
    // Keeps y[2B .. 2L - 1] (Im v[32 .. 63] in the example) faded out by the reversed ramp, to be
    // added to the next block's first V samples.
    for (int32_t l = 0; l < V; ++l) tail[l] = ResultHigh(out, c, s, 2 * B + l - L) * fade[V - 1 - l];
    return Succeed();
}

int32_t Convolver::WarpFilter(const float* coefficients, int32_t length, DspComplex32* spectra)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Convolver not initialised, can't warp filter!");
    if (!coefficients || !spectra) return Fail(kRenderNotInitialised, "Coefficient storage not initialised!");
    if (length < 1) return Fail(kRenderOutOfRange, "Filter must have at least one coefficient!");
    const int32_t B = blockSize_, L = fftSize_;
    const int32_t P = PartitionsFor(length);
    dspZeroC32(spectra, P * L);
    if (P > maxPartitions_) return Fail(kRenderOutOfRange, "Coefficient length to large for Convolver!");
    DspComplex32* scratch = partitionScratch_;
    // P x B is never below length, so remaining starts at length; B = 48 and 100 taps give
    // partitions of 48, 48 and 4 taps.
    int32_t remaining = std::min(length, P * B);
    for (int32_t p = 0; p < P; ++p) {
        const int32_t taps = std::min(remaining, B);
        // Each partition is zero-padded to 2L samples with the second half zero, so LoadInput's
        // fold reduces to h times (c + i s).
        dspZeroC32(scratch, L);
        const float* h = coefficients + int64_t(p) * B;
        for (int32_t k = 0; k < taps; ++k) {
            scratch[k].re = h[k] * twist_[k];
            scratch[k].im = h[k] * twistSine_[k];
        }
        // The same exponent -1 transform as the input, so the products of the two spectra give the
        // convolution.
        if (!fftPlan_->InverseTransform(scratch, spectra + int64_t(p) * L))
            return Fail(kRenderProcessingFailed, "Unable to perform FFT on filter coefficients!");
        remaining -= taps;
    }
    return Succeed();
}

int32_t Convolver::ClearOutput()
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Convolver not initialised, can't clear output!");
    // Accumulate only adds, so every output spectrum needs clearing once per block before the
    // filter channels render.
    dspZeroC32(outputSpectra_, channelCount_ * fftSize_);
    return Succeed();
}

int32_t Convolver::TransformOutput(int32_t channel)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Convolver not initialised, can't transform output!");
    if (channel < 0 || channel >= channelCount_) return Fail(kRenderOutOfRange, "Output channel out of range!");
    // Leaves the result in the output spectrum itself, not in fftOutput_, which is what ReadOutput
    // reads.
    if (!fftPlan_->ForwardTransformInPlace(OutputSpectrum(channel))) return Fail(kRenderProcessingFailed, "IFFT processing failed!");
    return Succeed();
}

int32_t Convolver::RenderOutput(int32_t channel, float* dst)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Convolver not initialised, can't transform output!");
    if (channel < 0 || channel >= channelCount_) return Fail(kRenderOutOfRange, "Output channel out of range!");
    // The source is const and the result lands in fftOutput_, the buffer ReadOutput unweights.
    if (!fftPlan_->ForwardTransform(OutputSpectrum(channel), fftOutput_)) return Fail(kRenderProcessingFailed, "IFFT processing failed!");
    return ReadOutput(channel, dst);
}
