// Reliable messages: chunks, numbering, in-order delivery, acknowledgement sets, retransmission timers and
// the send budget, on an in-memory network under a stepped clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "net/compact_set.h"
#include "net/datagram.h"
#include "tests/net/stepped_pair.h"

namespace {

using namespace ZELNet;
using zeltest::SteppedPair;
using zeltest::Wire;

// Deterministic bytes from position and seed, so two messages of equal length differ and a chunk
// delivered in the wrong place fails the comparison. The i >> 8 term breaks the 256-byte period of
// i * 131, so a span moved by a multiple of 256 bytes does not match either. For n = 3 and seed 0
// the bytes are 0, 131 and 6.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

// Hold predicate for the network: it keeps back the datagrams whose class IsReliableClass accepts,
// while datagrams of other classes keep flowing.
bool IsData(const Wire& w) { return IsReliableClass(w.Class()); }

// Reduces delivered records to their payloads, so a whole delivery sequence, order included, is
// checked with one comparison.
std::vector<std::string> Payloads(const std::vector<MessageRecord>& records) {
    std::vector<std::string> out;
    for (const MessageRecord& r : records) out.push_back(r.payload);
    return out;
}

// Builds an acknowledgement datagram for any set, so A can be fed acknowledgements that B never
// produced.
std::string Seq(const CompactSet& acknowledged) { return zeltest::Sealed(MakeAckSet(acknowledged), kSEQ); }

// Every test starts from a connected pair; tests that reset a peer call Connect or ResetAddress
// again before reusing it.
class ReliableDelivery : public SteppedPair {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Connect()); }

    // Data datagrams A has sent so far.
    std::vector<Wire> DataFromA() {
        std::vector<Wire> out;
        for (const Wire& w : a.sent)
            if (IsData(w)) out.push_back(w);
        return out;
    }

    // Sends the messages from A with budget to spare and keeps the datagrams back; returns them in order.
    std::vector<Wire> SendHeld(const std::vector<std::string>& messages) {
        // The hold must be in place before the sends, because with budget to spare the datagrams
        // leave during SendReliable itself.
        network.hold = IsData;
        PeerOfA().free_send_spots = 15;
        for (const std::string& m : messages)
            EXPECT_TRUE(a.SendReliable(m.data(), static_cast<uint32_t>(m.size()), b.Address()));
        // Hold is lifted and the held queue cleared before returning, so later traffic flows and
        // the next call starts from an empty queue; the copy keeps numbering order.
        network.hold = nullptr;
        std::vector<Wire> held(network.held.begin(), network.held.end());
        network.held.clear();
        return held;
    }

    // B's record was reset: keys gone, queues empty, not connected.
    void ExpectBReset() {
        PeerState& p = PeerOfB();
        EXPECT_FALSE(p.connected);
        EXPECT_TRUE(p.shared_secret.empty());
        EXPECT_EQ(p.waiting.size(), 0u);
        EXPECT_TRUE(p.big_packet.empty());
        EXPECT_EQ(p.recv_seq, 0);
    }
};

