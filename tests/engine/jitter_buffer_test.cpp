// The sequence check's verdicts and the depth policy, on the part alone with arrival times given in ms.
#include "engine/jitter_buffer.h"

#include "foundation/logger.h"
#include "tests/foundation/log_capture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Verdict = JitterBuffer::SeqVerdict;

// The logger sends DEBUG lines and above to `log`, and the jitter buffer writes through it. `now`
// starts at 100000 ms and `seq` at 1; Arrive advances both.
struct JitterFixture {
    zeltest::LogCapture log;
    Logger logger{DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &log, true};
    JitterBuffer jitter{&logger};
    uint32_t now = 100000;
    uint32_t seq = 1;

    // A stream whose last number is `last`, out of silence.
    void StreamAt(uint16_t last) {
        // The buffer starts in silence, so this first check accepts `last` whatever it is and
        // records it. Leaving silence then makes the next check judge the number.
        jitter.CheckSequence(last, true);
        jitter.SetInSilence(false);
    }
    // The next packet, gapMs after the one before.
    void Arrive(uint32_t gapMs, bool lane = true) {
        // Without a lane (lane false), the measure still counts but the depth is frozen.
        now += gapMs;
        jitter.Measure(seq++, now, lane);
    }
};

TEST(JitterBufferPart, SequenceVerdicts) {
    struct Case {
        const char* name;
        uint16_t last, seq;
        uint32_t depth;
        Verdict::Kind kind;
        int32_t gap;
        uint16_t lastAfter;
    };
    // Each gap is seq − last − 1, computed without wrapping: for example 103 − 100 − 1 = 2, and 0
    // − 65535 − 1 = −65536. A forward gap up to the depth is missing and beyond it is a new
    // stream; gaps from −1 to −20 are late, and −21 is a new stream.
    const Case cases[] = {
        {"next", 100, 101, 2, Verdict::kAccept, 0, 101},
        {"last+3 misses two", 100, 103, 2, Verdict::kMissing, 2, 103},
        {"last+4 is a new stream at depth 2", 100, 104, 2, Verdict::kNewStream, 3, 104},
        {"last+4 misses three at depth 3", 100, 104, 3, Verdict::kMissing, 3, 104},
        {"last-5 is late and keeps the last", 100, 95, 2, Verdict::kLate, -6, 100},
        {"last-19 is still late", 100, 81, 2, Verdict::kLate, -20, 100},
        {"last-20 is a new stream", 100, 80, 2, Verdict::kNewStream, -21, 80},
        {"the same number is late", 100, 100, 2, Verdict::kLate, -1, 100},
        {"the wrap is a new stream", 65535, 0, 2, Verdict::kNewStream, -65536, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JitterFixture f;
        f.jitter.SetDepth(c.depth);
        f.StreamAt(c.last);
        const Verdict v = f.jitter.CheckSequence(c.seq, true);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.gap, c.gap);
        EXPECT_EQ(v.last, c.last);
        EXPECT_EQ(v.window, 20);
        EXPECT_EQ(v.depth, c.depth);
        // A late packet keeps the last number; every other verdict moves it to the new one.
        EXPECT_EQ(f.jitter.LastSeq(), c.lastAfter);
    }
}

TEST(JitterBufferPart, SilenceOrNoLaneAcceptsAnyNumber) {
    JitterFixture f;
    EXPECT_TRUE(f.jitter.InSilence()) << "a new stream starts in silence";
    EXPECT_EQ(f.jitter.CheckSequence(5000, true).kind, Verdict::kAccept);
    EXPECT_EQ(f.jitter.LastSeq(), 5000);
    f.jitter.SetInSilence(false);
    EXPECT_EQ(f.jitter.CheckSequence(7, false).kind, Verdict::kAccept) << "nowhere to play";
    EXPECT_EQ(f.jitter.LastSeq(), 7);
}

