// Talker levels, talking flags and resynchronisation on the part alone, decay passes given in seconds.
#include "engine/talker_table.h"

#include "foundation/resource_lock.h"
#include "platform/clock.h"
#include "tests/engine/talker_records.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The table shares the fixture's audio settings and statistics lock.
struct TalkersFixture {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    AudioConfig config = DefaultAudioConfig();
    ResourceLockImpl statsLock;
    TalkerTable table{config, statsLock};

    TalkersFixture() { clock.SetUnixTime(2000000); }
    // Turns the table's parallel id and level vectors into a map keyed by player id.
    std::map<uint64_t, uint8_t> Flags() {
        std::vector<uint64_t> ids;
        std::vector<uint8_t> levels;
        table.Flags(ids, levels);
        std::map<uint64_t, uint8_t> out;
        for (size_t i = 0; i < ids.size(); ++i) out[ids[i]] = levels[i];
        return out;
    }
};

TEST(TalkerTablePart, ThePassTakesTheHighestLevelHeardAndLevelsFall) {
    TalkersFixture f;
    // A short id assigned in a packet resolves in the same packet.
    EXPECT_FALSE(f.table.Step(1, {TalkerSaid(0x03, 90)}, {TalkerNamed(0x03, 3003, 40)}, false));
    // Of the levels heard for 0x03 in one packet, the highest, 200, is kept.
    EXPECT_FALSE(f.table.Step(1, {TalkerSaid(0x03, 60), TalkerSaid(0x03, 200)}, {}, false));
    EXPECT_TRUE(f.Flags().empty()) << "heard, not yet passed";
    // The first pass publishes the highest level heard, 200, without taking anything off it.
    f.table.Decay(0.03f);
    EXPECT_EQ(f.Flags(), (std::map<uint64_t, uint8_t>{{3003, 200}}));
    // 1024 per second: 200 - 30.72 after 30 ms, then gone once at or below zero.
    f.table.Decay(0.03f);
    // 200 minus 30.72 leaves 169.28, cut to 169.
    EXPECT_EQ(f.Flags()[3003], 169);
    f.table.Step(1, {TalkerSaid(0x03, 10)}, {}, false);
    f.table.Decay(0.03f);
    EXPECT_EQ(f.Flags()[3003], 10) << "a fresh level replaces a decayed higher one";
    // 10/1024 s takes exactly 10 off, which reaches zero and removes the talker.
    f.table.Decay(10.0f / 1024.0f);
    EXPECT_TRUE(f.Flags().empty());
}

TEST(TalkerTablePart, UnresolvedTalkersMarkTheDictionaryAndSuspendedLookupsStillCountChanges) {
    TalkersFixture f;
    f.table.Step(1, {}, {TalkerNamed(0x02, 2002, 50)}, false);
    // Neither 0x05 nor 0x82 has been named, so the dictionary is marked out of step while 2002
    // still shows.
    f.table.Step(1, {TalkerSaid(0x05, 90), TalkerSaid(0x82, 90)}, {}, false);
    EXPECT_TRUE(f.table.Dictionary().out_of_step());
    f.table.Decay(0.03f);
    EXPECT_EQ(f.Flags(), (std::map<uint64_t, uint8_t>{{2002, 50}}));

    TalkersFixture g;
    g.table.Step(1, {}, {TalkerNamed(0x01, 1001, 20)}, false);
    // A version far ahead suspends lookups.
    g.table.Step(5, {TalkerSaid(0x01, 99)}, {TalkerNamed(0x04, 4004, 70)}, false);
    ASSERT_TRUE(g.table.Dictionary().lookups_suspended());
    g.table.Decay(0.03f);
    // 1001 keeps level 20 from its earlier naming.
    EXPECT_EQ(g.Flags(), (std::map<uint64_t, uint8_t>{{1001, 20}, {4004, 70}})) << "the change names a talker";
}

TEST(TalkerTablePart, ResynchronisationsArmHoldAndExpire) {
    TalkersFixture f;
    const int64_t t0 = f.clock.WallSeconds();
    EXPECT_FALSE(f.table.Step(0, {}, {}, false)) << "flags not wanted: a missing section changes nothing";
    EXPECT_FALSE(f.table.ResyncArmed());
    // Reading the flags asks for them; TakeFlagsRequest then reports that request once.
    f.Flags();
    ASSERT_TRUE(f.table.TakeFlagsRequest());
    EXPECT_FALSE(f.table.TakeFlagsRequest()) << "once";
    EXPECT_FALSE(f.table.Step(0, {}, {}, true)) << "an empty section with its flag is a section";
    // Once flags are wanted, a missing section arms a resynchronisation 5 s ahead.
    EXPECT_TRUE(f.table.Step(0, {}, {}, false));
    EXPECT_EQ(f.table.ResyncDeadline(), t0 + 5);
    f.clock.AdvanceMs(2000);
    EXPECT_TRUE(f.table.Step(0, {}, {}, false)) << "a missing section pushes the deadline out";
    EXPECT_EQ(f.table.ResyncDeadline(), t0 + 7);
    EXPECT_FALSE(f.table.ArmResyncIfOutOfStep()) << "in step";

    // Expiring at t0 + 6 keeps it; at t0 + 7 it ends and the deadline goes back to 0.
    f.table.ExpireResync(t0 + 6);
    EXPECT_TRUE(f.table.ResyncArmed());
    f.table.ExpireResync(t0 + 7);
    EXPECT_FALSE(f.table.ResyncArmed());
    EXPECT_EQ(f.table.ResyncDeadline(), 0);

    // Out of step: armed once until it expires; a clock gone back further than twice the hold expires it.
    f.table.Step(1, {TalkerSaid(0x09, 1)}, {}, false);
    ASSERT_TRUE(f.table.Dictionary().out_of_step());
    // Out of step arms a resynchronisation, but a second call while armed does nothing.
    EXPECT_TRUE(f.table.ArmResyncIfOutOfStep());
    EXPECT_FALSE(f.table.ArmResyncIfOutOfStep());
    const int64_t deadline = f.table.ResyncDeadline();
    // With a 5 s hold, a deadline exactly 10 s ahead is kept, while 11 s ahead means the clock
    // went back and expires it.
    f.table.ExpireResync(deadline - 10);
    EXPECT_TRUE(f.table.ResyncArmed()) << "exactly twice the hold ahead";
    f.table.ExpireResync(deadline - 11);
    EXPECT_FALSE(f.table.ResyncArmed());
}

TEST(TalkerTablePart, FlagsCutLevelsToAByteInPlayerOrder) {
    TalkersFixture f;
    EXPECT_FALSE(f.table.TakeFlagsRequest()) << "not asked yet";
    // 300 does not fit in a byte: 300 & 0xFF is 44, and 40.9 is cut to 40.
    f.table.SetLevel(0x2222, 300.0f);
    f.table.SetLevel(0x1111, 40.9f);
    std::vector<uint64_t> ids{7};
    std::vector<uint8_t> levels{7};
    // Flags replaces the vectors' earlier contents and orders the entries by player id.
    f.table.Flags(ids, levels);
    EXPECT_EQ(ids, (std::vector<uint64_t>{0x1111, 0x2222}));
    EXPECT_EQ(levels, (std::vector<uint8_t>{40, 300 & 0xFF}));
    // Asking for flags does not turn them on until the tick takes the request.
    EXPECT_FALSE(f.table.FlagsWanted()) << "until the tick takes the request";
    EXPECT_TRUE(f.table.TakeFlagsRequest());
    EXPECT_TRUE(f.table.FlagsWanted());
}

}  // namespace
