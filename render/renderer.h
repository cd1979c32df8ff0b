#pragma once
// Base of the spatial renderers: talker blocks, each with an azimuth, a spread and two levels, become a
// planar block of output channels. A concrete renderer chooses its channels (SetupChannels), its room
// filters (SetRoomMode), the gain of every channel for a talker (SetSourceParams) and how internal
// channels become outputs (GetOutput). At most 14 gain and filter channels exist, one gain each.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/convolver.h"
#include "render/filter_channel.h"
#include "render/filter_definition.h"
#include "render/gain_channel.h"
#include "render/render_status.h"

class Renderer : public RenderStatus {
public:
    static constexpr int32_t kMaxChannels = 14;

    // internalChannels < 0: as many internal channels as outputs.
    Renderer(int32_t outputChannels, int32_t internalChannels);
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    virtual int32_t SetRoomMode(int32_t mode);
    virtual int32_t SetupChannels();
    // dst holds outputChannels x B floats, planar.
    virtual int32_t GetOutput(float* dst);
    // One gain per channel: gain channels first, then filter channels, each in the order added.
    virtual int32_t SetSourceParams(float* gains, float azimuth, float direct, float spread, float room, float roomSpread,
                                    float level);

    // Builds everything for blocks of B samples; a second Init rebuilds from scratch.
    int32_t Init(int32_t blockSize);
    int32_t Reset();
    int32_t Release();
    // Note the order: spread before direct.
    int32_t MixInput(const float* block, float azimuth, float spread, float direct, float room, uint32_t sourceId);
    int32_t MixIntoChannels(const float* block, const float* gains, uint32_t sourceId);
    int32_t Render(float* dst);

    int32_t AddFilterChannel(const float* coefficients, int32_t length, int32_t outputChannel);
    int32_t AddGainChannel(float gain, int32_t outputChannel);
    int32_t AddFilterDefinition(const float* coefficients, int32_t length, int32_t outputChannel);
    int32_t SetFilter(int32_t definitionIndex, int32_t channelIndex);
    int32_t UpdateFilterCoefficients(int32_t definitionIndex, const float* coefficients);

    const std::string& GetName() const { return name_; }
    const std::string& GetShortName() const { return shortName_; }
    int32_t GetBlockSize() const { return blockSize_; }
    int32_t GetOutputChannelCount() const { return outputChannels_; }
    int32_t GetInternalChannelCount() const { return internalChannels_; }
    int32_t GetChannelCount() const { return int32_t(gainChannels_.size() + filterChannels_.size()); }
    int32_t GetGainChannelCount() const { return int32_t(gainChannels_.size()); }
    int32_t GetFilterChannelCount() const { return int32_t(filterChannels_.size()); }
    int32_t GetFilterDefinitionCount() const { return int32_t(filterDefinitions_.size()); }
    bool IsInitialised() const { return initialised_; }

    const Convolver& GetConvolver() const { return convolver_; }
    const FilterChannel& GetFilterChannel(int32_t index) const { return *filterChannels_[size_t(index)]; }
    const GainChannel& GetGainChannel(int32_t index) const { return *gainChannels_[size_t(index)]; }
    const FilterDefinition& GetFilterDefinition(int32_t index) const { return *filterDefinitions_[size_t(index)]; }
    // The gains SetSourceParams filled for the latest talker.
    const std::array<float, kMaxChannels>& GetGains() const { return gains_; }

protected:
    // Row j of the internal output buffer (stride L).
    const float* OutputRow(int32_t channel) const { return outputBuffer_ + int64_t(channel) * convolver_.GetFftSize(); }

    std::string name_ = "Base";
    std::string shortName_ = "bs";

private:
    int32_t blockSize_ = 0;
    Convolver convolver_;
    std::vector<std::unique_ptr<FilterDefinition>> filterDefinitions_;
    std::vector<std::unique_ptr<FilterChannel>> filterChannels_;
    std::vector<std::unique_ptr<GainChannel>> gainChannels_;
    int32_t outputChannels_;
    int32_t internalChannels_;
    float* outputBuffer_ = nullptr;
    bool initialised_ = false;
    std::array<float, kMaxChannels> gains_{};
};
