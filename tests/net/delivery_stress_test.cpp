// Thousands of reliable messages both ways over a network that loses, duplicates and reorders datagrams,
// with late duplicates injected long after, across the wrap of the sequence numbers: every message arrives
// once and in order, and neither end is ever reset.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/datagram.h"
#include "net/sequence_number.h"
#include "tests/net/stepped_pair.h"

namespace {

using namespace ZELNet;
using zeltest::SteppedNetwork;
using zeltest::TestConnection;
using zeltest::Wire;

// One run's settings: the three fault probabilities go straight onto the network, firstNumber is
// where numbering starts in both directions, and seed drives both the network and the message
// generator.
struct Case {
    double drop, duplicate, reorder;
    int messages;  // each way
    uint16_t firstNumber;
    unsigned seed;
};

std::string Describe(const Case& c) {
    return "drop " + std::to_string(c.drop) + ", duplicate " + std::to_string(c.duplicate) + ", reorder " +
           std::to_string(c.reorder) + ", seed " + std::to_string(c.seed);
}

// 0, 1, 800, 801, 2000 bytes and random sizes up to 3000, random contents.
std::vector<std::string> Messages(std::mt19937& rng, int count) {
    const size_t fixed[] = {0, 1, 800, 801, 2000};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        // Positions 0 to 4 of every six take the fixed sizes and position 5 takes a random size
        // from 0 to 3000. For example, i = 7 gives 7 % 6 = 1, a 1-byte message, and i = 11 gives a
        // random size.
        const size_t size = i % 6 < 5 ? fixed[i % 6] : rng() % 3001;
        std::string m(size, '\0');
        for (char& c : m) c = static_cast<char>(rng());
        out.push_back(std::move(m));
    }
    return out;
}

// queued counts how many of messages have been handed to SendReliable so far. received collects
// the payloads taken at the receiving end, in arrival order.
struct Direction {
    TestConnection* from;
    TestConnection* to;
    std::vector<std::string> messages;
    size_t queued = 0;
    std::vector<std::string> received;
};

void RunCase(const Case& c) {
    SCOPED_TRACE(Describe(c));
    SteppedNetwork n(c.seed);
    ASSERT_NO_FATAL_FAILURE(n.Connect());
    n.StartNumberingAt(c.firstNumber);
    // The counters are taken before any faults so the end of the run can show that no new
    // connection was made.
    const uint8_t counterA = n.PeerOfA().conn_count;
    const uint8_t counterB = n.PeerOfB().conn_count;
    n.network.faults.drop = c.drop;
    n.network.faults.duplicate = c.duplicate;
    n.network.faults.reorder = c.reorder;

    // A generator separate from the network's but derived from the same seed, so the messages and
    // the send schedule repeat for a given case.
    std::mt19937 rng(c.seed * 7919);
    Direction ways[2] = {{&n.a, &n.b, Messages(rng, c.messages), 0, {}}, {&n.b, &n.a, Messages(rng, c.messages), 0, {}}};
    std::vector<Wire> late;  // copies delivered again long after
    size_t lateInjected = 0;

    int step = 0;
    for (;; ++step) {
        // This bound turns a stall into a failure instead of an endless loop.
        ASSERT_LT(step, 20000) << "not everything arrived";
        for (Direction& d : ways) {
            // Each pass queues 0 to 8 messages per direction until that direction's list runs out.
            for (int k = static_cast<int>(rng() % 9); k > 0 && d.queued < d.messages.size(); --k) {
                const std::string& m = d.messages[d.queued++];
                ASSERT_TRUE(d.from->SendReliable(m.data(), static_cast<uint32_t>(m.size()), d.to->Address()));
            }
        }
        // On about half the passes, one random reliable-class datagram in flight is copied. The
        // copy is held back until the next pass whose number ends a block of 40, so it comes back
        // up to 40 passes late.
        if (!n.network.inFlight.empty() && rng() % 2 == 0) {
            const Wire& w = n.network.inFlight[rng() % n.network.inFlight.size()];
            if (IsReliableClass(w.Class())) late.push_back(w);
        }
        if (step % 40 == 39) {
            // The copies are moved out, so the list is cleared right after.
            for (Wire& w : late) n.network.Inject(std::move(w));
            lateInjected += late.size();
            late.clear();
        }
        n.Pass();
        bool done = true;
        for (Direction& d : ways) {
            for (MessageRecord& r : d.to->TakeReceived()) d.received.push_back(std::move(r.payload));
            // A direction is done only when every message is queued and the sender's queue for
            // that peer is empty. The loop ends only when both directions are done.
            done = done && d.queued == d.messages.size() && d.from->Peer(d.to->Address())->sending.empty();
        }
        if (done) break;
    }

    for (const Direction& d : ways) {
        // A message of 0 bytes is accepted and carries nothing.
        std::vector<std::string> expected;
        for (const std::string& m : d.messages)
            if (!m.empty()) expected.push_back(m);
        ASSERT_EQ(d.received.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(d.received[i], expected[i]) << "message " << i;
    }
    // Never reset: same keys and counters; both directions went round the wrap.
    for (PeerState* p : {&n.PeerOfA(), &n.PeerOfB()}) {
        EXPECT_TRUE(p->connected);
        // The first case starts at 65536 - 4000 = 61536. An end value below that can only come
        // from passing 65535 and starting again from 0.
        EXPECT_LT(p->send_seq, c.firstNumber);
        EXPECT_LT(p->recv_seq, c.firstNumber);
    }
    EXPECT_EQ(n.PeerOfA().send_seq, n.PeerOfB().recv_seq);
    EXPECT_EQ(n.PeerOfB().send_seq, n.PeerOfA().recv_seq);
    EXPECT_EQ(n.PeerOfA().conn_count, counterA);
    EXPECT_EQ(n.PeerOfB().conn_count, counterB);
    // This keeps the late-duplicate path exercised in every case.
    EXPECT_GT(lateInjected, 100u);
    testing::Test::RecordProperty("passes", step);
}

TEST(DeliveryStress, LossDuplicationReorderingAcrossTheWrap) {
    const Case cases[] = {
        {0.10, 0.10, 0.30, 3000, 65536 - 4000, 1},
        {0.30, 0.20, 0.50, 2000, 65536 - 2000, 2},
        {0.00, 0.50, 0.90, 2000, 65000, 3},
        {0.20, 0.00, 0.00, 2000, 65536 - 100, 4},
    };
    // ASSERT failures inside RunCase only return from it, so this stops at the first failing case.
    for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(RunCase(c));
}

}  // namespace
