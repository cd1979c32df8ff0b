/*
 * Drives one filter channel through the shared convolver each block. Sources add into the current
 * block of a four-block input ring. Render folds and transforms that window into the channel's
 * ring of input spectra, then has the convolver add the partition products into the definition's
 * output channel. The convolver's calls advance ringIndex_ and partitionIndex_.
 */
#include "render/filter_channel.h"

#include "render/convolver.h"
#include "render/filter_definition.h"

FilterChannel::~FilterChannel() { Release(); }

int32_t FilterChannel::Init(Convolver* convolver)
{
    if (initialised_) return Fail(kRenderNotInitialised, "Attempt to initialise a channel that is already initialised");
    convolver_ = convolver;
    if (!convolver || !convolver->IsInitialised()) return Fail(kRenderNotInitialised, "Convolver not initialised");
    blockSize_ = convolver->GetBlockSize();
    if (blockSize_ <= 0) return Fail(kRenderOutOfRange, "Block size must be greater than zero!");
    dspFree(storage_);
    // Holds maxPartitions_ x L values, enough for any filter Accumulate accepts, so a filter swap
    // needs no reallocation.
    storage_ = dspAllocC32(convolver->GetStorageLength());
    if (!storage_) return Fail(kRenderNoMemory, "Failed to allocated complex input storage!");
    dspFree(inputBuffer_);
    // Four blocks of B, the ring size LoadInput expects.
    inputBuffer_ = dspAllocF32(4 * blockSize_);
    if (!inputBuffer_) return Fail(kRenderNoMemory, "Unable to allocate the input buffer!");
    if (const int32_t code = CreateFade()) return code;
    initialised_ = true;
    Reset();
    return Succeed();
}

int32_t FilterChannel::SetFilter(FilterDefinition* definition)
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Channel not initialised, can't assign filter!");
    definition_ = definition;
    if (!definition) return Fail(kRenderOutOfRange, "Attempt to use an uninitialised filter definition!");
    return Succeed();
}

int32_t FilterChannel::Reset()
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Attempt to reset an uninitialised channel!");
    dspZeroC32(storage_, convolver_->GetStorageLength());
    dspZeroF32(inputBuffer_, 4 * blockSize_);
    ClearSources();
    ringIndex_ = 0;
    partitionIndex_ = 0;
    return Succeed();
}

int32_t FilterChannel::Render()
{
    if (!initialised_) return Fail(kRenderNotInitialised, "Can't render as channel is not initialised!");
    if (!definition_ || !definition_->IsInitialised()) return Fail(kRenderNotInitialised, "Channel has no filter definition, can't render!");
    // A new filter with fewer partitions: the newest spectrum must land in a slot the filter reads.
    partitionIndex_ %= convolver_->PartitionsFor(definition_->GetLength());
    const int32_t L = convolver_->GetFftSize();
    // The slot is fixed before LoadInput: index 5 with a new three-partition filter has become 2
    // here.
    DspComplex32* slot = storage_ + int64_t(partitionIndex_) * L;
    // Advances ringIndex_ and clears that block, so GetInputBuffer afterwards points at an empty
    // block.
    const int32_t loaded = convolver_->LoadInput(inputBuffer_, ringIndex_);
    // Transforms fftInput_ as LoadInput just left it, so no other channel may load between these
    // two calls.
    const int32_t transformed = convolver_->TransformInput(slot);
    // Moves partitionIndex_ one slot down for the next block.
    const int32_t accumulated = convolver_->Accumulate(definition_->GetLength(), storage_, definition_->GetSpectra(),
                                                       definition_->GetOutputChannel(), partitionIndex_);
    // All three steps run before their codes are checked; any non-zero code fails the block and
    // skips EndBlock.
    if (loaded || transformed || accumulated) return Fail(kRenderProcessingFailed, "Failed to render audio through convolver!");
    EndBlock();
    return Succeed();
}

int32_t FilterChannel::Release()
{
    dspFree(storage_);
    dspFree(inputBuffer_);
    storage_ = nullptr;
    inputBuffer_ = nullptr;
    ReleaseFade();
    blockSize_ = 0;
    ringIndex_ = 0;
    partitionIndex_ = 0;
    convolver_ = nullptr;
    definition_ = nullptr;
    initialised_ = false;
    return Succeed();
}
