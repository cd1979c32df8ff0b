/*
 * Owns one renderer chosen by output mode and one limiter sized to its channel count. Initialise
 * checks the block size, then sets the mode; every mode change rebuilds the renderer, log scratch,
 * limiter and output recorder. Per block, ProcessInput runs once per talker, then ProcessOutput
 * renders, limits and optionally logs the planar result. blockCount_, advanced by each
 * ProcessOutput, ages the input recorders so the longest-silent one can be replaced once the bound
 * is reached.
 */
#include "render/render_host.h"

#include <cmath>
#include <cstdio>

#include "audio/processing/channel_interleave.h"
#include "dsp/dsp.h"
#include "render/multi_channel_renderer.h"
#include "render/virtual_renderer.h"

namespace {

constexpr int32_t kSmallestBlock = 32;
constexpr int32_t kLargestBlock = 4096;

std::unique_ptr<Renderer> MakeRenderer(OutputMode mode)
{
    switch (mode) {
    case 0: return std::make_unique<HeadphoneRenderer>();
    case 1: return std::make_unique<VirtualSpeakerRenderer>();
    case 2: return std::make_unique<OneChannelRenderer>();
    case 3: return std::make_unique<FiveChannelRenderer>();
    case 4: return std::make_unique<SevenChannelRenderer>();
    default: return nullptr;
    }
}

bool UnitLevel(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

}  // namespace

// With no channels configured yet, this Reset returns at once.
RenderHost::RenderHost() { limiter_.Reset(); }

RenderHost::~RenderHost()
{
    SetInputLogging(0);
    outputLogging_ = 0;
    outputRecorder_.reset();
    renderer_.reset();
    FreeLogScratch();
    limiter_.Release();
}

void RenderHost::FreeLogScratch()
{
    dspFree(logScratch_);
    logScratch_ = nullptr;
}

int32_t RenderHost::SetOutputMode(OutputMode mode)
{
    // The old renderer is destroyed before the new one is made; an unknown mode leaves none, so
    // later calls fail as uninitialised.
    renderer_.reset();
    renderer_ = MakeRenderer(mode);
    if (!renderer_) return Fail(kRenderOutOfRange, "Unknown output mode requested!");
    outputMode_ = mode;
    const int32_t initCode = renderer_->Init(blockSize_);
    const int32_t channels = GetChannelCount();
    FreeLogScratch();
    // Scratch holds one interleaved block of every output channel for the output log.
    logScratch_ = dspAllocF32(channels * blockSize_);
    if (logScratch_) dspZeroF32(logScratch_, channels * blockSize_);
    // Input gain 1, target level 0.71, ceiling 1, knee 0.7 to 1.3 and a 0.02 s smoother.
    limiter_.Configure(channels, channels * blockSize_, 1.0f, 0.71f, 1.0f, 0.3f, 0.02f);
    const uint8_t wasLogging = outputLogging_;
    outputRecorder_.reset();
    outputLogging_ = 0;
    // Logging that was on is reopened, so the recorder's name and channel count follow the new
    // renderer.
    if (wasLogging) SetOutputLogging(1);
    renderer_->Reset();
    limiter_.Reset();
    // The renderer stays in place and refuses every block until a later mode change succeeds.
    if (initCode != kRenderOk) return Fail(initCode, "Could not initialise renderer!");
    return Succeed();
}

int32_t RenderHost::Initialise(int32_t blockSize, OutputMode mode)
{
    if (blockSize < kSmallestBlock || blockSize > kLargestBlock) return Fail(kRenderOutOfRange, "Block size is outside of allowed range!");
    blockSize_ = blockSize;
    return RequestOutputMode(mode);
}

int32_t RenderHost::RequestOutputMode(OutputMode mode)
{
    if (uint32_t(mode) > 4u) return Fail(kRenderOutOfRange, "Requested out of range output mode!");
    return SetOutputMode(mode);
}

int32_t RenderHost::SetRoomMode(RoomMode mode)
{
    if (!renderer_) return Fail(kRenderNotInitialised, "Requesting output audio from an uninitialised renderer!");
    // Any renderer refusal is reported as out of range; roomMode_ changes only on success.
    if (renderer_->SetRoomMode(mode) != kRenderOk) return Fail(kRenderOutOfRange, "Requested room mode incorrect!");
    roomMode_ = mode;
    return Succeed();
}

int32_t RenderHost::SetGain(float gain)
{
    if (!(std::isfinite(gain) && gain >= 0.0f && gain <= kLargestGain)) return Fail(kRenderOutOfRange, "Requested gain outside of allowed range!");
    gain_ = gain;
    return Succeed();
}

int32_t RenderHost::ProcessInput(const float* block, float azimuth, float spread, float direct, float room, uint32_t sourceId)
{
    // Clearing the status first lets the final GetLastCode report this call alone.
    Succeed();
    if (!renderer_) return Fail(kRenderNotInitialised, "Input audio to an uninitialised renderer!");
    if (!block) return Fail(kRenderOutOfRange, "Input parameter out of allowed range!");
    if (!std::isfinite(azimuth) || !UnitLevel(spread) || !UnitLevel(direct) || !UnitLevel(room))
        Fail(kRenderOutOfRange, "Input parameter out of allowed range!");
    else if (renderer_->MixInput(block, azimuth, spread, direct * gain_, room * gain_, sourceId) != kRenderOk)
        Fail(kRenderProcessingFailed, "Input processing failed!");
    // A refused block is still logged: the log shows what arrived.
    if (inputLogging_)
        if (AudioLogRecorder* recorder = InputRecorderFor(sourceId)) recorder->AddSamples(block, blockSize_);
    return GetLastCode();
}

AudioLogRecorder* RenderHost::InputRecorderFor(uint32_t sourceId)
{
    auto found = inputRecorders_.find(sourceId);
    if (found != inputRecorders_.end()) {
        found->second.lastBlock = blockCount_;
        return found->second.recorder.get();
    }
    if (inputRecorders_.size() >= kMaxInputRecorders) {
        // Make room from the source heard longest ago, if it has missed at least a whole block.
        auto oldest = inputRecorders_.end();
        // blockCount_ rises at the start of each ProcessOutput: with blockCount_ 5, a source last
        // fed at 3 may go, one fed at 4 may not. The smallest lastBlock wins, and ties keep the
        // lowest id.
        for (auto it = inputRecorders_.begin(); it != inputRecorders_.end(); ++it)
            if (it->second.lastBlock + 1 < blockCount_ && (oldest == inputRecorders_.end() || it->second.lastBlock < oldest->second.lastBlock))
                oldest = it;
        // When every source is recent, no recorder is made and this block goes unlogged.
        if (oldest == inputRecorders_.end()) return nullptr;
        inputRecorders_.erase(oldest);
    }
    char name[96];
    std::snprintf(name, sizeof name, "%s_input_%lu.wav", renderer_->GetShortName().c_str(), static_cast<unsigned long>(sourceId));
    InputLog& log = inputRecorders_[sourceId];
    log.recorder = std::make_unique<AudioLogRecorder>(recorderId_, name, 1);
    log.lastBlock = blockCount_;
    return log.recorder.get();
}

const AudioLogRecorder* RenderHost::GetInputRecorder(uint32_t sourceId) const
{
    auto found = inputRecorders_.find(sourceId);
    return found == inputRecorders_.end() ? nullptr : found->second.recorder.get();
}

int32_t RenderHost::ProcessOutput(float* out)
{
    // The count advances even when the block then fails, so recorder ages follow output calls.
    ++blockCount_;
    if (!renderer_) return Fail(kRenderNotInitialised, "Requesting output audio from an uninitialised renderer!");
    if (renderer_->Render(out) != kRenderOk) return Fail(kRenderProcessingFailed, "Output processing failed!");
    // The limiter sees each channel as blockSize_ samples, channels x blockSize_ floats in all.
    if (!limiter_.Process(out, blockSize_)) return Fail(kRenderProcessingFailed, "Limiter processing failed!");
    if (outputLogging_ && outputRecorder_) {
        const int32_t channels = renderer_->GetOutputChannelCount();
        // Samples are interleaved into logScratch_ and added as blockSize_ frames of every
        // channel.
        if (InterleaveChannels(channels * blockSize_, out, logScratch_, channels)) outputRecorder_->AddSamples(logScratch_, blockSize_);
    }
    return Succeed();
}

void RenderHost::SetInputLogging(uint8_t on)
{
    inputLogging_ = on;
    if (!on) inputRecorders_.clear();
}

void RenderHost::SetOutputLogging(uint8_t on)
{
    outputLogging_ = on;
    if (!on) {
        outputRecorder_.reset();
        return;
    }
    // Turning on with a recorder present or no renderer only sets the flag; SetOutputMode opens
    // the recorder later.
    if (outputRecorder_ || !renderer_) return;
    const std::string name = renderer_->GetShortName() + "_output.wav";
    outputRecorder_ = std::make_unique<AudioLogRecorder>(recorderId_, name.c_str(), GetChannelCount());
}

// Besides the count, this sets the host status: not-initialised and 0 without a renderer.
int32_t RenderHost::GetChannelCount()
{
    if (!renderer_) {
        Fail(kRenderNotInitialised, "Requesting output audio from an uninitialised renderer!");
        return 0;
    }
    Succeed();
    return renderer_->GetOutputChannelCount();
}

int32_t RenderHost::GetOutputSampleCount()
{
    return GetChannelCount() * blockSize_;
}

void RenderHost::Reset()
{
    // Recorders, gain and modes are kept.
    if (renderer_) renderer_->Reset();
    limiter_.Reset();
}

void RenderHost::ExportInputLogs()
{
    for (auto& [id, log] : inputRecorders_) log.recorder->ExportWav(nullptr);
}

void RenderHost::ExportOutputLog()
{
    if (outputRecorder_) outputRecorder_->ExportWav(nullptr);
}