TEST(JitterBufferPart, TwoLatePacketsRaiseTheDepthByOneAndCalmRunsLowerIt) {
    JitterFixture f;
    ASSERT_EQ(f.jitter.Depth(), kMinJitterDepth);
    f.Arrive(0);  // number 1 measures against one packet period
    f.Arrive(160);
    EXPECT_EQ(f.jitter.Depth(), 2u) << "one late packet";
    f.Arrive(160);
    EXPECT_EQ(f.jitter.Depth(), 3u);
    EXPECT_EQ(f.log.Count("going up"), 1u);
    // 640 packets under the lower depth's 90 ms bring it back down, not one fewer.
    for (int i = 0; i < 639; ++i) f.Arrive(60 + 89);
    EXPECT_EQ(f.jitter.Depth(), 3u);
    f.Arrive(60);
    EXPECT_EQ(f.jitter.Depth(), 2u);
    EXPECT_EQ(f.log.Count("going down"), 1u);
    // The run counts from the last excess: a late packet in between starts it again.
    f.jitter.SetDepth(3);
    for (int i = 0; i < 600; ++i) f.Arrive(60);
    // A 151 ms excess is over depth 3's 150 ms limit. This single excess does not raise the depth,
    // but it restarts the calm run, so 640 more packets are needed.
    f.Arrive(60 + 151);
    for (int i = 0; i < 639; ++i) f.Arrive(60);
    EXPECT_EQ(f.jitter.Depth(), 3u);
    f.Arrive(60);
    EXPECT_EQ(f.jitter.Depth(), 2u);
}

TEST(JitterBufferPart, TheDepthStaysWithinItsLimits) {
    JitterFixture f;
    f.Arrive(0);
    // Every one of these arrivals is far over every limit, so the depth climbs to kMaxJitterDepth
    // and the attempts beyond it are logged.
    for (int i = 0; i < 40; ++i) f.Arrive(60 + 500);
    EXPECT_EQ(f.jitter.Depth(), kMaxJitterDepth);
    EXPECT_GE(f.log.Count("cannot increase jitter buffer above 8 packets"), 1u);
    // DownRunPackets is at most 1280 for any depth, so fewer than 8 × 1280 calm packets bring the
    // depth from the maximum down to the minimum.
    for (int i = 0; i < 20000; ++i) f.Arrive(60);
    EXPECT_EQ(f.jitter.Depth(), kMinJitterDepth);
}

TEST(JitterBufferPart, OutOfSequenceRestartsTheMeasureAndNoLaneFreezesTheDepth) {
    JitterFixture f;
    f.seq = 50;
    // Number 50 does not follow the measure's last number, so the measure restarts at this arrival
    // and this number.
    f.Arrive(500);
    EXPECT_EQ(f.log.Count("Out of sequence packet, restart jitter calculation"), 1u);
    EXPECT_EQ(f.jitter.Measurement().last_arrival_ms, f.now);
    EXPECT_EQ(f.jitter.Measurement().last_seq, 50u);
    // Without a lane the counters run but the depth stays.
    for (int i = 0; i < 10; ++i) f.Arrive(300, false);
    EXPECT_EQ(f.jitter.Depth(), 2u);
    // With no lane, ten excesses leave bad_count at 0 because it resets on every second excess;
    // the eleventh makes it 1.
    EXPECT_EQ(f.jitter.Measurement().bad_count, 0u) << "reset at every second excess";
    f.Arrive(300, false);
    EXPECT_EQ(f.jitter.Measurement().bad_count, 1u);
}

TEST(JitterBufferPart, TablesByDepth) {
    const uint32_t maxMs[] = {0, 0, 90, 150, 210, 270, 310, 390, 450};
    const uint32_t run[] = {0xFFFFFFFFu, 640, 640, 640, 1280, 1280, 1280, 1280, 1280};
    for (uint32_t d = 0; d <= kMaxJitterDepth; ++d) {
        EXPECT_EQ(JitterBuffer::MaxJitterMs(d), maxMs[d]) << d;
        EXPECT_EQ(JitterBuffer::DownRunPackets(d), run[d]) << d;
    }
    // Depths above kMaxJitterDepth read depth 8's values.
    EXPECT_EQ(JitterBuffer::MaxJitterMs(40), 450u);
    EXPECT_EQ(JitterBuffer::DownRunPackets(40), 1280u);
}

}  // namespace
