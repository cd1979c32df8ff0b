#pragma once
// A render channel whose sum runs through the renderer's convolver with the impulse response of a filter
// definition, into the definition's output channel. Its input is a ring of four blocks (the convolver's
// window reaches back up to four blocks) and its memory a ring of the recent input spectra.

#include <cstdint>

#include "dsp/dsp.h"
#include "render/render_channel.h"

class Convolver;
class FilterDefinition;

class FilterChannel : public RenderChannel {
public:
    FilterChannel() = default;
    ~FilterChannel() override;

    float* GetInputBuffer() override { return inputBuffer_ + int64_t(ringIndex_) * blockSize_; }

    int32_t Init(Convolver* convolver);
    int32_t SetFilter(FilterDefinition* definition);
    int32_t Reset();
    // One block through the convolver; ages the source table.
    int32_t Render();
    int32_t Release();

    const FilterDefinition* GetFilter() const { return definition_; }
    int32_t GetRingIndex() const { return ringIndex_; }
    int32_t GetPartitionIndex() const { return partitionIndex_; }

private:
    int32_t ringIndex_ = 0;
    int32_t partitionIndex_ = 0;
    Convolver* convolver_ = nullptr;
    DspComplex32* storage_ = nullptr;
    FilterDefinition* definition_ = nullptr;
};
