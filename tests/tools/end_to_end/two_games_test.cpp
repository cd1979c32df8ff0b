// Two games, each a zel-demo process on libzel.so, join one room through the loopback peers and talk from
// speech files; each must hear the other.

#include "tests/support/external_tool.h"
#include "tools/e2e/party.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Envelope correlation of what one game heard with what the other said. Its own speech, which it must not
// hear, stays below it by a margin: that is how well two unrelated sentences can happen to line up.
constexpr double kMinCorrelation = 0.4;
constexpr double kMinMarginOverOwnSpeech = 0.1;

TEST(EndToEnd, TwoGamesInOneRoomHearEachOther) {
    ASSERT_TRUE(zeltest::HaveProgram("espeak-ng"));
    ASSERT_TRUE(zeltest::HaveProgram("sox"));
    zeltest::TempDir dir;
    ASSERT_TRUE(zele2e::MakeSpeechAu("This is Ann. I am talking to Bob through the loopback audio server, one two three.",
                                     dir.file("ann.au")));
    ASSERT_TRUE(zele2e::MakeSpeechAu("Bob here. Seven, eight, nine. I can hear you, Ann, and you can hear me.",
                                     dir.file("bob.au")));

    // The games start one after the other; with the echo on, the first would hear itself until the second joins.
    zelpeers::AudioServerPeer::Options audio;
    audio.echo_lone_player = false;
    zelpeers::LoopbackPeers peers(zelpeers::LoopbackPeers::Ports{}, zelpeers::PeerLog{}, audio);
    zele2e::PartyOptions options;
    options.demo = ZEL_DEMO_PATH;
    options.dir = dir.file("party");
    options.seconds = 12;
    options.players = {{1, dir.file("ann.au")}, {2, dir.file("bob.au")}};
    const auto results = zele2e::RunParty(peers, options);
    ASSERT_EQ(results.size(), 2u);

    for (const auto& r : results) {
        SCOPED_TRACE("player " + std::to_string(r.spec.id));
        // The process ends cleanly: every step succeeded, and under the sanitizers nothing was reported.
        EXPECT_EQ(r.exit_status, 0) << r.log;
        EXPECT_EQ(r.report.count("connected") ? r.report.at("connected") : "", "1");
        EXPECT_EQ(r.report.count("failures") ? r.report.at("failures") : "", "0");
        const uint64_t other = r.spec.id == 1 ? 2 : 1;
        // Talking flags name the other player (by its game id) and never the player itself.
        EXPECT_TRUE(r.talkers.count(other)) << r.log;
        EXPECT_FALSE(r.talkers.count(r.spec.id));
        EXPECT_FALSE(r.talkers.count(zelpeers::AudioServerPeer::EchoTalkerId(r.spec.id)));
    }
    for (int listener = 0; listener < 2; ++listener) {
        const auto& l = results[static_cast<size_t>(listener)];
        const auto& s = results[static_cast<size_t>(1 - listener)];
        zele2e::Hearing other, own;
        ASSERT_NO_THROW(other = zele2e::Hear(l, s)) << l.log;
        ASSERT_NO_THROW(own = zele2e::Hear(l, l));
        std::printf("player %llu hears player %llu: envelope correlation %.3f (its own speech: %.3f), mouth-to-ear "
                    "%.0f ms\n",
                    static_cast<unsigned long long>(l.spec.id), static_cast<unsigned long long>(s.spec.id),
                    other.correlation, own.correlation, other.mouth_to_ear_ms);
        EXPECT_GT(other.correlation, kMinCorrelation);
        EXPECT_GT(other.correlation, own.correlation + kMinMarginOverOwnSpeech);
        ::testing::Test::RecordProperty("mouth_to_ear_ms_" + std::to_string(l.spec.id),
                                        std::to_string(static_cast<int>(other.mouth_to_ear_ms)));
    }
    // Both left the room; the peers saw two joins and two leaves.
    const auto counts = peers.Directory().Counts();
    EXPECT_EQ(counts.joins, 2u);
    EXPECT_EQ(counts.leaves, 2u);
    EXPECT_TRUE(peers.Directory().Players().empty());
}

}  // namespace
