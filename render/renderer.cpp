/*
 * Turns talker blocks into planar output through one shared convolver and two kinds of channel.
 * Init sizes everything for blocks of B samples, allocates one row of L floats per internal
 * channel (L being the convolver's FFT size) and then lets SetupChannels add channels. MixInput
 * asks SetSourceParams for one gain per channel, and MixIntoChannels hands the block to every
 * channel with its gain. Render brings the filter channels out of the frequency domain into the
 * rows, lets gain channels write into their rows and passes the rows to GetOutput. MixInput,
 * MixIntoChannels, Render and Reset refuse to run until Init has completed.
 */
#include "render/renderer.h"

#include <algorithm>

#include "dsp/dsp.h"

Renderer::Renderer(int32_t outputChannels, int32_t internalChannels)
    : outputChannels_(outputChannels), internalChannels_(internalChannels < 0 ? outputChannels : internalChannels)
{
}

Renderer::~Renderer() { Release(); }

// The base renderer has no room filters, so every mode is accepted and ignored.
int32_t Renderer::SetRoomMode(int32_t) { return Succeed(); }

// Adds no channels, so a plain Renderer mixes into nothing; concrete renderers add theirs in this
// hook, which Init calls only after the output buffer exists.
int32_t Renderer::SetupChannels() { return Succeed(); }

int32_t Renderer::GetOutput(float* dst)
{
    const int32_t B = blockSize_;
    // Zeroing the whole block first keeps output channels without an internal row silent: with 2
    // outputs and 1 internal channel, the second B samples stay 0.
    dspZeroF32(dst, outputChannels_ * B);
    // Rows are L floats apart, but only the first B samples of each row are copied.
    for (int32_t o = 0; o < std::min(outputChannels_, internalChannels_); ++o) std::copy_n(OutputRow(o), B, dst + int64_t(o) * B);
    return Succeed();
}

int32_t Renderer::SetSourceParams(float* gains, float, float, float, float, float, float)
{
    // Unity on every channel; the channel count is capped at kMaxChannels, so this fits the gains_
    // array that MixInput passes.
    std::fill_n(gains, GetChannelCount(), 1.0f);
    return Succeed();
}

int32_t Renderer::Init(int32_t blockSize)
{
    // Also clears what a failed Init left behind.
    if (const int32_t code = Release()) return code;
    // Stored before SetupChannels runs, because AddGainChannel sizes each new gain channel from
    // blockSize_.
    blockSize_ = blockSize;
    if (convolver_.Init(blockSize, internalChannels_) != kRenderOk) return Fail(kRenderNotInitialised, "Could not initialise convolver!");
    // The product is taken in 64 bits so an oversized FFT length times channel count is caught by
    // the limit check instead of wrapping; past the limit nothing is allocated and the null check
    // below fails.
    const int64_t length = int64_t(convolver_.GetFftSize()) * internalChannels_;
    if (length <= dspMaxLengthF32) outputBuffer_ = dspAllocF32(int32_t(length));
    if (!outputBuffer_) return Fail(kRenderNoMemory, "Could not allocate output buffer!");
    dspZeroF32(outputBuffer_, int32_t(length));
    // initialised_ is set only after this, so a failure here leaves the renderer unusable until a
    // later Init releases the partial state.
    if (const int32_t code = SetupChannels()) return code;
    initialised_ = true;
    return Succeed();
}

int32_t Renderer::MixInput(const float* block, float azimuth, float spread, float direct, float room, uint32_t sourceId)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Attempt to use an uninitialised renderer!");
    // Room spread 1 spreads the room path evenly; level -1 leaves direct and room unscaled.
    if (const int32_t code = SetSourceParams(gains_.data(), azimuth, direct, spread, room, 1.0f, -1.0f)) return code;
    if (const int32_t code = MixIntoChannels(block, gains_.data(), sourceId)) return code;
    return Succeed();
}

int32_t Renderer::MixIntoChannels(const float* block, const float* gains, uint32_t sourceId)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Attempt to use an uninitialised renderer!");
    // Gain channels come first in the gains: with 2 gain and 3 filter channels, filter channel 0
    // takes gains[2] and filter channel 2 takes gains[4].
    const size_t gainCount = gainChannels_.size();
    // Stops at the first failing channel; the channels before it have already taken the block.
    for (size_t i = 0; i < gainCount; ++i)
        if (gainChannels_[i]->MixInput(block, gains[i], sourceId) != kRenderOk)
            return Fail(kRenderProcessingFailed, "Failed to mix input into gain channels!");
    for (size_t j = 0; j < filterChannels_.size(); ++j)
        if (filterChannels_[j]->MixInput(block, gains[gainCount + j], sourceId) != kRenderOk)
            return Fail(kRenderProcessingFailed, "Failed to mix input into filter channels!");
    return Succeed();
}