// Each chunk carries up to 800 payload bytes and its datagram is 9 bytes longer: 1 byte gives 10,
// 800 gives 809, and 2000 splits as 800 + 800 + 400, giving 809, 809 and 409. An empty message
// sends nothing.
TEST_F(ReliableDelivery, ChunksAndTheirClasses) {
    struct Case {
        size_t length;
        std::vector<uint8_t> classes;
        std::vector<size_t> sizes;
    };
    const std::vector<Case> cases = {
        {0, {}, {}},
        {1, {kPACKET}, {10}},
        {800, {kPACKET}, {809}},
        {801, {kBIGSTART, kBIGEND}, {809, 10}},
        {1600, {kBIGSTART, kBIGEND}, {809, 809}},
        {2000, {kBIGSTART, kBIGCONT, kBIGEND}, {809, 809, 409}},
        {2401, {kBIGSTART, kBIGCONT, kBIGCONT, kBIGEND}, {809, 809, 809, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        PeerState& p = PeerOfA();
        // The budget is refilled for every case so that all chunks leave inside the call; it then
        // drops by one per chunk.
        p.free_send_spots = 15;
        const uint16_t first = p.send_seq;
        const size_t before = a.sent.size();
        const std::string message = Pattern(c.length, static_cast<unsigned>(c.length));
        ASSERT_TRUE(a.SendReliable(message.data(), static_cast<uint32_t>(message.size()), b.Address()));
        // Sent in the call itself while the budget lasts, numbered consecutively.
        ASSERT_EQ(a.sent.size() - before, c.classes.size());
        for (size_t i = 0; i < c.classes.size(); ++i) {
            const Wire& w = a.sent[before + i];
            EXPECT_EQ(w.Class(), c.classes[i]);
            EXPECT_EQ(w.bytes.size(), c.sizes[i]);
            // Numbering carries on from the previous case, so the cast keeps the expected number
            // in 16 bits.
            EXPECT_EQ(DataSequence(w.bytes.data(), w.bytes.size()), static_cast<uint16_t>(first + i));
            EXPECT_EQ(DataCounter(w.bytes.data(), w.bytes.size()), p.conn_count);
        }
        EXPECT_EQ(p.send_seq, static_cast<uint16_t>(first + c.classes.size()));
        EXPECT_EQ(p.free_send_spots, 15 - static_cast<int>(c.classes.size()));
        network.Run();
        const auto received = b.TakeReceived();
        // A zero-length send succeeds but produces neither a datagram nor a delivery.
        if (c.length == 0) {
            EXPECT_TRUE(received.empty());
        } else {
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].payload, message);
            EXPECT_TRUE(zeltest::SameAddress(received[0].address, a.Address()));
        }
    }
}

// kMaxReliableMessage is 65536, as LongestMessageArrives and the log text in
// ReassemblyIsBoundedAndLogged show; one byte more is refused before anything is queued. The
// secret is cleared last because it leaves A unable to send.
TEST_F(ReliableDelivery, RefusedSends) {
    const std::string m = Pattern(100, 1);
    // Never connected.
    EXPECT_FALSE(a.SendReliable(m.data(), 100, zeltest::Endpoint(0x0A0000AA, 9)));
    // Longer than any message the other end reassembles.
    const std::string huge(UDPConnection::kMaxReliableMessage + 1, 'h');
    EXPECT_FALSE(a.SendReliable(huge.data(), static_cast<uint32_t>(huge.size()), b.Address()));
    EXPECT_TRUE(PeerOfA().sending.empty());
    // Connected but not keyed.
    PeerOfA().shared_secret.clear();
    EXPECT_FALSE(a.SendReliable(m.data(), 100, b.Address()));
    EXPECT_TRUE(PeerOfA().sending.empty());
}

TEST_F(ReliableDelivery, FirstTransmissionWaitsForTheBudget) {
    // A fresh peer has no budget until the first pass.
    ASSERT_EQ(PeerOfA().free_send_spots, 0);
    const std::string m = Pattern(20, 2);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(a.SendReliable(m.data(), 20, b.Address()));
    EXPECT_TRUE(DataFromA().empty());
    EXPECT_EQ(PeerOfA().sending.size(), 20u);
    // Data is held so that B cannot acknowledge and so remove entries from A's queue while the
    // per-pass counts are taken: 15 in the first pass, the other 5 in the second.
    network.hold = IsData;
    Pass();
    EXPECT_EQ(DataFromA().size(), 15u);
    Pass();
    EXPECT_EQ(DataFromA().size(), 20u);
    network.hold = nullptr;
    network.Release();
    network.Run();
    EXPECT_EQ(b.TakeReceived().size(), 20u);
}

