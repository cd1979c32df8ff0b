/*
 * A render channel that adds its single input block, times a fixed gain, into a destination and
 * then clears that block for the next one.
 */
#include "render/gain_channel.h"

#include "dsp/dsp.h"

GainChannel::~GainChannel() { Release(); }

int32_t GainChannel::Init(int32_t blockSize, int32_t outputChannel, float gain)
{
    if (initialised_) return Fail(kRenderNotInitialised, "Attempt to initialise a channel that is already initialised");
    blockSize_ = blockSize;
    if (blockSize <= 0) return Fail(kRenderOutOfRange, "Block size must be greater than zero!");
    gain_ = gain;
    // The negated test also refuses a NaN gain.
    if (!(gain >= 0.0f)) return Fail(kRenderOutOfRange, "Channel gain must be greater than or equal to zero!");
    outputChannel_ = outputChannel;
    if (outputChannel < 0) return Fail(kRenderOutOfRange, "Output channel must be greater than or equal to zero!");
    dspFree(inputBuffer_);
    inputBuffer_ = dspAllocF32(blockSize);
    if (!inputBuffer_) return Fail(kRenderNoMemory, "Unable to allocate the input buffer!");
    if (const int32_t code = CreateFade()) return code;
    initialised_ = true;
    Reset();
    return Succeed();
}

int32_t GainChannel::Reset()
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Attempt to reset an uninitialised channel!");
    dspZeroF32(inputBuffer_, blockSize_);
    ClearSources();
    return Succeed();
}

int32_t GainChannel::Render(float* dst)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Can't render as channel is not initialised!");
    for (int32_t k = 0; k < blockSize_; ++k) {
        // Adds rather than writes, so several channels can mix into one destination. Clearing the
        // input lets the next block's sources add from zero.
        dst[k] += gain_ * inputBuffer_[k];
        inputBuffer_[k] = 0.0f;
    }
    EndBlock();
    return Succeed();
}

int32_t GainChannel::Release()
{
    dspFree(inputBuffer_);
    inputBuffer_ = nullptr;
    ReleaseFade();
    // Release puts the gain back to 1.
    gain_ = 1.0f;
    blockSize_ = 0;
    outputChannel_ = 0;
    initialised_ = false;
    return Succeed();
}
