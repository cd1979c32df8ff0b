// The listener's facing and turning speeds on the part alone, on a stepped millisecond clock.
#include "engine/listener_motion.h"

#include "foundation/resource_lock.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

// Fixture and tests for ListenerMotion, driven by a manual millisecond clock that starts at 100000
// ms. Members are built in declaration order, so the clock source is installed before the motion
// object is built. Set records yaw, pitch and roll and raises the pending turning speeds from the
// change since the last Set. Publish copies the pending rotation to the active one. Decay lowers
// only the pending speeds.
struct MotionFixture {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    AudioConfig config = DefaultAudioConfig();
    ResourceLockImpl statsLock;
    ListenerMotion motion{config, statsLock};

    MotionFixture() { clock.SetTickMs(100000); }
};

TEST(ListenerMotionPart, RangesAndTheNoFacingYaw) {
    MotionFixture f;
    EXPECT_EQ(f.motion.Pending().yaw, -1) << "no facing until the game gives one";
    // The accepted ranges are yaw 0 to 359, pitch -90 to 90 and roll -180 to 180, with yaw -1 as
    // the extra no-facing value.
    EXPECT_EQ(f.motion.Set(360, 0, 0), ENGINE_ROTATION_OUT_OF_RANGE);
    EXPECT_EQ(f.motion.Set(-2, 0, 0), ENGINE_ROTATION_OUT_OF_RANGE);
    EXPECT_EQ(f.motion.Set(0, 91, 0), ENGINE_ROTATION_OUT_OF_RANGE);
    EXPECT_EQ(f.motion.Set(0, 0, -181), ENGINE_ROTATION_OUT_OF_RANGE);
    EXPECT_EQ(f.motion.Set(359, -90, 180), ENGINE_OK);
    // The clock moves so this Set falls in a later millisecond than the first. With yaw -1, the
    // out-of-range pitch and roll are still accepted and read back as 0.
    f.clock.AdvanceMs(10);
    EXPECT_EQ(f.motion.Set(-1, 500, 500), ENGINE_OK);
    int16_t yaw = 0, pitch = 0, roll = 0;
    f.motion.Get(yaw, pitch, roll);
    EXPECT_EQ(yaw, -1);
    EXPECT_EQ(pitch, 0);
    EXPECT_EQ(roll, 0);
    EXPECT_EQ(f.motion.Pending().direction_speed, 0.0f) << "no facing stops the damping at once";
    EXPECT_EQ(f.motion.Pending().roll_speed, 0.0f);
}

TEST(ListenerMotionPart, SpeedsRiseToTheFastestTurnAndOnlyTheDecayLowersThem) {
    MotionFixture f;
    f.motion.Set(0, 0, 170);
    f.clock.AdvanceMs(100);
    f.motion.Set(90, 0, -170);
    // 90 degrees in 0.1 s measures 900, capped at 1.5 x 450; the roll over the wrap is 20 degrees.
    EXPECT_FLOAT_EQ(f.motion.Pending().direction_speed, 675.0f);
    EXPECT_NEAR(f.motion.Pending().roll_speed, 200.0f, 0.01f);
    f.clock.AdvanceMs(1000);
    // One degree in one second measures 1 degree per second, below 675, so the speed stays at 675.
    f.motion.Set(91, 0, -170);
    EXPECT_FLOAT_EQ(f.motion.Pending().direction_speed, 675.0f) << "a slower turn keeps the speed";
    EXPECT_EQ(f.motion.Active().direction_speed, 0.0f) << "the receive path waits for the tick";

    f.motion.Publish();
    EXPECT_EQ(f.motion.Active().yaw, 91);
    // 450 / 0.18 = 2500 degrees per second per second.
    f.motion.Decay(0.1f);
    EXPECT_NEAR(f.motion.Pending().direction_speed, 425.0f, 0.01f);
    EXPECT_EQ(f.motion.Pending().roll_speed, 0.0f);
    EXPECT_FLOAT_EQ(f.motion.Active().direction_speed, 675.0f) << "decay reaches the active copy at the next tick";
    // 425 - 2500 x 0.2 = -75, and the speed is expected to stop at 0.
    f.motion.Decay(0.2f);
    EXPECT_EQ(f.motion.Pending().direction_speed, 0.0f);
}

TEST(ListenerMotionPart, TwoRotationsInOneMillisecondLeaveTheSpeeds) {
    MotionFixture f;
    f.motion.Set(0, 0, 0);
    const ListenerRotation before = f.motion.Pending();
    // No time has passed since the last Set, so no speed can be measured; only the angles change.
    f.motion.Set(180, 45, 90);
    EXPECT_EQ(f.motion.Pending().yaw, 180);
    EXPECT_EQ(f.motion.Pending().pitch, 45);
    EXPECT_EQ(f.motion.Pending().roll, 90);
    EXPECT_EQ(f.motion.Pending().direction_speed, before.direction_speed);
    EXPECT_EQ(f.motion.Pending().roll_speed, before.roll_speed);
}

}  // namespace
