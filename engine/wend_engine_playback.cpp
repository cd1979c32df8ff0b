// Decoded blocks in their lanes' slots, and their rendering into each output lane's device.
#include "engine/wend_engine.h"

#include "dsp/arith_reduce.h"
#include "foundation/clock_time.h"

#include <algorithm>
#include <cmath>

namespace {

// The direct and room levels handed to the render host with every stream block.
constexpr float kDirectLevel = 1.0f;
constexpr float kRoomLevel = 0.1f;

}  // namespace

// Returns true on failure. That covers being unconfigured, lane 0, a lane not held, and a channel
// beyond the slots; only the missing nonzero lane is logged. On success, the block is copied into
// the lane's slot for that channel, replacing anything there until the next flush.
bool WendEngine::addSample(uint32_t laneId, uint8_t channel, const float* samples, uint32_t count, float x, float y) {
    ScopedLock main(&mainLock_);
    OutputLaneEntry* lane = laneId != 0 ? laneTable_.Output(laneId) : nullptr;
    if (!configured_ || !lane || channel >= OutputLaneEntry::kSlots) {
        if (configured_ && laneId != 0 && !lane && logger_) {
            logger_->Critical("WendEngine::addSample", "Output lane %u does not exist\n", laneId);
        }
        return true;
    }
    ChannelBlock& slot = lane->slots[channel];
    slot.samples.assign(samples, samples + count);
    slot.count = count;
    slot.x = x;
    slot.y = y;
    slot.channel = channel;
    return false;
}

void WendEngine::FlushOutput(bool play) {
    ScopedLock main(&mainLock_);
    // `flushBlocks_` holds pointers into the slot vectors, so it is built and played before any
    // slot changes and emptied afterwards.
    flushBlocks_.clear();
    if (play) {
        for (auto& [id, lane] : laneTable_.Outputs()) {
            for (ChannelBlock& slot : lane.slots) {
                if (slot.count == 0 || slot.samples.empty()) continue;
                flushBlocks_.push_back({slot.x, slot.y, slot.count, slot.samples.data(), slot.channel, id});
            }
        }
        if (!flushBlocks_.empty()) PlayOutput(flushBlocks_);
    }
    // Counts are zeroed whether or not anything was played, so a failed cycle's blocks are
    // discarded. The vectors keep their storage for reuse.
    for (auto& [id, lane] : laneTable_.Outputs()) {
        for (ChannelBlock& slot : lane.slots) slot.count = 0;
    }
    flushBlocks_.clear();
}

void WendEngine::PlayOutput(const std::vector<StreamBlock>& blocks) {
    constexpr const char* kTag = "WendEngine::PlayOutput";
    ScopedLock main(&mainLock_);
    const uint32_t block = config_.output_format.samples_per_packet;
    flushLanes_.clear();
    for (const StreamBlock& b : blocks) {
        // A single block whose size differs from the packet size aborts the whole batch before any
        // lane is rendered.
        if (b.count != block) {
            if (logger_) logger_->Critical(kTag, "Mismatched sample sizes %u != %u\n", b.count, block);
            return;
        }
        flushLanes_.push_back(b.lane);
    }
    // Sorting and removing duplicates means each lane is mixed and sent to its device once,
    // however many blocks it has.
    std::sort(flushLanes_.begin(), flushLanes_.end());
    flushLanes_.erase(std::unique(flushLanes_.begin(), flushLanes_.end()), flushLanes_.end());
    for (uint32_t laneId : flushLanes_) {
        OutputLaneEntry* found = laneTable_.Output(laneId);
        if (!found || !found->render_host) {
            if (logger_) logger_->Critical(kTag, "Stream is intended for non-existent lane %u\n", laneId);
            continue;
        }
        OutputLaneEntry& lane = *found;
        RenderHost& host = *lane.render_host;
        const uint32_t channels = static_cast<uint32_t>(std::max(host.GetChannelCount(), 0));
        lane.mix.assign(static_cast<size_t>(channels) * block, 0.0f);
        host.SetGain(lane.Gain());
        for (const StreamBlock& b : blocks) {
            if (b.lane != laneId) continue;
            // The azimuth is measured from straight ahead. (0,1) gives 1.57 − 1.57 = 0, and (1,0)
            // gives 1.57. The spread is 1 minus the distance, floored at 0: a source at (0,1) gets
            // 0, and one at the origin gets the full spread of 1.
            const float azimuth = 1.57f - std::atan2(b.y, b.x);
            const float spread = std::max(1.0f - std::sqrt(b.x * b.x + b.y * b.y), 0.0f);
            // The slot channel is passed one-based, so channel 0 reaches the host as 1.
            host.ProcessInput(b.samples, azimuth, spread, kDirectLevel, kRoomLevel, b.channel + 1);
        }
        host.SetRoomMode(static_cast<RoomMode>(lane.room_mode));
        if (channels == 0 || host.ProcessOutput(lane.mix.data()) != 0) {
            // Nothing trustworthy was rendered: the device gets silence.
            std::fill(lane.mix.begin(), lane.mix.end(), 0.0f);
        }
        // Output levels come only from the default lane. Each channel's level is its RMS (the L2
        // norm ÷ √block), scaled by the lane volume. For example, a block of 4 samples all at 0.5
        // has a norm of 1.0, which gives an RMS of 0.5.
        if (laneId == laneTable_.DefaultOutput()) {
            decltype(EngineStats::output_levels) levels{};
            // Channels beyond the stats array are not reported.
            const uint32_t n = std::min<uint32_t>(channels, static_cast<uint32_t>(levels.size()));
            for (uint32_t c = 0; c < n; ++c) {
                float norm = 0.0f;
                float level = 0.0f;
                if (block >= 2 && dspNormL2F32(lane.mix.data() + static_cast<size_t>(c) * block,
                                               static_cast<int>(block), &norm) == dspOk) {
                    level = norm / std::sqrt(static_cast<float>(block));
                }
                levels[c] = level * lane.volume;
            }
            link_.SetOutputLevels(levels.data(), n, GetTickMs());
        }
        if (lanes_) lanes_->PlayOutput(laneId, lane.mix.data(), static_cast<uint32_t>(lane.mix.size()));
    }
}
