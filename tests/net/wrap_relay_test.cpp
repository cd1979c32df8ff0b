// Two connections exchanging reliable messages both ways through a relay that loses, duplicates and delays
// datagrams (so they also overtake each other), on a clock stepped 10 ms at a time, each end maintained by its
// own Tick. The same traffic runs numbered from 0 and numbered so that both directions cross 65535 -> 0
// midway: every message arrives once and in order, and each message takes exactly as long in both runs, so
// the latency after the wrap is the latency before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/datagram.h"
#include "net/sequence_walk.h"
#include "tests/net/stepped_pair.h"

namespace {

using namespace ZELNet;
using zeltest::SteppedNetwork;
using zeltest::TestConnection;
using zeltest::Wire;

constexpr int kStepMs = 10;

struct Traffic {
    double drop = 0, duplicate = 0;
    int maxDelayMs = 0;   // each copy is delayed 0 to this many ms
    double sendChance = 0;  // per side and step, a message is queued
    int burst = 0;         // messages queued at once by each side before the run (a full send window)
    int messages = 0;      // each way, burst included
    unsigned seed = 1;
};

struct Outcome {
    bool complete = false;
    int steps = 0;
    // Per direction (A to B, B to A): the latency of every message in ms, in send order, and the sequence
    // number its first datagram carried.
    std::vector<int> latencyMs[2];
    std::vector<uint16_t> firstNumber[2];
    std::vector<size_t> datagramsUpTo[2];  // datagrams queued by this message and those before it
    bool reset = false;
    bool failed = false;  // a message arrived out of order or damaged
    bool acknowledgedInOrder = true;  // the runs each sender reported follow on from each other
};

// The message's index in its first 4 bytes, then filler; 1 in 8 is long enough to travel in fragments.
std::string MakeMessage(std::mt19937& rng, uint32_t index) {
    const size_t size = rng() % 8 == 0 ? 801 + rng() % 1600 : 4 + rng() % 200;
    std::string m(size, '\0');
    std::memcpy(m.data(), &index, 4);
    for (size_t i = 4; i < size; ++i) m[i] = static_cast<char>(rng());
    return m;
}

struct Delayed {
    int64_t dueMs;
    uint64_t order;
    Wire wire;
};

Outcome RunTraffic(const Traffic& t, uint16_t firstNumber) {
    Outcome out;
    SteppedNetwork n(t.seed);
    n.Connect();
    if (!n.a.Peer(n.b.Address()) || !n.b.Peer(n.a.Address())) {
        out.failed = true;
        return out;
    }
    n.StartNumberingAt(firstNumber);
    const uint8_t counters[2] = {n.PeerOfA().conn_count, n.PeerOfB().conn_count};

    // Everything either end sends is taken by the relay.
    n.network.hold = [](const Wire&) { return true; };
    std::mt19937 relayRng(t.seed);
    std::mt19937 trafficRng(t.seed * 31 + 7);
    std::vector<Delayed> relay;
    uint64_t order = 0;
    int64_t nowMs = 0;

    TestConnection* ends[2] = {&n.a, &n.b};
    std::vector<std::string> messages[2];
    std::vector<int64_t> sentAt[2];
    size_t received[2] = {0, 0};
    for (int d = 0; d < 2; ++d) {
        out.latencyMs[d].assign(t.messages, -1);
        for (int i = 0; i < t.messages; ++i) messages[d].push_back(MakeMessage(trafficRng, i));
    }
    auto send = [&](int d) {
        const size_t i = sentAt[d].size();
        if (i == messages[d].size()) return;
        const std::string& m = messages[d][i];
        out.firstNumber[d].push_back(ends[d]->Peer(ends[1 - d]->Address())->send_seq);
        out.datagramsUpTo[d].push_back((i ? out.datagramsUpTo[d][i - 1] : 0) + PlanChunks(m.size()).size());
        EXPECT_TRUE(ends[d]->SendReliable(m.data(), static_cast<uint32_t>(m.size()), ends[1 - d]->Address()));
        sentAt[d].push_back(nowMs);
    };
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < t.burst; ++i) send(d);

