#pragma once
// The wall-clock pacing of a fake device: how far it has produced or written, the clock reading accepted at
// the last tick, and the filter that ignores jumps of the clock (a stepped clock, the 32-bit millisecond
// counter wrapping) of more than five seconds.

#include "audio/fake/byte_res_time.h"

#include <cstdint>
#include <functional>
#include <string>

class PacingState {
public:
    static constexpr uint32_t kBlockBytes = 1280;  // 320 mono float samples
    static constexpr int32_t kMaxSkewRejections = 100;
    // Blocks an input device hands over after the clock jumped ahead by more than a second; the rest owed is
    // skipped. A tick up to a second late hands over everything it owes.
    static constexpr uint32_t kMaxBurstBlocks = 5;

    explicit PacingState(uint32_t channels = 1);

    // Sets the format (4-byte samples at 16000 Hz) with the times reset to 0 and the 5-second skew limit.
    void SetFormat(uint32_t channels);
    // position = lastTick = now, no pending rejection.
    void Start();
    // The device's definition is gone: the next reading starts the pacing anew, since the time the device was
    // gone is neither owed nor a clock jump.
    void Suspend() { suspended = true; }
    // The clock reading this tick may use (after a suspension, Start's). label is "Name" or "File", text the
    // name or path that the messages show; messages go through the fake-device log with the tag. Sets lastJump.
    ByteResTime FilterSkew(const char* tag, const char* label, const std::string& text);
    // Hands over the whole blocks owed up to now, keeping at most one block's time owed. produce makes one
    // block and returns false to stop at once (with *result set); position has moved for that block already.
    // After a jump of more than a second (lastJump) kMaxBurstBlocks are produced and the rest is skipped
    // with one WARNING.
    int32_t PaceInput(const ByteResTime& now, const char* tag, const std::string& name,
                      const std::function<bool(int32_t* result)>& produce);

    ByteResTime position;
    ByteResTime lastTick;
    int32_t skewCount = 0;
    ByteResTime maxSkew;
    // Bytes the clock moved at the last accepted reading; 0 after a rejected one or a reset.
    int64_t lastJump = 0;
    bool suspended = false;
};