// next_permutation from the sorted {0, 1, 2} walks all six arrival orders; a fresh seed each round
// keeps a leftover of the previous round from passing the check.
TEST_F(ReliableDelivery, LongMessageInAnyArrivalOrder) {
    std::vector<int> order = {0, 1, 2};
    unsigned round = 0;
    do {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        const std::string message = Pattern(2000, ++round);
        const std::vector<Wire> held = SendHeld({message});
        ASSERT_EQ(held.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            network.Inject(held[order[i]]);
            network.Run();
            // Two of the three chunks never complete the message, whichever two they are.
            if (i < 2) {
                EXPECT_TRUE(b.TakeReceived().empty());
            }
        }
        const auto received = b.TakeReceived();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].payload, message);
    } while (std::next_permutation(order.begin(), order.end()));
}

// Numbers r+1 and r+3 are stored ahead of r; r then releases r and r+1, and r+2 releases r+2 and
// r+3, emptying waiting and its set.
TEST_F(ReliableDelivery, OutOfOrderDatagramsWaitUndecrypted) {
    std::vector<std::string> messages;
    for (unsigned i = 0; i < 4; ++i) messages.push_back(Pattern(30 + i, i));
    const std::vector<Wire> held = SendHeld(messages);
    ASSERT_EQ(held.size(), 4u);
    PeerState& p = PeerOfB();
    const uint16_t r = p.recv_seq;

    network.Inject(held[1]);
    network.Run();
    ASSERT_EQ(p.waiting.count(static_cast<uint16_t>(r + 1)), 1u);
    // Kept as it came: still encrypted.
    EXPECT_EQ(p.waiting[static_cast<uint16_t>(r + 1)].payload, DataPayload(held[1].bytes.data(), held[1].bytes.size()));
    EXPECT_EQ(p.recv_seq, r);
    // The test expects GPTT to be set once an out-of-order datagram has been stored.
    EXPECT_TRUE(p.GPTT);
    network.Inject(held[3]);
    network.Run();
    EXPECT_TRUE(b.TakeReceived().empty());

    network.Inject(held[0]);
    network.Run();
    EXPECT_EQ(p.recv_seq, static_cast<uint16_t>(r + 2));
    EXPECT_EQ(Payloads(b.TakeReceived()), (std::vector<std::string>{messages[0], messages[1]}));
    network.Inject(held[2]);
    network.Run();
    EXPECT_EQ(p.recv_seq, static_cast<uint16_t>(r + 4));
    EXPECT_EQ(Payloads(b.TakeReceived()), (std::vector<std::string>{messages[2], messages[3]}));
    EXPECT_EQ(p.waiting.size(), 0u);
    EXPECT_EQ(p.waiting_set.Count(), 0u);
    // InsertRange takes both ends inclusively, so this set covers all four numbers r to r+3.
    CompactSet expected;
    expected.InsertRange(r, static_cast<uint16_t>(r + 3));
    EXPECT_EQ(p.confirms, expected);
}

