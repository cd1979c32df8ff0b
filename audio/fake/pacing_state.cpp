/*
 * Holds the wall-clock pacing used by the fake devices: position marks how much audio has been
 * accounted for, and lastTick marks the last clock reading accepted. Start anchors both at now.
 * FilterSkew vets each new reading before a device uses it, and PaceInput turns the time owed into
 * 20 ms blocks handed to a callback. A suspended state makes the next FilterSkew restart at now
 * rather than owe the gap.
 */
#include "audio/fake/pacing_state.h"

#include "audio/fake/fake_device_manager.h"
#include "foundation/log_level.h"
#include "foundation/log_text.h"

PacingState::PacingState(uint32_t channels)
    : position(channels, 16000, 4), lastTick(channels, 16000, 4), maxSkew(channels, 16000, 4, 5, 0) {}

void PacingState::SetFormat(uint32_t channels) {
    position = ByteResTime(channels, 16000, 4);
    lastTick = ByteResTime(channels, 16000, 4);
    maxSkew = ByteResTime(channels, 16000, 4, 5, 0);
    skewCount = 0;
    // position is not set to now here, so Start must run before pacing.
    lastJump = 0;
    suspended = false;
}

void PacingState::Start() {
    position = ByteResTime::Now(4, 16000, position.channels);
    lastTick = position;
    skewCount = 0;
    lastJump = 0;
    suspended = false;
}

ByteResTime PacingState::FilterSkew(const char* tag, const char* label, const std::string& text) {
    if (suspended) {
        Start();
        return position;
    }
    ByteResTime now = ByteResTime::Now(4, 16000, position.channels);
    const int64_t difference = ByteResTime::DiffBytes(now, lastTick);
    const uint64_t magnitude = difference < 0 ? uint64_t(-difference) : uint64_t(difference);
    const uint64_t limit = uint64_t(maxSkew.seconds) * maxSkew.one_sec_size + maxSkew.bytes_offset;
    // A jump either way beyond the limit is refused for up to kMaxSkewRejections ticks in a row by
    // handing back the last accepted reading. One more jump accepts the new time and moves
    // position with it, so the jumped span is never owed.
    if (magnitude > limit) {
        FakeLog(ERROR, tag, "TIME SKEW DETECTED! Difference: Time difference: %llu %s: %s",
                static_cast<unsigned long long>(magnitude), label, LogText(text).c_str());
        skewCount += 1;
        lastJump = 0;
        if (skewCount <= kMaxSkewRejections) return lastTick;
        FakeLog(ERROR, tag, "MULTIPLE TIME SKEWS DETECTED! Resetting timers. %s: %s", label, LogText(text).c_str());
        lastTick = now;
        position = now;
        skewCount = 0;
        return now;
    }
    lastTick = now;
    skewCount = 0;
    lastJump = difference;
    return now;
}

int32_t PacingState::PaceInput(const ByteResTime& now, const char* tag, const std::string& name,
                               const std::function<bool(int32_t* result)>& produce) {
    // A late tick owes at most a second, which the engine's queue of captured frames bounds anyway; a
    // clock that jumped further was stepped, and what it seems to owe was never recorded.
    const bool stepped = lastJump > int64_t(position.one_sec_size);
    int64_t owed = ByteResTime::DiffBytes(now, position);
    uint32_t produced = 0;
    // More than one block must be owed, so exactly one block waits for the next tick.
    while (owed > int64_t(kBlockBytes)) {
        if (stepped && produced == kMaxBurstBlocks) {
            // Leaves between 1 byte and one block owed: 10.5 blocks owed skips 10, and exactly 10
            // skips 9.
            const uint64_t skipped = uint64_t(owed - 1) / kBlockBytes;
            position.AddBytes(skipped * kBlockBytes);
            FakeLog(WARNING, tag, "Clock jumped ahead: skipped %llu blocks of 20 ms. Name: %s",
                    static_cast<unsigned long long>(skipped), LogText(name).c_str());
            break;
        }
        position.AddBytes(kBlockBytes);
        produced += 1;
        int32_t result = 0;
        if (!produce(&result)) return result;
        owed = ByteResTime::DiffBytes(now, position);
    }
    return 0;
}