int32_t Renderer::Render(float* dst)
{
    // Before a successful Init the convolver's state may be missing: touch nothing.
    if (!initialised_) return Fail(kRenderNotInitialised, "Attempt to use an uninitialised renderer!");
    if (!dst) return Fail(kRenderOutOfRange, "Output buffer missing!");
    // Cleared first so this block's filter channels accumulate from zero.
    convolver_.ClearOutput();
    for (auto& channel : filterChannels_)
        if (channel->Render() != kRenderOk) return Fail(kRenderProcessingFailed, "Failed to render filter channel!");
    const int32_t L = convolver_.GetFftSize();
    // Row j starts j times L floats into the buffer, one row per internal channel.
    for (int32_t j = 0; j < internalChannels_; ++j)
        if (convolver_.RenderOutput(j, outputBuffer_ + int64_t(j) * L) != kRenderOk)
            return Fail(kRenderProcessingFailed, "Failed to take channel out of frequency domain!");
    bool gainFailed = false;
    // A gain channel that fails, or names a row past the internal count, is only flagged, so the
    // remaining gain channels still render.
    for (auto& channel : gainChannels_) {
        const int32_t out = channel->GetOutputChannel();
        if (out >= internalChannels_ || channel->Render(outputBuffer_ + int64_t(out) * L) != kRenderOk) gainFailed = true;
    }
    // The block is delivered even when a gain channel failed; the failure is reported afterwards.
    GetOutput(dst);
    if (gainFailed) return Fail(kRenderProcessingFailed, "Failed to render gain channels!");
    return Succeed();
}

int32_t Renderer::AddFilterChannel(const float* coefficients, int32_t length, int32_t outputChannel)
{
    // The cap counts gain and filter channels together, matching the one gain per channel held in
    // an array of kMaxChannels.
    if (GetChannelCount() >= kMaxChannels) return Fail(kRenderNotInitialised, "Attempted to add too many channels!");
    auto definition = std::make_unique<FilterDefinition>();
    if (definition->Init(&convolver_, coefficients, length, outputChannel) != kRenderOk)
        return Fail(kRenderNotInitialised, "Failed to initialise new filter definition!");
    // Each filter channel gets its own new definition, so while channels are added before any lone
    // definition, definition index equals filter channel index; if the channel then fails, the
    // definition stays in the list.
    FilterDefinition* added = definition.get();
    filterDefinitions_.push_back(std::move(definition));
    auto channel = std::make_unique<FilterChannel>();
    if (channel->Init(&convolver_) != kRenderOk) return Fail(kRenderNotInitialised, "Failed to initialise new filter channel!");
    filterChannels_.push_back(std::move(channel));
    if (filterChannels_.back()->SetFilter(added) != kRenderOk) return Fail(kRenderNotInitialised, "Failed to set filter definition of new channel!");
    return Succeed();
}

int32_t Renderer::AddGainChannel(float gain, int32_t outputChannel)
{
    if (GetChannelCount() >= kMaxChannels) return Fail(kRenderNotInitialised, "Attempted to add too many channels!");
    auto channel = std::make_unique<GainChannel>();
    if (channel->Init(blockSize_, outputChannel, gain) != kRenderOk) return Fail(kRenderNotInitialised, "Failed to initialise new gain channel!");
    gainChannels_.push_back(std::move(channel));
    return Succeed();
}

int32_t Renderer::AddFilterDefinition(const float* coefficients, int32_t length, int32_t outputChannel)
{
    // A definition with no channel, for SetFilter to swap in later; it does not count towards
    // kMaxChannels.
    auto definition = std::make_unique<FilterDefinition>();
    if (definition->Init(&convolver_, coefficients, length, outputChannel) != kRenderOk)
        return Fail(kRenderNotInitialised, "Failed to initialise new filter definition!");
    filterDefinitions_.push_back(std::move(definition));
    return Succeed();
}

int32_t Renderer::SetFilter(int32_t definitionIndex, int32_t channelIndex)
{
    // Both indices are checked before anything changes, so an out-of-range call leaves every
    // channel as it was.
    if (channelIndex < 0 || channelIndex >= GetFilterChannelCount() || definitionIndex < 0 || definitionIndex >= GetFilterDefinitionCount())
        return Fail(kRenderOutOfRange, "Channel index or filter index out of range!");
    if (filterChannels_[size_t(channelIndex)]->SetFilter(filterDefinitions_[size_t(definitionIndex)].get()) != kRenderOk)
        return Fail(kRenderNotInitialised, "Failed to set filter!");
    return Succeed();
}

int32_t Renderer::UpdateFilterCoefficients(int32_t definitionIndex, const float* coefficients)
{
    if (definitionIndex < 0 || definitionIndex >= GetFilterDefinitionCount()) return Fail(kRenderOutOfRange, "Filter index out of range!");
    if (filterDefinitions_[size_t(definitionIndex)]->UpdateCoefficients(coefficients) != kRenderOk)
        return Fail(kRenderNotInitialised, "Failed to update filter coefficients!");
    return Succeed();
}

int32_t Renderer::Reset()
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Attempt to reset an uninitialised renderer!");
    dspZeroF32(outputBuffer_, convolver_.GetFftSize() * internalChannels_);
    // Every part is reset even after one fails, and one failure code stands for all of them.
    bool failed = convolver_.Reset() != kRenderOk;
    for (auto& channel : filterChannels_) failed |= channel->Reset() != kRenderOk;
    for (auto& channel : gainChannels_) failed |= channel->Reset() != kRenderOk;
    if (failed) return Fail(kRenderProcessingFailed, "Failed to reset renderer!");
    return Succeed();
}

int32_t Renderer::Release()
{
    convolver_.Release();
    dspFree(outputBuffer_);
    // Nulled so a second Release, from the destructor or the next Init, starts from an empty
    // buffer and Init's null check works.
    outputBuffer_ = nullptr;
    // Channels refer to definitions and the convolver: they go first.
    filterChannels_.clear();
    gainChannels_.clear();
    filterDefinitions_.clear();
    // Always succeeds, so the check in Init never stops a rebuild.
    initialised_ = false;
    return Succeed();
}