// Numbers are compared modulo 65536: reordering and late duplicates across the wrap lose nothing.
TEST_F(ReliableDelivery, ReorderingAndDuplicatesAcrossTheWrap) {
    StartNumberingAt(65535);
    std::vector<std::string> messages;
    for (unsigned i = 0; i < 4; ++i) messages.push_back(Pattern(40, i + 10));
    const std::vector<Wire> held = SendHeld(messages);  // numbers 65535, 0, 1, 2
    ASSERT_EQ(held.size(), 4u);
    PeerState& p = PeerOfB();
    const uint8_t counter = p.conn_count;

    // Number 2 before 65535: stored, no reset.
    network.Inject(held[3]);
    network.Run();
    EXPECT_TRUE(p.connected);
    EXPECT_TRUE(p.waiting_set.Contains(2));
    // Indices 1, 0, 2 carry numbers 0, 65535, 1: 0 waits, 65535 releases 65535 and 0, and 1
    // releases 1 and 2, leaving recv_seq at 3.
    for (int i : {1, 0, 2}) {
        network.Inject(held[i]);
        network.Run();
    }
    EXPECT_EQ(Payloads(b.TakeReceived()), messages);
    EXPECT_EQ(p.recv_seq, 3);

    // A late duplicate of 65535 with 3 expected: dropped, acknowledged again, nothing else happens.
    p.GPTT = false;
    for (const Wire& w : held) network.Inject(w);
    network.Run();
    EXPECT_TRUE(p.connected);
    EXPECT_EQ(p.conn_count, counter);
    EXPECT_TRUE(p.GPTT);
    EXPECT_TRUE(b.TakeReceived().empty());
    EXPECT_EQ(p.recv_seq, 3);

    // The acknowledgement empties A's queue across the wrap and reports the run in order.
    Pass();
    EXPECT_TRUE(PeerOfA().sending.empty());
    EXPECT_EQ(PeerOfA().sending_set.Count(), 0u);
    ASSERT_FALSE(a.acked.empty());
    CompactSet run;
    run.Insert(65535);
    run.InsertRange(0, 2);
    EXPECT_EQ(a.acked.back(), run);
    EXPECT_EQ(PeerOfA().next_to_report, 3);
}

TEST_F(ReliableDelivery, DuplicateBehindTheWindowIsAcknowledgedAgain) {
    const std::string m = Pattern(10, 3);
    PeerOfA().free_send_spots = 15;
    ASSERT_TRUE(a.SendReliable(m.data(), 10, b.Address()));
    const Wire first = DataFromA().back();
    network.Run();
    PeerState& p = PeerOfB();
    // recv_seq is forced to 100, putting the already delivered number 0 a hundred behind.
    p.recv_seq = 100;
    p.GPTT = false;
    network.Inject(first);  // number 0, far behind 100
    network.Run();
    EXPECT_TRUE(p.GPTT);
    EXPECT_TRUE(p.connected);
    const size_t seqs = b.SentOfClass(kSEQ).size();
    // The pending acknowledgement goes out as exactly one SEQ in the next pass, which also clears
    // GPTT.
    Pass();
    EXPECT_EQ(b.SentOfClass(kSEQ).size(), seqs + 1);
    EXPECT_FALSE(p.GPTT);
}

// The boundary is at 20000 ahead of recv_seq: 20001 is dropped though GPTT is still set, 20000 is
// stored and waits.
TEST_F(ReliableDelivery, FarAheadIsDroppedAndAcknowledged) {
    PeerState& p = PeerOfB();
    p.GPTT = false;
    PeerOfA().send_seq = static_cast<uint16_t>(p.recv_seq + 20001);
    Inject(a, b, MakeData(a, b, kPACKET, "far"));
    network.Run();
    EXPECT_TRUE(p.GPTT);
    EXPECT_EQ(p.waiting.size(), 0u);
    EXPECT_TRUE(p.connected);
    // 20000 ahead still waits.
    PeerOfA().send_seq = static_cast<uint16_t>(p.recv_seq + 20000);
    Inject(a, b, MakeData(a, b, kPACKET, "near"));
    network.Run();
    EXPECT_EQ(p.waiting.size(), 1u);
}