    std::uniform_real_distribution<double> chance(0, 1);
    const int maxSteps = 200000;
    for (out.steps = 0; out.steps < maxSteps; ++out.steps) {
        // What the ends sent in the last step enters the relay.
        for (Wire& w : n.network.held) {
            if (chance(relayRng) < t.drop) continue;
            const int copies = chance(relayRng) < t.duplicate ? 2 : 1;
            for (int c = 0; c < copies; ++c) {
                const int delay = t.maxDelayMs ? static_cast<int>(relayRng() % (t.maxDelayMs + 1)) : 0;
                relay.push_back({nowMs + delay, order++, w});
            }
        }
        n.network.held.clear();

        n.clock.AdvanceMs(kStepMs);
        nowMs += kStepMs;
        std::stable_sort(relay.begin(), relay.end(), [](const Delayed& x, const Delayed& y) {
            return x.dueMs != y.dueMs ? x.dueMs < y.dueMs : x.order < y.order;
        });
        size_t due = 0;
        while (due < relay.size() && relay[due].dueMs <= nowMs) n.network.Inject(relay[due++].wire);
        relay.erase(relay.begin(), relay.begin() + static_cast<std::ptrdiff_t>(due));
        n.network.DeliverInFlight();

        for (int d = 0; d < 2; ++d)
            if (chance(trafficRng) < t.sendChance) send(d);
        n.a.Tick();
        n.b.Tick();

        bool done = true;
        for (int d = 0; d < 2; ++d) {
            for (MessageRecord& r : ends[1 - d]->TakeReceived()) {
                // Once and in order: the next message of this direction, whole.
                const size_t i = received[d]++;
                if (i >= sentAt[d].size() || r.payload != messages[d][i]) {
                    ADD_FAILURE() << "direction " << d << ": message " << i << " out of order or damaged";
                    out.failed = true;
                    return out;
                }
                out.latencyMs[d][i] = static_cast<int>(nowMs - sentAt[d][i]);
            }
            // Until everything has arrived and the sender has heard so.
            done = done && received[d] == messages[d].size() && ends[d]->Peer(ends[1 - d]->Address())->sending.empty();
        }
        if (done) break;
    }
    out.complete = received[0] == messages[0].size() && received[1] == messages[1].size();
    for (int d = 0; d < 2; ++d) {
        uint16_t next = firstNumber;
        for (const CompactSet& run : ends[d]->acked) {
            out.acknowledgedInOrder = out.acknowledgedInOrder && RunFrom(run, next) == run;
            next = static_cast<uint16_t>(next + run.Count());
        }
        out.acknowledgedInOrder = out.acknowledgedInOrder && next == ends[d]->Peer(ends[1 - d]->Address())->send_seq;
    }
    // Neither end was ever reset: same counters, both still connected.
    out.reset = !n.PeerOfA().connected || !n.PeerOfB().connected || n.PeerOfA().conn_count != counters[0] ||
                n.PeerOfB().conn_count != counters[1];
    return out;
}

int Percentile(std::vector<int> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * (values.size() - 1))];
}

struct Bounds {
    int medianMs, p99Ms, maxMs;
};

void ExpectWithin(const std::vector<int>& latencies, const Bounds& b) {
    EXPECT_LE(Percentile(latencies, 0.5), b.medianMs);
    EXPECT_LE(Percentile(latencies, 0.99), b.p99Ms);
    EXPECT_LE(Percentile(latencies, 1.0), b.maxMs);
}

std::string Summary(const std::vector<int>& latencies) {
    return "median " + std::to_string(Percentile(latencies, 0.5)) + " ms, p99 " +
           std::to_string(Percentile(latencies, 0.99)) + " ms, max " + std::to_string(Percentile(latencies, 1.0)) +
           " ms";
}

// Runs the traffic numbered from 0 and from `nearTheWrap`; both complete without a reset, and every message
// takes exactly as long in both. Gives the run across the wrap.
Outcome RunBothWays(const Traffic& t, uint16_t nearTheWrap) {
    const Outcome plain = RunTraffic(t, 0);
    Outcome wrapped = RunTraffic(t, nearTheWrap);
    EXPECT_FALSE(plain.failed);
    EXPECT_FALSE(wrapped.failed);
    EXPECT_TRUE(plain.complete);
    EXPECT_TRUE(wrapped.complete);
    EXPECT_FALSE(plain.reset);
    EXPECT_FALSE(wrapped.reset);
    EXPECT_EQ(wrapped.steps, plain.steps);
    EXPECT_TRUE(plain.acknowledgedInOrder);
    EXPECT_TRUE(wrapped.acknowledgedInOrder);
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(wrapped.latencyMs[d], plain.latencyMs[d]) << (d == 0 ? "A to B" : "B to A");
        // Both directions did cross the wrap.
        EXPECT_GT(wrapped.firstNumber[d].front(), wrapped.firstNumber[d].back());
    }
    return wrapped;
}

