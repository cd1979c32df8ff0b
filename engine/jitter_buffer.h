#pragma once
// The received stream's sequence check and the jitter-buffer depth policy: whether a packet continues the
// stream, comes late, skips packets or starts a new stream, and how many packets the output devices keep
// queued for the arrival jitter measured. The engine acts on the verdicts (concealment, buffer resets).
//
// Guarded by the engine's main lock (see wend_engine.h); only Depth() is read without it, by the output
// devices.

#include "audio/devices/jitter_depth.h"
#include "engine/engine_records.h"

#include <array>
#include <atomic>
#include <cstdint>

class Logger;

class JitterBuffer {
public:
    static constexpr uint32_t kPacketPeriodMs = 60;

    // What the sequence check made of one packet's number.
    struct SeqVerdict {
        enum Kind {
            kAccept,     // continues the stream, or the stream is silent or has nowhere to play
            kMissing,    // accepted after `gap` lost packets
            kLate,       // dropped; the last number stays
            kNewStream,  // a discontinuity: accepted as the start of a new stream
        };
        Kind kind = kAccept;
        int32_t gap = 0;      // seq - last - 1, on numbers widened to 32 bits (no wrap-around)
        uint16_t last = 0;    // the last number before this packet
        int32_t window = 0;   // how far back a number still counts as late
        uint32_t depth = 0;   // the depth the gap was measured against
    };

    explicit JitterBuffer(Logger* logger) : logger_(logger) {}

    // Checks a received number and takes it as the last one unless the packet is late. anyOutputLane: a
    // stream with nowhere to play accepts every number.
    SeqVerdict CheckSequence(uint16_t seq, bool anyOutputLane);
    // Measures the arrival jitter of a packet that passed the check at nowMs, and moves the depth after
    // runs of late or calm packets. Without a lane to play (depthMayChange false) the counters run but the
    // depth stays.
    void Measure(uint32_t seq, uint32_t nowMs, bool depthMayChange);

    uint32_t Depth() const { return depth_.load(); }
    // Puts the depth where the caller wants it; the policy moves on from there.
    void SetDepth(uint32_t depth) { depth_ = depth; }
    bool InSilence() const { return inSilence_; }
    // A packet without streams starts a silence; any number ends it.
    void SetInSilence(bool on) { inSilence_ = on; }
    uint16_t LastSeq() const { return lastSeq_; }
    const JitterState& Measurement() const { return state_; }

    // The largest jitter (ms) a depth absorbs, and the run of packets under that limit needed before the
    // depth above goes down to it. A depth above the upper limit reads as the limit.
    static uint32_t MaxJitterMs(uint32_t depth);
    static uint32_t DownRunPackets(uint32_t depth);

private:
    // By depth index 0 to kMaxJitterDepth.
    static constexpr std::array<uint32_t, kMaxJitterDepth + 1> kMaxJitter = {0, 0, 90, 150, 210, 270, 310, 390, 450};
    static constexpr std::array<uint32_t, kMaxJitterDepth + 1> kDownRun = {0xFFFFFFFFu, 640,  640,  640, 1280,
                                                                           1280,        1280, 1280, 1280};

    Logger* logger_;
    JitterState state_;
    std::atomic<uint32_t> depth_{kMinJitterDepth};
    uint16_t lastSeq_ = 0;
    bool inSilence_ = true;
};