// Five failed checks in a row reset the peer and zero the count, unless SRC is set; four never do.
// Each round starts from Connect and ends with fresh keys on both ends, so counts do not carry
// over.
TEST_F(ReliableDelivery, KeyedCheckFailures) {
    for (const bool srcSet : {false, true}) {
        for (const int failures : {4, 5}) {
            SCOPED_TRACE(std::to_string(failures) + (srcSet ? " with SRC" : ""));
            ASSERT_NO_FATAL_FAILURE(Connect());
            PeerState& p = PeerOfB();
            p.SRC = srcSet;
            p.recent_hash_fails = 0;
            const std::string good = MakeData(a, b, kPACKET, "payload");
            std::string bad = good;
            // One bit flipped in an otherwise valid datagram, so only the keyed check rejects it.
            bad[3] = static_cast<char>(bad[3] ^ 0x40);
            for (int i = 0; i < failures; ++i) Inject(a, b, bad);
            network.Run();
            const bool reset = failures == 5 && !srcSet;
            EXPECT_EQ(p.connected, !reset);
            EXPECT_EQ(p.recent_hash_fails, reset ? 0u : static_cast<uint32_t>(failures));
            if (!reset) {
                // A good datagram stored clears the count.
                Inject(a, b, good);
                network.Run();
                EXPECT_EQ(p.recent_hash_fails, 0u);
                ASSERT_EQ(Payloads(b.TakeReceived()), std::vector<std::string>{"payload"});
            }
            // Start over with fresh keys on both ends.
            a.ResetAddress(b.Address());
            network.Run();
        }
    }
}

// conn_count is raised only while the datagram is built, so it carries another counter, and
// restored before delivery. Unlike a duplicate, such a datagram is neither stored nor
// acknowledged.
TEST_F(ReliableDelivery, OtherCounterIsIgnored) {
    PeerState& p = PeerOfB();
    p.GPTT = false;
    PeerOfA().conn_count++;
    Inject(a, b, MakeData(a, b, kPACKET, "other counter"));
    PeerOfA().conn_count--;
    network.Run();
    EXPECT_FALSE(p.GPTT);
    EXPECT_EQ(p.waiting.size(), 0u);
    EXPECT_TRUE(b.TakeReceived().empty());
}

// Each sequence below resets B's record and delivers nothing; the reconnect at the end of each
// case keeps the cases independent.
TEST_F(ReliableDelivery, FragmentsOutOfPlaceResetThePeer) {
    struct Case {
        const char* name;
        std::vector<uint8_t> classes;
    };
    const std::vector<Case> cases = {
        {"continuation without a start", {kBIGCONT}},
        {"end without a start", {kBIGEND}},
        {"start inside a long message", {kBIGSTART, kBIGSTART}},
        {"whole message inside a long one", {kBIGSTART, kPACKET}},
        {"no data class", {kRST}},
        {"class 0", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Connect());
        for (uint8_t innerClass : c.classes) Inject(a, b, MakeData(a, b, innerClass, std::string(100, 'f')));
        network.Run();
        ExpectBReset();
        EXPECT_TRUE(b.TakeReceived().empty());
        a.ResetAddress(b.Address());
        network.Run();
    }
}

// With 65536 bytes the fill sends one start of 800, 80 continuations of 800 (reaching 64800) and
// one continuation of 736, 82 fragments in all. The second round ends on kBIGCONT and the first on
// kBIGEND, so both classes are checked past the limit.
TEST_F(ReliableDelivery, ReassemblyIsBoundedAndLogged) {
    // Fragments up to the limit exactly.
    auto fill = [&] {
        Inject(a, b, MakeData(a, b, kBIGSTART, std::string(800, 's')));
        size_t sent = 800;
        while (sent + 800 <= UDPConnection::kMaxReliableMessage) {
            Inject(a, b, MakeData(a, b, kBIGCONT, std::string(800, 'c')));
            sent += 800;
        }
        const size_t rest = UDPConnection::kMaxReliableMessage - sent;
        if (rest) Inject(a, b, MakeData(a, b, kBIGCONT, std::string(rest, 'c')));
        network.Run();
        EXPECT_TRUE(PeerOfB().connected);
        size_t held = 0;
        for (const MessageRecord& f : PeerOfB().big_packet) held += f.payload.size();
        EXPECT_EQ(held, UDPConnection::kMaxReliableMessage);
    };

    // One byte more resets the peer; with logging off nothing is written.
    b.SetLogging(false);
    fill();
    Inject(a, b, MakeData(a, b, kBIGEND, "x"));
    network.Run();
    ExpectBReset();
    EXPECT_TRUE(b.TakeReceived().empty());
    EXPECT_TRUE(b.GetLog(0).empty());

    a.ResetAddress(b.Address());
    network.Run();
    ASSERT_TRUE(PeerOfB().connected);
    b.SetLogging(true);
    fill();
    // Holding exactly the limit is no error and logs nothing.
    EXPECT_TRUE(b.GetLog(0).empty());
    Inject(a, b, MakeData(a, b, kBIGCONT, "x"));
    network.Run();
    ExpectBReset();
    const auto log = b.GetLog(0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].second.find("Reliable message from " + zeltest::AddressText(a.Address()) + " longer than 65536"),
              std::string::npos);
}

