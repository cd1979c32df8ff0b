// The engine's side of the sequence check, the jitter measurement and loss concealment: the parts decide, the
// engine conceals, resets the default lane's buffers and logs.
#include "engine/wend_engine.h"

#include "foundation/clock_time.h"
#include "protocol/codec.h"

#include <algorithm>

// Returns true only for a late packet, which the caller must then drop; every other verdict lets
// the packet go on to decoding. The part gets whether the engine holds any output lane. A new
// stream clears the decoders and resets the default lane's buffers. A gap is filled with one
// concealed block per missing packet.
bool WendEngine::seq_check(uint16_t seq) {
    constexpr const char* kTag = "WendEngine::seq_check";
    ScopedLock main(&mainLock_);
    const JitterBuffer::SeqVerdict verdict = jitter_.CheckSequence(seq, !laneTable_.Outputs().empty());
    const int32_t gap = verdict.gap;
    const unsigned last = verdict.last;
    switch (verdict.kind) {
    case JitterBuffer::SeqVerdict::kAccept:
        return false;
    case JitterBuffer::SeqVerdict::kNewStream: {
        // Clears every channel's decoder memory, so no channel continues from state left by the
        // previous sequence.
        decoders_.ClearMemories();
        uint32_t added = 0;
        // Lane buffers are reset only when there is a device manager and a default output lane;
        // otherwise `added` stays 0 and is logged as such.
        if (lanes_ && laneTable_.DefaultOutputExists()) added = lanes_->ResetBuffers(laneTable_.DefaultOutput());
        if (logger_) {
            const int32_t window = verdict.window;
            const int32_t size = static_cast<int32_t>(verdict.depth);
            // The last two values flag which bound the gap broke: 1 when it is below minus the
            // window, or above the buffer depth.
            logger_->Warning(kTag, "Stream discontinuity - aquiring new stream sequence - diff %d %u %u %d %d\n", gap,
                             static_cast<unsigned>(window), static_cast<unsigned>(size), gap < -window ? 1 : 0,
                             gap > size ? 1 : 0);
            logger_->Warning(kTag, "Stream discontinuity - aquiring new stream sequence - last %u, new %u adding %f to buffers\n",
                             last, static_cast<unsigned>(seq), added / 960.0);
        }
        return false;
    }
    case JitterBuffer::SeqVerdict::kLate:
        // A late packet is counted and dropped, but one concealed block is still produced and
        // flushed to the outputs.
        link_.Count(PacketCounters::OUT_OF_ORDER_AUDIO);
        zeroingac();
        if (logger_) {
            logger_->Warning(kTag, "Packet out of order so dropped - last %u, new %u\n", last,
                             static_cast<unsigned>(seq));
        }
        return true;
    case JitterBuffer::SeqVerdict::kMissing:
        // The loss counter gets the whole gap at once. For example, last 10 and new 14 with a gap
        // of 3 adds 3 to the counter and runs three concealments before this packet is decoded.
        link_.Count(PacketCounters::LOSS_AUDIO, static_cast<uint32_t>(gap));
        for (int32_t i = 0; i < gap; ++i) zeroingac();
        if (logger_) {
            logger_->Warning(kTag, "Missing %d packet(s), - last %u, new %u, add zero to audio chain\n", gap, last,
                             static_cast<unsigned>(seq));
        }
        return false;
    }
    // Reached only for a verdict kind outside the four handled, which is treated as accept.
    return false;
}

void WendEngine::adjust_jitter_buffers(uint32_t seq) {
    ScopedLock main(&mainLock_);
    // The measurement gets the sequence, the current tick in milliseconds and whether a default
    // output lane exists to size.
    jitter_.Measure(seq, GetTickMs(), laneTable_.DefaultOutputExists());
}

std::shared_ptr<std::vector<float>> WendEngine::extract_audio(uint8_t channel, AudioPayload& payload,
                                                              AudioPayload* second, bool flag, uint32_t& count) {
    ScopedLock main(&mainLock_);
    // Returns null when nothing was decoded; callers skip the stream in that case. `count`
    // receives the number of samples reported by the decoder.
    return decoders_.Decode(channel, payload, second, flag, count);
}

// Produces one concealed block for every channel that last played into a lane the engine still
// holds. Channels with no lane, or whose lane is gone, only have their memories cleared. Each
// block goes to the lane and position stored for it on its last good packet. The first `addSample`
// failure stops the loop, and the flush then discards the slots instead of playing them.
void WendEngine::zeroingac() {
    ScopedLock main(&mainLock_);
    bool failed = false;
    for (uint32_t channel = 0; channel < decoders_.Count(); ++channel) {
        const ChannelState state = decoders_.State(channel);
        if (state.lane == 0 || !laneTable_.HasOutput(state.lane)) {
            decoders_.ClearMemories(channel);
            continue;
        }
        uint32_t count = 0;
        auto samples = decoders_.Conceal(static_cast<uint8_t>(channel), sender_.CodecId(), count);
        if (!samples) continue;
        // Caps the decoder's count at the vector's real size, so `addSample` never reads past the
        // data.
        count = std::min(count, static_cast<uint32_t>(samples->size()));
        if (addSample(state.lane, static_cast<uint8_t>(channel), samples->data(), count, state.x, state.y)) {
            failed = true;
            break;
        }
    }
    FlushOutput(!failed);
}

// Returns true on failure, like `addSample`: before configuration or with an output rate of 0,
// nothing is added. The count is transmit rate × samples per packet ÷ output rate, computed in 64
// bits. For example, 48000 × 960 ÷ 48000 gives 960 zeros.
bool WendEngine::addSilentSample(uint32_t laneId, uint8_t channel) {
    ScopedLock main(&mainLock_);
    if (!configured_ || config_.output_format.rate == 0) return true;
    const uint32_t count = static_cast<uint32_t>(static_cast<uint64_t>(config_.transmit_rate) *
                                                 config_.output_format.samples_per_packet / config_.output_format.rate);
    // `scratch_` is reused between calls; this is possible because `addSample` copies the samples
    // into the lane's slot.
    scratch_.assign(count, 0.0f);
    return addSample(laneId, channel, scratch_.data(), count, 0.0f, 0.0f);
}

// Fills every slot of every output lane with silence, then flushes. A single failed slot stops the
// filling, and the flush then discards rather than plays.
void WendEngine::addSilentSampleAll() {
    ScopedLock main(&mainLock_);
    bool failed = false;
    for (const auto& [id, entry] : laneTable_.Outputs()) {
        for (uint8_t channel = 0; channel < OutputLaneEntry::kSlots && !failed; ++channel) {
            failed = addSilentSample(id, channel);
        }
        if (failed) break;
    }
    if (logger_) logger_->Debug("WendEngine::addSilentSampleAll", "Adding Silence to all\n");
    FlushOutput(!failed);
}