// Messages queued and sent at a steady rate; the latencies of those numbered before the wrap and of those
// numbered after it stay within the same bounds.
TEST(WrapRelay, SteadyTrafficIsAsFastAfterTheWrapAsBefore) {
    struct Case {
        const char* name;
        Traffic traffic;
        uint16_t nearTheWrap;
        Bounds bounds;
    };
    const Case cases[] = {
        // 20% loss, 10% duplication, 0-50 ms delays; about 36 datagrams a second each way, 2000 messages.
        {"lossy", {0.20, 0.10, 50, 0.30, 0, 2000, 1}, 65536 - 1200, {750, 3000, 4000}},
        // The same network with about 110 datagrams a second each way (the budget is 150), 4000 messages.
        {"lossy, busy", {0.20, 0.10, 50, 0.90, 0, 4000, 2}, 65536 - 2400, {2000, 4000, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = RunBothWays(c.traffic, c.nearTheWrap);
        if (testing::Test::HasFailure()) return;
        for (int d = 0; d < 2; ++d) {
            SCOPED_TRACE(d == 0 ? "A to B" : "B to A");
            std::vector<int> before, after;
            for (size_t i = 0; i < run.latencyMs[d].size(); ++i)
                (run.firstNumber[d][i] >= c.nearTheWrap ? before : after).push_back(run.latencyMs[d][i]);
            ASSERT_GE(before.size(), 500u);
            ASSERT_GE(after.size(), 500u);
            ExpectWithin(before, c.bounds);
            ExpectWithin(after, c.bounds);
            std::printf("[ %s, %s ] before the wrap: %s; after: %s\n", c.name, d == 0 ? "A to B" : "B to A",
                        Summary(before).c_str(), Summary(after).c_str());
        }
    }
}

// Each side queues a full window at once, numbered to cross the wrap after a few hundred datagrams: the
// window drains oldest first, at the full budget of 15 datagrams per 100 ms.
TEST(WrapRelay, QueuedWindowDrainsOldestFirstAcrossTheWrap) {
    // A clean network: a message arrives within the passes its datagrams and those queued before it need,
    // plus one.
    {
        SCOPED_TRACE("clean");
        const Outcome run = RunBothWays({0, 0, 0, 0, 1500, 1500, 3}, 65536 - 400);
        if (testing::Test::HasFailure()) return;
        for (int d = 0; d < 2; ++d) {
            for (size_t i = 0; i < run.latencyMs[d].size(); ++i) {
                const int passes = static_cast<int>((run.datagramsUpTo[d][i] + 14) / 15);
                ASSERT_LE(run.latencyMs[d][i], (passes + 1) * 100) << "message " << i;
            }
            std::printf("[ clean window of %zu datagrams ] %s\n", run.datagramsUpTo[d].back(),
                        Summary(run.latencyMs[d]).c_str());
        }
    }
    // 10% loss, 5% duplication, 0-30 ms delays: the window drains within 1.5 times the clean time.
    {
        SCOPED_TRACE("lossy");
        const Outcome run = RunBothWays({0.10, 0.05, 30, 0, 1000, 1000, 4}, 65536 - 400);
        if (testing::Test::HasFailure()) return;
        for (int d = 0; d < 2; ++d) {
            const int cleanMs = static_cast<int>((run.datagramsUpTo[d].back() + 14) / 15) * 100;
            EXPECT_LE(Percentile(run.latencyMs[d], 1.0), cleanMs * 3 / 2);
            std::printf("[ lossy window of %zu datagrams ] %s\n", run.datagramsUpTo[d].back(),
                        Summary(run.latencyMs[d]).c_str());
        }
    }
}

}  // namespace