// No budget is set, so the 82 chunks go out at 15 per pass and need six passes; ten are allowed. A
// fresh connection numbers from 0, so recv_seq ends at 82.
TEST_F(ReliableDelivery, LongestMessageArrives) {
    const std::string message = Pattern(UDPConnection::kMaxReliableMessage, 5);
    ASSERT_TRUE(a.SendReliable(message.data(), static_cast<uint32_t>(message.size()), b.Address()));
    EXPECT_EQ(PeerOfA().sending.size(), 82u);  // 81 chunks of 800 bytes and one of 736
    std::vector<MessageRecord> received;
    for (int i = 0; i < 10 && received.empty(); ++i) {
        Pass();
        received = b.TakeReceived();
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload, message);
    EXPECT_EQ(PeerOfB().recv_seq, 82);
}

TEST_F(ReliableDelivery, NumbersStillUnacknowledgedAreNeverReused) {
    network.hold = IsData;
    const std::string m = Pattern(10, 4);
    ASSERT_TRUE(a.SendReliable(m.data(), 10, b.Address()));
    PeerState& p = PeerOfA();
    // As after 65536 more numbers: the next one is still waiting for its acknowledgement.
    p.send_seq = static_cast<uint16_t>(p.send_seq - 1);
    EXPECT_FALSE(a.SendReliable(m.data(), 10, b.Address()));
    EXPECT_EQ(p.sending.size(), 1u);
    // A long message whose last chunk would land on it.
    p.send_seq = static_cast<uint16_t>(p.send_seq - 2);
    EXPECT_FALSE(a.SendReliable(std::string(2000, 'l').data(), 2000, b.Address()));
    EXPECT_EQ(p.sending.size(), 1u);
}

// All eleven numbers go out in one pass under a budget of 15 but are held, so only injected sets
// acknowledge them; timers are set to 8 to make halving visible.
TEST_F(ReliableDelivery, AcknowledgementSets) {
    PeerState& p = PeerOfA();
    network.hold = IsData;
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(a.SendReliable("m", 1, b.Address()));  // numbers 0..10
    Pass();
    ASSERT_EQ(p.sent.Count(), 11u);
    for (auto& [n, record] : p.sending) record.timer = 8;

    // Numbers it does not hold change nothing but the retry count.
    p.retrys = 2;
    CompactSet unknown;
    unknown.InsertRange(500, 600);
    Inject(b, a, Seq(unknown));
    network.Run();
    EXPECT_EQ(p.retrys, 1);
    EXPECT_EQ(p.sending.size(), 11u);

    // A malformed set is ignored.
    std::string malformed = std::string(" ", 1) + std::string("\x00\x01\x00", 3);
    SetHeader(malformed, kSEQ);
    Inject(b, a, malformed);
    network.Run();
    EXPECT_EQ(p.retrys, 1);

    // 7 acknowledged: 0..6 were probably lost, at most five timers are halved; nothing is reported before 0.
    CompactSet seven;
    seven.Insert(7);
    Inject(b, a, Seq(seven));
    network.Run();
    EXPECT_EQ(p.retrys, 0);
    EXPECT_EQ(p.sending.count(7), 0u);
    EXPECT_FALSE(p.sending_set.Contains(7));
    for (uint16_t n = 0; n <= 10; ++n)
        if (n != 7) {
            // Numbers 0 to 4 go from 8 to 4, while 5 and 6, nearer 7, keep 8; 8 to 10 lie above 7
            // and are untouched.
            EXPECT_EQ(p.sending[n].timer, n < 5 ? 4 : 8) << n;
        }
    EXPECT_TRUE(a.acked.empty());
    EXPECT_TRUE(p.remote_confirmed.Contains(7));

    // 0..3 acknowledged: the lowest run 0-3 is reported.
    CompactSet low;
    low.InsertRange(0, 3);
    Inject(b, a, Seq(low));
    network.Run();
    ASSERT_EQ(a.acked.size(), 1u);
    EXPECT_EQ(a.acked[0], low);
    EXPECT_EQ(p.next_to_report, 4);
    // Acknowledged numbers leave `sent` at the next retransmission step.
    EXPECT_TRUE(p.sent.Contains(0));
    Pass();
    EXPECT_FALSE(p.sent.Contains(0));
    EXPECT_FALSE(p.sent.Contains(7));
}

