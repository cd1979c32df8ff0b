// The sequence check and the jitter-buffer depth policy.
#include "engine/jitter_buffer.h"

#include "audio/devices/audio_format.h"
#include "foundation/logger.h"

#include <algorithm>
#include <cstdlib>

// The verdict starts as kAccept with gap 0 and records the state before this packet, so callers
// see what the gap was measured against.
JitterBuffer::SeqVerdict JitterBuffer::CheckSequence(uint16_t seq, bool anyOutputLane) {
    SeqVerdict verdict;
    verdict.last = lastSeq_;
    verdict.window = static_cast<int32_t>(DefaultAudioFormat().window);
    verdict.depth = depth_.load();
    // In a silence, or with nowhere to play, the number is simply taken, so the next real packet
    // is compared against it.
    if (inSilence_ || !anyOutputLane) {
        lastSeq_ = seq;
        return verdict;
    }
    const int32_t gap = static_cast<int32_t>(seq) - static_cast<int32_t>(lastSeq_) - 1;
    verdict.gap = gap;
    // This test comes before the sign tests, so a jump far back or far ahead counts as a new
    // stream. Take last 100 and seq 103 at depth 2: the gap is 2, so the packet is kMissing. At
    // depth 1 it is kNewStream.
    if (gap < -verdict.window || gap > static_cast<int32_t>(verdict.depth)) {
        verdict.kind = SeqVerdict::kNewStream;
    } else if (gap < 0) {
        verdict.kind = SeqVerdict::kLate;
        return verdict;
    } else if (gap > 0) {
        verdict.kind = SeqVerdict::kMissing;
    }
    lastSeq_ = seq;
    return verdict;
}

void JitterBuffer::Measure(uint32_t seq, uint32_t nowMs, bool depthMayChange) {
    constexpr const char* kTag = "WendEngine::adjust_jitter_buffers";
    JitterState& j = state_;
    // Any break in numbering restarts the measurement: the arrival time and number are taken, but
    // the counters and depth stay.
    if (seq != j.last_seq + 1) {
        j.last_arrival_ms = nowMs;
        if (logger_) logger_->Debug(kTag, "Out of sequence packet, restart jitter calculation");
        j.last_seq = seq;
        return;
    }
    // For the first measured packet, arrival 0 is read as exactly one period ago, so its jitter is
    // 0.
    if (j.last_arrival_ms == 0) j.last_arrival_ms = nowMs - kPacketPeriodMs;
    // Jitter is the deviation from the 60 ms period: an arrival 150 ms after the previous one
    // gives |150 - 60| = 90.
    const int32_t jitter = std::abs(static_cast<int32_t>(nowMs - j.last_arrival_ms - kPacketPeriodMs));
    j.last_arrival_ms = nowMs;
    const uint32_t size = std::min(depth_.load(), kMaxJitterDepth);
    // At depth 3, up is 4 and down is 2, both kept within kMinJitterDepth and kMaxJitterDepth.
    const uint32_t up = std::min(std::max(size + 1, kMinJitterDepth), kMaxJitterDepth);
    const uint32_t down = std::max(std::min(std::max(size, 1u) - 1, kMaxJitterDepth), kMinJitterDepth);
    if (jitter > static_cast<int32_t>(kMaxJitter[size])) {
        ++j.bad_count;
        j.down_count = 0;
        j.good_count = 0;
        // Good packets do not reset bad_count, so any two bad packets since the last move raise
        // the depth.
        if (j.bad_count >= 2) {
            if (up > size) {
                if (logger_) {
                    logger_->Debug(kTag, "Jitter = %d > Max jitter = %d (currently %u packet, going up)\n", jitter,
                                   static_cast<int>(kMaxJitter[size]), size);
                }
                if (depthMayChange) depth_ = up;
            } else if (logger_) {
                logger_->Warning(kTag, "Jitter is bad: %dms, cannot increase jitter buffer above %u packets\n", jitter,
                                 size);
            }
            j.bad_count = 0;
        }
    } else {
        ++j.good_count;
    }
    // The table never decreases, so a packet over its own depth's limit can never pass this test.
    // At depth 3 this needs jitter under 90 ms.
    if (depth_.load() > 1 && jitter < static_cast<int32_t>(kMaxJitter[down])) {
        // kDownRun[2] is 640 calm packets in a row, which at 60 ms each is 38.4 s before depth 3
        // drops to 2. Index 0 needs 0xFFFFFFFF packets.
        if (++j.down_count >= kDownRun[down]) {
            if (logger_) {
                logger_->Debug(kTag,
                               "Jitter = %d < Max jitter of lower buffer size = %d (currently %u packet, going down)\n",
                               jitter, static_cast<int>(kMaxJitter[down]), depth_.load());
            }
            if (depthMayChange) depth_ = down;
            j.down_count = 0;
        }
    }
    j.last_seq = seq;
}

// The index is clamped so a larger depth reads the last table entry, not past it.
uint32_t JitterBuffer::MaxJitterMs(uint32_t depth) { return kMaxJitter[std::min(depth, kMaxJitterDepth)]; }

uint32_t JitterBuffer::DownRunPackets(uint32_t depth) { return kDownRun[std::min(depth, kMaxJitterDepth)]; }
