#include "tests/engine/engine_rig.h"

#include "tests/engine/talker_records.h"

#include <gtest/gtest.h>

namespace {

struct TalkerRig : EngineRig {
    TalkerRig() {
        clock.SetTickMs(50000);
        engine->SetID(1, 0);
        engine->Lanes().AddInput(1, nullptr);
        engine->SetAlwaysSend(true);
        EXPECT_EQ(engine->Start(), ENGINE_OK);
        engine->Tick();
    }
    std::map<uint64_t, uint8_t> Flags() {
        std::vector<uint64_t> ids;
        std::vector<uint8_t> levels;
        engine->GetTalkingFlags(ids, levels);
        std::map<uint64_t, uint8_t> out;
        for (size_t i = 0; i < ids.size(); ++i) out[ids[i]] = levels[i];
        return out;
    }
};

TEST(Talkers, AskingForFlagsTurnsOnTheFlagWordInSentPackets) {
    TalkerRig rig;
    EXPECT_TRUE(rig.Flags().empty());
    rig.Frame(1, 0.5f, true);
    rig.Tick();
    auto got = rig.peer.TakeTypes({0x00, 0x38});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(got[0][1]), 0x38);
    EXPECT_TRUE(rig.engine->Talkers().FlagsWanted());
    // The request arms three packets, silence included.
    rig.Frame(1, 0.5f, false);
    rig.Frame(1, 0.5f, false);
    rig.Frame(1, 0.5f, false);
    rig.Tick();
    EXPECT_EQ(rig.peer.TakeTypes({0x39}).size(), 2u);
}

TEST(Talkers, LevelsTakeTheHighestHeardAndDecay) {
    TalkerRig rig;
    rig.engine->talker_step(1, {}, {TalkerNamed(0x01, 1001, 100)}, false);
    rig.engine->talker_step(1, {TalkerSaid(0x01, 180)}, {}, false);
    rig.clock.AdvanceMs(30);
    rig.engine->Tick();
    EXPECT_EQ(rig.Flags(), (std::map<uint64_t, uint8_t>{{1001, 180}}));
    // 1024 level units per second: 180 - 30.72 after one 30 ms tick.
    rig.clock.AdvanceMs(30);
    rig.engine->Tick();
    EXPECT_EQ(rig.Flags()[1001], 149);
    // A fresh level replaces a decayed one, even a lower one.
    rig.engine->talker_step(1, {TalkerSaid(0x01, 120)}, {}, false);
    rig.clock.AdvanceMs(30);
    rig.engine->Tick();
    EXPECT_EQ(rig.Flags()[1001], 120);
    for (int i = 0; i < 5; ++i) {
        rig.clock.AdvanceMs(30);
        rig.engine->Tick();
    }
    EXPECT_TRUE(rig.Flags().empty());
}

TEST(Talkers, UnknownShortIdsAreNotReportedAndArmAResync) {
    TalkerRig rig;
    WendEngine& e = *rig.engine;
    rig.engine->talker_step(1, {}, {TalkerNamed(0x02, 2002, 50)}, false);
    // Index 5 has no entry; index 2 with the other generation bit is stale.
    rig.engine->talker_step(1, {TalkerSaid(0x05, 90), TalkerSaid(0x82, 90)}, {}, false);
    EXPECT_TRUE(e.Talkers().Dictionary().out_of_step());
    rig.clock.AdvanceMs(30);
    rig.engine->Tick();
    EXPECT_EQ(rig.Flags(), (std::map<uint64_t, uint8_t>{{2002, 50}}));
    EXPECT_TRUE(e.Talkers().ResyncArmed());
    EXPECT_EQ(e.Talkers().ResyncDeadline(), rig.clock.WallSeconds() + 5);
    EXPECT_EQ(e.Sender().NoAudioCountdown(), 3);
    // It expires after resync_hold seconds, and re-arms while the copy stays out of step.
    rig.clock.AdvanceMs(5000);
    rig.engine->Tick();
    EXPECT_TRUE(e.Talkers().ResyncArmed());
    EXPECT_EQ(e.Talkers().ResyncDeadline(), rig.clock.WallSeconds() + 5);
}

TEST(Talkers, MissingSectionsArmAResyncOnlyWhileFlagsAreWanted) {
    TalkerRig rig;
    WendEngine& e = *rig.engine;
    rig.engine->talker_step(0, {}, {}, false);
    EXPECT_FALSE(e.Talkers().ResyncArmed());
    rig.Flags();
    rig.clock.AdvanceMs(30);
    rig.engine->Tick();
    rig.engine->talker_step(0, {}, {}, false);
    EXPECT_TRUE(e.Talkers().ResyncArmed());
    const int64_t deadline = e.Talkers().ResyncDeadline();
    // An empty section with the flag set is a section: it does not push the deadline.
    rig.clock.AdvanceMs(2000);
    rig.engine->talker_step(0, {}, {}, true);
    EXPECT_EQ(e.Talkers().ResyncDeadline(), deadline);
    rig.engine->talker_step(0, {}, {}, false);
    EXPECT_EQ(e.Talkers().ResyncDeadline(), deadline + 2);
    // The clock going back by more than twice the hold expires it.
    rig.clock.AdvanceMs(-20000);
    rig.engine->Tick();
    EXPECT_FALSE(e.Talkers().ResyncArmed());
}

}  // namespace