// Acknowledging 1 halves the four numbers below it, 65533 through 0, counting down across the
// wrap; 2 lies above and keeps 10.
TEST_F(ReliableDelivery, TimersHalvedAcrossTheWrap) {
    StartNumberingAt(65533);
    PeerState& p = PeerOfA();
    network.hold = IsData;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(a.SendReliable("w", 1, b.Address()));  // 65533..65535, 0..2
    Pass();
    for (auto& [n, record] : p.sending) record.timer = 10;
    CompactSet one;
    one.Insert(1);
    Inject(b, a, Seq(one));
    network.Run();
    for (uint16_t n : {65533, 65534, 65535, 0}) EXPECT_EQ(p.sending[n].timer, 5) << n;
    EXPECT_EQ(p.sending[2].timer, 10);
}

// A peer with an unknown round trip and a null peer both get 10 ticks; the wait never falls below
// 1 and stops at 20 from 950 ms upward.
TEST_F(ReliableDelivery, RetransmissionIntervals) {
    struct Case {
        uint32_t pingTime;
        int32_t ticks;
    };
    const std::vector<Case> cases = {{PeerState::kUnknownPingTime, 10}, {0, 1},     {50, 2},    {120, 4},
                                     {149, 4},                          {150, 4},   {151, 5},   {950, 20},
                                     {1000, 20},                        {5000, 20}};
    PeerState p;
    for (const Case& c : cases) {
        p.ping_time = c.pingTime;
        EXPECT_EQ(zeltest::TestConnection::RetransmitTicksForPing(&p), c.ticks) << c.pingTime;
    }
    EXPECT_EQ(zeltest::TestConnection::RetransmitTicksForPing(nullptr), 10);
}

// With a round trip of 120 ms the wait is 4 ticks: the datagram goes out again in the fifth pass after it
// was queued, then after 8, 12, 16 and 20 more.
TEST_F(ReliableDelivery, RetransmissionTimeline) {
    // Holding everything also stops ping answers, so the round trip stays at 120 and only timers
    // drive sending. The gaps 8, 12, 16, 20 are 4 ticks times 2 to 5, and the count of 6 is the
    // first send plus five repeats.
    network.hold = [](const Wire&) { return true; };  // nothing arrives anywhere
    PeerState& p = PeerOfA();
    p.ping_time = 120;
    p.free_send_spots = 15;
    ASSERT_TRUE(a.SendReliable("r", 1, b.Address()));
    ASSERT_EQ(DataFromA().size(), 1u);
    EXPECT_EQ(p.sending.begin()->second.timer, 5);
    std::vector<int> passes;
    for (int pass = 1; pass <= 61; ++pass) {
        const size_t before = DataFromA().size();
        p.retrys = 0;  // B stays alive for the ping walks (its answers would change the round trip)
        Pass();
        if (DataFromA().size() > before) passes.push_back(pass);
    }
    EXPECT_EQ(passes, (std::vector<int>{5, 13, 25, 41, 61}));
    EXPECT_EQ(p.sending.begin()->second.count, 6);
    // Every retransmission is the same datagram, checked with the secret of the moment.
    const auto data = DataFromA();
    for (const Wire& w : data) {
        EXPECT_EQ(w.bytes, data[0].bytes);
        Crypto::HashHostCRC crc;
        EXPECT_TRUE(VerifyDataDatagram(w.bytes.data(), w.bytes.size(), crc, p.shared_secret));
    }
}

