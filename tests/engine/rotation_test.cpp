/*
 * Tests how the listener rotation is set, measured and decayed. SetRotation checks its ranges,
 * stores the angles as pending, and measures turn and roll speeds from the change since the last
 * call and the time between calls, with a cap. Each engine tick decays the pending speeds by the
 * time since its last pass, and the active copy catches up with the pending one at a later tick.
 * The last test moves the millisecond clock across its 32-bit wrap to show that elapsed time is
 * still measured correctly.
 */
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

namespace {

// The engine is started at tick 100000, and every test works on this rig.
struct RotationRig : EngineRig {
    RotationRig() {
        clock.SetTickMs(100000);
        EXPECT_EQ(engine->Start(), ENGINE_OK);
        engine->Tick();  // the first decay pass sets its time
    }
};

TEST(ListenerRotation, RangeChecks) {
    struct Case {
        int16_t yaw, pitch, roll;
        EngineResult result;
    };
    // The accepted ranges are yaw 0 to 359, pitch -90 to 90, and roll -180 to 180. Yaw -1 is also
    // accepted, with any pitch and roll at all.
    const Case cases[] = {
        {360, 0, 0, ENGINE_ROTATION_OUT_OF_RANGE}, {0, 91, 0, ENGINE_ROTATION_OUT_OF_RANGE},
        {0, 0, -181, ENGINE_ROTATION_OUT_OF_RANGE}, {-2, 0, 0, ENGINE_ROTATION_OUT_OF_RANGE},
        {0, -91, 0, ENGINE_ROTATION_OUT_OF_RANGE},  {0, 0, 181, ENGINE_ROTATION_OUT_OF_RANGE},
        {359, 90, 180, ENGINE_OK},                  {0, -90, -180, ENGINE_OK},
        {-1, 500, 500, ENGINE_OK},
    };
    RotationRig rig;
    for (const Case& c : cases) {
        EXPECT_EQ(rig.engine->SetRotation(c.yaw, c.pitch, c.roll), c.result) << c.yaw << " " << c.pitch << " " << c.roll;
    }
    int16_t yaw, pitch, roll;
    rig.engine->GetRotation(yaw, pitch, roll);
    // After yaw -1 the stored pitch and roll read back as 0, not as the 500 that was passed.
    EXPECT_EQ(yaw, -1);
    EXPECT_EQ(pitch, 0);
    EXPECT_EQ(roll, 0);
    // A refused call changes nothing.
    rig.engine->SetRotation(10, 20, 30);
    rig.engine->SetRotation(400, 0, 0);
    rig.engine->GetRotation(yaw, pitch, roll);
    EXPECT_EQ(yaw, 10);
    EXPECT_EQ(pitch, 20);
    EXPECT_EQ(roll, 30);
}

TEST(ListenerRotation, SpeedsAreCappedAndRollWraps) {
    RotationRig rig;
    WendEngine& e = *rig.engine;
    rig.engine->SetRotation(0, 0, 170);
    // The first call after start gives the baseline speed for the next comparison.
    const float before = e.Rotation().Pending().direction_speed;
    // Same millisecond: the angles change, the speeds do not.
    rig.engine->SetRotation(45, 0, 170);
    EXPECT_EQ(e.Rotation().Pending().yaw, 45);
    EXPECT_EQ(e.Rotation().Pending().direction_speed, before);
    rig.clock.AdvanceMs(100);
    rig.engine->SetRotation(135, 0, -170);
    // 90 degrees in 0.1 s measures 900, capped at 675; the roll from 170 to -170 is 20 degrees.
    EXPECT_FLOAT_EQ(e.Rotation().Pending().direction_speed, 675.0f);
    // Roll from 170 to -170 is taken the short way round: 20 degrees in 0.1 s gives 200 per
    // second.
    EXPECT_NEAR(e.Rotation().Pending().roll_speed, 200.0f, 0.01f);
    // A slower turn never lowers a speed.
    rig.clock.AdvanceMs(1000);
    rig.engine->SetRotation(136, 0, -170);
    EXPECT_FLOAT_EQ(e.Rotation().Pending().direction_speed, 675.0f);
    // The first rotation after yaw -1 is measured against yaw -1, pitch 0, roll 0.
    rig.engine->SetRotation(-1, 0, 0);
    // Setting yaw -1 clears the turn speed.
    EXPECT_EQ(e.Rotation().Pending().direction_speed, 0.0f);
    rig.clock.AdvanceMs(1000);
    rig.engine->SetRotation(89, 0, 90);
    // From yaw -1 to 89 is 90 degrees in one second, and roll from 0 to 90 gives the same 90 per
    // second.
    EXPECT_NEAR(e.Rotation().Pending().direction_speed, 90.0f, 0.05f);
    EXPECT_NEAR(e.Rotation().Pending().roll_speed, 90.0f, 0.01f);
}

TEST(ListenerRotation, SpeedsDecayToZeroWithinTheDecayTime) {
    RotationRig rig;
    WendEngine& e = *rig.engine;
    rig.engine->SetRotation(0, 0, 0);
    rig.clock.AdvanceMs(100);
    // This tick sets the time of the last decay pass, so the first tick after the turn decays
    // exactly 30 ms.
    rig.engine->Tick();
    rig.engine->SetRotation(90, 0, 0);
    ASSERT_FLOAT_EQ(e.Rotation().Pending().direction_speed, 675.0f);
    // 2500 degrees per second per second: 675 lasts 0.27 s of ticks.
    int ticks = 0;
    while (e.Rotation().Pending().direction_speed > 0.0f && ticks < 100) {
        rig.clock.AdvanceMs(30);
        rig.engine->Tick();
        ++ticks;
        if (ticks == 1) {
            // One 30 ms tick at 2500 per second per second removes 75. 675 divided by 75 gives the
            // nine ticks expected below.
            EXPECT_NEAR(e.Rotation().Pending().direction_speed, 675.0f - 75.0f, 0.01f);
        }
    }
    EXPECT_EQ(ticks, 9);
    // The active copy follows at the next tick.
    EXPECT_GT(e.Rotation().Active().direction_speed, 0.0f);
    rig.clock.AdvanceMs(30);
    rig.engine->Tick();
    EXPECT_EQ(e.Rotation().Active().direction_speed, 0.0f);
    EXPECT_EQ(e.Rotation().Active().yaw, 90);
}

TEST(ListenerRotation, DecayIsExactAcrossTheClockWrap) {
    RotationRig rig;
    WendEngine& e = *rig.engine;
    rig.clock.SetTickMs(0xFFFFFFFFu - 50);
    // This tick places the last decay pass 50 ms before the wrap.
    rig.engine->Tick();
    rig.engine->SetRotation(0, 0, 0);
    rig.clock.AdvanceMs(100);  // wraps past 2^32
    rig.engine->SetRotation(90, 0, 0);
    EXPECT_FLOAT_EQ(e.Rotation().Pending().direction_speed, 675.0f);
    rig.clock.AdvanceMs(30);
    rig.engine->Tick();
    // The tick comes 130 ms after the pass before the wrap, so the decay is 2500 times 0.13, or
    // 325, leaving 350.
    EXPECT_NEAR(e.Rotation().Pending().direction_speed, 675.0f - 2500.0f * 0.13f, 0.01f);
}

}  // namespace
