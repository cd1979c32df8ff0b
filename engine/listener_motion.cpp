// The listener's facing and the speeds of its turning.
#include "engine/listener_motion.h"

#include "foundation/clock_time.h"
#include "foundation/resource_lock.h"

#include <algorithm>
#include <cmath>

namespace {

// Yaw -1 skips every range check; the cast makes any other negative yaw fail, since -5 becomes
// 65531, which is above 359.
constexpr float kRadiansPerDegree = 0.01745329238474369f;
constexpr float kDegreesPerRadian = 57.29578f;

struct Facing {
    float x, y, z;
};

Facing FacingOf(int16_t yaw, int16_t pitch) {
    const float y = static_cast<float>(yaw) * kRadiansPerDegree;
    const float p = static_cast<float>(pitch) * kRadiansPerDegree;
    return {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p)};
}

}  // namespace

ListenerMotion::ListenerMotion(const AudioConfig& config, ResourceLock& statsLock)
    : config_(config), statsLock_(statsLock) {}

EngineResult ListenerMotion::Set(int16_t yaw, int16_t pitch, int16_t roll) {
    if (yaw != -1 && (static_cast<uint16_t>(yaw) > 359 || pitch < -90 || pitch > 90 || roll < -180 || roll > 180)) {
        return ENGINE_ROTATION_OUT_OF_RANGE;
    }
    ScopedLock stats(&statsLock_);
    ListenerRotation& r = pending_;
    const uint32_t now = GetTickMs();
    // Clearing the facing stamps the time too, so the next Set measures its interval from here.
    if (yaw == -1) {
        r.direction_speed = 0.0f;
        r.roll_speed = 0.0f;
        r.yaw = -1;
        r.pitch = 0;
        r.roll = 0;
        r.time = now;
        return ENGINE_OK;
    }
    // The interval is a difference of the wrapping millisecond clock, taken before it becomes a float.
    const float dt = static_cast<float>(now - r.time) / 1000.0f;
    // Speeds are kept at most 1.5 times the configured maximum: with a maximum of 200 the cap is
    // 300 degrees per second.
    const float cap = 1.5f * config_.max_rotation_speed;
    const Facing a = FacingOf(r.yaw, r.pitch);
    const Facing b = FacingOf(yaw, pitch);
    // The cosine of the angle between the old and new unit facings; rounding can push it just past
    // ±1, where acos would give NaN.
    const float c = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0f, 1.0f);
    // A zero interval (two calls in one millisecond) leaves the speed as it was instead of
    // dividing by zero.
    if (dt > 0.0f) {
        const float measured = std::acos(c) * kDegreesPerRadian / dt;
        r.direction_speed = std::min(std::max(r.direction_speed, measured), cap);
    }
    // Roll takes the shorter way round: from 170 to -170 the difference of 340 becomes 20 degrees.
    int32_t d = std::abs(static_cast<int32_t>(roll) - static_cast<int32_t>(r.roll));
    if (d > 180) d = 360 - d;
    if (dt > 0.0f) r.roll_speed = std::min(std::max(r.roll_speed, static_cast<float>(d) / dt), cap);
    r.yaw = yaw;
    r.pitch = pitch;
    r.roll = roll;
    r.time = now;
    return ENGINE_OK;
}

void ListenerMotion::Get(int16_t& yaw, int16_t& pitch, int16_t& roll) {
    ScopedLock stats(&statsLock_);
    yaw = pending_.yaw;
    pitch = pending_.pitch;
    roll = pending_.roll;
}

ListenerRotation ListenerMotion::Pending() {
    ScopedLock stats(&statsLock_);
    return pending_;
}

void ListenerMotion::Publish() {
    ScopedLock stats(&statsLock_);
    active_ = pending_;
}

void ListenerMotion::Decay(float dt) {
    ScopedLock stats(&statsLock_);
    // Both speeds fall by the same amount on each call: a maximum of 200, a decay time of 2 s and
    // a dt of 0.1 s take off 10.
    const float k = config_.max_rotation_speed / config_.rotation_decay_time * dt;
    pending_.direction_speed = std::max(pending_.direction_speed - k, 0.0f);
    pending_.roll_speed = std::max(pending_.roll_speed - k, 0.0f);
}