// A round trip of 0 gives one tick, so all thirty queued datagrams are due in every pass, yet each
// of six passes sends exactly 15.
TEST_F(ReliableDelivery, RetransmissionsShareTheBudget) {
    network.hold = [](const Wire&) { return true; };
    PeerState& p = PeerOfA();
    p.ping_time = 0;  // one tick
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(a.SendReliable("b", 1, b.Address()));
    std::vector<size_t> perPass;
    for (int pass = 0; pass < 6; ++pass) {
        const size_t before = DataFromA().size();
        Pass();
        perPass.push_back(DataFromA().size() - before);
    }
    for (size_t n : perPass) EXPECT_EQ(n, 15u);
    // Unreliable messages draw on the budget but are never held back by it.
    EXPECT_EQ(p.free_send_spots, 0);
    EXPECT_TRUE(a.SendUnreliable("u", 1, b.Address()));
    EXPECT_EQ(p.free_send_spots, 0);
    EXPECT_EQ(a.SentOfClass(kUNRELIABLE).size(), 1u);
}

// One header byte precedes the raw payload, so kMaxDatagram - 1 is the longest accepted payload
// and an empty one is allowed.
TEST_F(ReliableDelivery, UnreliableMessages) {
    PeerState& p = PeerOfA();
    p.free_send_spots = 3;
    EXPECT_TRUE(a.SendUnreliable("plain", 5, b.Address()));
    EXPECT_EQ(p.free_send_spots, 2);
    ASSERT_EQ(a.SentOfClass(kUNRELIABLE).size(), 1u);
    EXPECT_EQ(a.SentOfClass(kUNRELIABLE)[0].bytes.substr(1), "plain");
    EXPECT_TRUE(a.SendUnreliable("", 0, b.Address()));
    const std::string longest(kMaxDatagram - 1, 'u');
    EXPECT_TRUE(a.SendUnreliable(longest.data(), static_cast<uint32_t>(longest.size()), b.Address()));
    // One byte more could never be received.
    EXPECT_FALSE(a.SendUnreliable(std::string(kMaxDatagram, 'u').data(), kMaxDatagram, b.Address()));
    EXPECT_FALSE(a.SendUnreliable("x", 1, zeltest::Endpoint(0x0A0000AA, 9)));
    const IPv4Endpoint e = IPv4Endpoint::FromSockAddr(b.Address());
    // SendUnreliableTo takes the address and port separately; its payload arrives after the
    // others, in sending order.
    EXPECT_TRUE(a.SendUnreliableTo("to", 2, e.address, e.port));
    network.Run();
    EXPECT_EQ(Payloads(b.TakeReceived()), (std::vector<std::string>{"plain", "", longest, "to"}));

    // Nothing is taken from a peer that is not connected.
    PeerOfB().connected = false;
    // A's send still reports success; it is B, whose record is marked not connected, that discards
    // the datagram.
    EXPECT_TRUE(a.SendUnreliable("lost", 4, b.Address()));
    network.Run();
    EXPECT_TRUE(b.TakeReceived().empty());
}

}  // namespace
