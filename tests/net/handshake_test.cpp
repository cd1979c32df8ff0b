// Peers, the CON/ACK handshake, keying and resets between two connections, on loopback sockets and on the
// in-memory seam network.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/diffie_hellman_host.h"
#include "net/datagram.h"
#include "net/udp_connection.h"
#include "tests/net/test_fabric.h"

namespace {

using namespace ZELNet;
using zeltest::Fabric;
using zeltest::Sealed;
using zeltest::TestConnection;
using zeltest::Wire;

std::string PublicValue() {
    static Crypto::DiffieHellmanHostImpl dh;
    std::string privateKey, publicKey;
    dh.GenerateKeyPair(privateKey, publicKey);
    return publicKey;
}

// A value the key agreement refuses.
const std::string kRejectedPublicValue(16, '\0');

std::string Con(const std::string& publicValue, uint8_t counter) {
    return Sealed(MakeHello(kCON, publicValue, counter), kCON);
}

std::string Ack(const std::string& publicValue, uint8_t counter) {
    return Sealed(MakeHello(kACK, publicValue, counter), kACK);
}

// Both directions decrypt what the other end encrypts (the key streams are consumed in step on both sides).
void ExpectCiphersInStep(PeerState& x, PeerState& y) {
    std::mt19937 rng(static_cast<unsigned>(x.shared_secret.size() * 7 + 1));
    std::string plain(97, '\0');
    for (char& c : plain) c = static_cast<char>(rng());
    for (auto [from, to] : {std::pair{&x, &y}, std::pair{&y, &x}}) {
        std::string text = plain;
        ASSERT_TRUE(from->send_cipher.Process(text.data(), text.data(), text.size()));
        ASSERT_NE(text, plain);
        ASSERT_TRUE(to->recv_cipher.Process(text.data(), text.data(), text.size()));
        EXPECT_EQ(text, plain);
    }
}

// The ciphers stand at the start of the key stream of the peer's secret.
void ExpectFreshlyKeyed(PeerState& p) {
    Crypto::StreamCipherHostImpl fresh;
    ASSERT_TRUE(fresh.SetKey(p.shared_secret, UDPConnection::kInitialisationVector));
    std::string expected(40, '\0'), send(40, '\0'), recv(40, '\0');
    fresh.Process(expected.data(), expected.data(), expected.size());
    ASSERT_TRUE(p.send_cipher.Process(send.data(), send.data(), send.size()));
    ASSERT_TRUE(p.recv_cipher.Process(recv.data(), recv.data(), recv.size()));
    EXPECT_EQ(send, expected);
    EXPECT_EQ(recv, expected);
}

class Handshake : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        fabric = std::string(GetParam()) == "loopback" ? zeltest::MakeLoopbackFabric() : zeltest::MakeSeamFabric();
    }

    TestConnection& A() { return fabric->A(); }
    TestConnection& B() { return fabric->B(); }
    sockaddr_in AddrA() { return fabric->A().Address(); }
    sockaddr_in AddrB() { return fabric->B().Address(); }
    PeerState& PeerOfA() { return *A().Peer(AddrB()); }  // A's record of B
    PeerState& PeerOfB() { return *B().Peer(AddrA()); }  // B's record of A

    void Connected() {
        ASSERT_TRUE(A().Connect(AddrB()));
        fabric->Pump();
        ASSERT_TRUE(A().Peer(AddrB()) && PeerOfA().connected);
        ASSERT_TRUE(B().Peer(AddrA()) && PeerOfB().connected);
    }

    std::unique_ptr<Fabric> fabric;
};

TEST_P(Handshake, TypicalOpening) {
    ASSERT_TRUE(A().Connect(AddrB()));
    ASSERT_EQ(A().sent.size(), 1u);
    const std::string& con = A().sent[0].bytes;
    EXPECT_EQ(A().sent[0].Class(), kCON);
    ASSERT_EQ(con.size(), 19u);
    EXPECT_EQ(con[17], 1);  // the first counter
    EXPECT_EQ(con[18], 'X');
    EXPECT_TRUE(VerifyHeaderCheck(con.data(), con.size()));
    {
        const PeerState& p = PeerOfA();
        EXPECT_EQ(con.substr(1, 16), p.own_public_key);
        EXPECT_EQ(p.refcount, 1u);
        EXPECT_TRUE(p.WFA && p.SRC && p.SNPT);
        EXPECT_FALSE(p.connected);
        EXPECT_EQ(p.conn_count, 1);
    }
    EXPECT_FALSE(A().IsConnected(AddrB()));
    EXPECT_TRUE(A().IsConnected(sockaddr_in{}));  // family 0: any peer at all
    EXPECT_FALSE(B().IsConnected(sockaddr_in{}));

    fabric->Pump();
    PeerState& a = PeerOfA();
    PeerState& b = PeerOfB();
    EXPECT_TRUE(a.connected);
    EXPECT_FALSE(a.WFA);
    EXPECT_TRUE(b.connected);
    EXPECT_EQ(b.refcount, 0u);
    EXPECT_EQ(b.conn_count, 1);
    EXPECT_EQ(a.shared_secret.size(), 16u);
    EXPECT_EQ(a.shared_secret, b.shared_secret);
    EXPECT_EQ(a.remote_public_key, b.own_public_key);
    EXPECT_EQ(b.remote_public_key, a.own_public_key);
    ASSERT_EQ(B().sent.size(), 1u);
    EXPECT_EQ(B().sent[0].Class(), kACK);
    EXPECT_EQ(B().sent[0].bytes.size(), 18u);
    EXPECT_EQ(A().sent.size(), 1u);
    ExpectCiphersInStep(a, b);

    EXPECT_TRUE(A().IsConnected(AddrB()));
    EXPECT_TRUE(A().IsConnected(IPv4Endpoint::FromSockAddr(AddrB()).address, ntohs(AddrB().sin_port)));
    EXPECT_TRUE(A().TakeFlag(AddrB()));
    EXPECT_FALSE(A().TakeFlag(AddrB()));
    EXPECT_TRUE(B().TakeFlag(AddrA()));
    EXPECT_FALSE(B().TakeConnectedFlag(IPv4Address(1, 2, 3, 4), 9));  // unknown
    ASSERT_FALSE(A().events.empty());
    EXPECT_TRUE(zeltest::SameAddress(A().events.back().address, AddrB()));
    EXPECT_TRUE(A().events.back().withRecord);
    EXPECT_FALSE(B().events.empty());
}

TEST_P(Handshake, SimultaneousConnectWaitsForTheOtherAck) {
    ASSERT_TRUE(A().Connect(AddrB()));
    ASSERT_TRUE(B().Connect(AddrA()));
    // Each end handles the other's CON first.
    ASSERT_TRUE(fabric->DeliverOne(A()));
    ASSERT_TRUE(fabric->DeliverOne(B()));
    EXPECT_FALSE(PeerOfA().connected);
    EXPECT_FALSE(PeerOfB().connected);
    EXPECT_TRUE(PeerOfA().WFA);
    EXPECT_EQ(A().SentOfClass(kACK).size(), 1u);
    EXPECT_EQ(B().SentOfClass(kACK).size(), 1u);
    EXPECT_EQ(PeerOfA().shared_secret, PeerOfB().shared_secret);

    fabric->Pump();
    EXPECT_TRUE(PeerOfA().connected);
    EXPECT_TRUE(PeerOfB().connected);
    EXPECT_FALSE(PeerOfA().WFA || PeerOfB().WFA);
    EXPECT_EQ(PeerOfA().conn_count, 1);
    EXPECT_EQ(PeerOfB().conn_count, 1);
    EXPECT_EQ(PeerOfA().refcount, 1u);
    ExpectCiphersInStep(PeerOfA(), PeerOfB());
    EXPECT_TRUE(A().TakeFlag(AddrB()));
    EXPECT_TRUE(B().TakeFlag(AddrA()));
}

TEST_P(Handshake, AckFromAnUnknownAddressGetsAReset) {
    // With wrong check bits it is dropped before anything happens.
    std::string bad = Ack(PublicValue(), 1);
    bad[0] = static_cast<char>(bad[0] ^ 4);
    fabric->Send(fabric->Stranger(), AddrA(), bad);
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_TRUE(A().sent.empty());

    fabric->Send(fabric->Stranger(), AddrA(), Ack(PublicValue(), 1));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_EQ(fabric->StrangerMail(), std::vector<std::string>{"\x1eRST"});
    EXPECT_FALSE(A().IsConnected(sockaddr_in{}));  // no record made
}

TEST_P(Handshake, AckWithAnotherCounterChangesNothing) {
    ASSERT_TRUE(A().Connect(AddrB()));
    const size_t events = A().events.size();
    fabric->Send(AddrB(), AddrA(), Ack(PublicValue(), 2));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    const PeerState& p = PeerOfA();
    EXPECT_FALSE(p.connected);
    EXPECT_TRUE(p.WFA);
    EXPECT_TRUE(p.remote_public_key.empty());
    EXPECT_EQ(p.conn_count, 1);
    EXPECT_EQ(A().sent.size(), 1u);
    EXPECT_EQ(A().events.size(), events);
}

// Whether a proposed counter is newer decides, for an end that is waiting for its own ACK, between connecting
// (newer) and waiting for the ACK (not newer). Counters are 8 bits; a distance of exactly 100 is never newer.
TEST_P(Handshake, CounterNewnessAcrossTheWrap) {
    struct Case {
        uint8_t stored, proposed;
        bool newer;
    };
    const std::vector<Case> cases = {{10, 110, false}, {10, 109, true},  {10, 10, false},  {250, 3, true},
                                     {3, 250, false},  {200, 100, false}, {200, 99, true}, {0, 1, true},
                                     {255, 0, true},   {0, 255, false},   {100, 0, false}, {101, 0, true}};
    fabric->Send(AddrA(), AddrB(), Con(PublicValue(), 1));
    ASSERT_TRUE(fabric->DeliverOne(B()));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " -> " + std::to_string(c.proposed));
        PeerState& b = PeerOfB();
        b.connected = false;
        b.WFA = true;
        b.refcount = 0;
        b.conn_count = c.stored;
        const size_t acks = B().SentOfClass(kACK).size();
        fabric->Send(AddrA(), AddrB(), Con(PublicValue(), c.proposed));
        ASSERT_TRUE(fabric->DeliverOne(B()));
        EXPECT_EQ(b.connected, c.newer);
        EXPECT_EQ(b.WFA, !c.newer);
        EXPECT_EQ(b.conn_count, c.proposed);
        const auto sentAcks = B().SentOfClass(kACK);
        ASSERT_EQ(sentAcks.size(), acks + 1);
        EXPECT_EQ(static_cast<uint8_t>(sentAcks.back().bytes[17]), c.proposed);
    }
}

TEST_P(Handshake, OlderCounterFromAConnectedPeerIsAnsweredWithAPing) {
    Connected();
    PeerState& b = PeerOfB();
    b.conn_count = 250;
    b.ping_index = 7;
    const std::string secret = b.shared_secret;
    const std::string remote = b.remote_public_key;
    fabric->Send(AddrA(), AddrB(), Con(PublicValue(), 3));
    ASSERT_TRUE(fabric->DeliverOne(B()));
    const auto pings = B().SentOfClass(kPNG);
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].bytes, Sealed(MakePing(250, 7), kPNG));
    EXPECT_EQ(b.ping_index, 8);
    EXPECT_EQ(b.ping_sent_time.count(7), 1u);
    EXPECT_TRUE(b.connected);
    EXPECT_EQ(b.conn_count, 250);
    EXPECT_EQ(b.shared_secret, secret);
    EXPECT_EQ(b.remote_public_key, remote);
    EXPECT_EQ(B().SentOfClass(kACK).size(), 1u);  // only the one of the opening
}

// Counter 250 stored: a CON with 3 is answered with a ping; the other end, not connected, adopts 250 from it,
// starts over, and its next CON (251) is accepted.
TEST_P(Handshake, OlderCounterCatchesUpThroughThePing) {
    Connected();
    PeerState& a = PeerOfA();
    PeerState& b = PeerOfB();
    b.conn_count = 250;
    a.connected = false;
    a.conn_count = 2;
    A().SendHello(&a, kCON, AddrB());
    fabric->Pump();
    ASSERT_EQ(B().SentOfClass(kPNG).size(), 1u);
    const auto cons = A().SentOfClass(kCON);
    ASSERT_EQ(cons.size(), 3u);
    EXPECT_EQ(cons[1].bytes[17], 3);
    EXPECT_EQ(static_cast<uint8_t>(cons[2].bytes[17]), 251);
    EXPECT_TRUE(a.connected);
    EXPECT_TRUE(b.connected);
    EXPECT_EQ(a.conn_count, 251);
    EXPECT_EQ(b.conn_count, 251);
    EXPECT_EQ(a.shared_secret, b.shared_secret);
    ExpectCiphersInStep(a, b);
}

TEST_P(Handshake, PingsOfTheCurrentConnectionAreAnswered) {
    Connected();
    PeerState& b = PeerOfB();
    struct Case {
        const char* what;
        std::string datagram;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"current counter", Sealed(MakePing(1, 9), kPNG), true},
        {"older counter", Sealed(MakePing(0, 9), kPNG), false},
        {"too short", Sealed(std::string(" \x01", 2), kPNG), false},
    };
    for (const Case& c : cases) {
        const size_t before = B().sent.size();
        fabric->Send(AddrA(), AddrB(), c.datagram);
        ASSERT_TRUE(fabric->DeliverOne(B())) << c.what;
        ASSERT_EQ(B().sent.size(), before + (c.answered ? 1 : 0)) << c.what;
        if (c.answered) {
            EXPECT_EQ(B().sent.back().bytes, Sealed(MakePingAnswer(9), kPAK)) << c.what;
        }
        EXPECT_TRUE(b.connected) << c.what;
    }
    // From a stranger: ignored.
    fabric->Send(fabric->Stranger(), AddrB(), Sealed(MakePing(1, 1), kPNG));
    ASSERT_TRUE(fabric->DeliverOne(B()));
    EXPECT_TRUE(fabric->StrangerMail().empty());
    // A later counter resets even a connected peer (B holds no reference to A: one RST).
    fabric->Send(AddrA(), AddrB(), Sealed(MakePing(7, 1), kPNG));
    ASSERT_TRUE(fabric->DeliverOne(B()));
    EXPECT_FALSE(b.connected);
    EXPECT_EQ(b.conn_count, 1);
    EXPECT_EQ(B().sent.back().bytes, "\x1eRST");
}

// Counter 10 stored, CON with 110: not newer, but the record takes 110, clears its queues and, with a new
// public value, keys and connects.
TEST_P(Handshake, CounterAHundredAheadStillConnects) {
    Connected();
    PeerState& b = PeerOfB();
    b.connected = false;
    b.WFA = false;
    b.refcount = 0;
    b.conn_count = 10;
    b.confirms.Insert(5);
    b.send_seq = 9;
    PeerState& a = PeerOfA();
    a.conn_count = 109;
    const std::string oldPublic = a.own_public_key;
    A().ResetPeer(AddrB(), &a);  // new keys and a CON carrying 110
    ASSERT_EQ(A().SentOfClass(kCON).size(), 2u);
    EXPECT_NE(a.own_public_key, oldPublic);
    fabric->Pump();
    EXPECT_EQ(b.conn_count, 110);
    EXPECT_TRUE(b.connected);
    EXPECT_EQ(b.confirms.Count(), 0u);
    EXPECT_EQ(b.send_seq, 0);
    EXPECT_TRUE(a.connected);
    EXPECT_EQ(a.shared_secret, b.shared_secret);
    ExpectCiphersInStep(a, b);
}

// A connected end that gets the same public value with a newer counter restarts both key streams from the
// secret it has and numbers from 0 again; the other end restarts its own on the ACK, so they stay in step.
TEST_P(Handshake, NewerCounterWithTheSamePublicValueRekeys) {
    Connected();
    PeerState& a = PeerOfA();
    PeerState& b = PeerOfB();
    ExpectCiphersInStep(a, b);  // both key streams have moved on
    b.send_seq = 40;
    b.recv_seq = 33;
    const std::string secret = b.shared_secret;
    // A let the peer go and wants it again: same keys, next counter.
    a.connected = false;
    a.refcount = 0;
    ASSERT_TRUE(A().Connect(AddrB()));
    const auto cons = A().SentOfClass(kCON);
    ASSERT_EQ(cons.size(), 2u);
    EXPECT_EQ(cons[1].bytes.substr(1, 16), a.own_public_key);
    EXPECT_EQ(cons[1].bytes[17], 2);
    ASSERT_TRUE(fabric->DeliverOne(B()));
    EXPECT_TRUE(b.connected);
    EXPECT_EQ(b.conn_count, 2);
    EXPECT_EQ(b.send_seq, 0);
    EXPECT_EQ(b.recv_seq, 0);
    EXPECT_EQ(b.shared_secret, secret);
    fabric->Pump();
    EXPECT_TRUE(a.connected);
    EXPECT_EQ(a.shared_secret, secret);
    ExpectFreshlyKeyed(b);
    ExpectFreshlyKeyed(a);
}

TEST_P(Handshake, ConnectVectors) {
    EXPECT_FALSE(A().Connect(zeltest::Endpoint(0x7F000001, 0)));
    EXPECT_FALSE(A().Connect(IPv4Address(), 5000));
    EXPECT_FALSE(A().Connect("no-such-host.invalid", 5000));
    EXPECT_FALSE(A().IsConnected(sockaddr_in{}));
    EXPECT_TRUE(A().sent.empty());

    Connected();
    // B holds A's record with no reference: taking one sends a single CONT.
    const size_t before = B().sent.size();
    ASSERT_TRUE(B().Connect(AddrA()));
    ASSERT_EQ(B().sent.size(), before + 1);
    EXPECT_EQ(B().sent.back().bytes, std::string("\x67\x00", 2));
    EXPECT_EQ(PeerOfB().refcount, 1u);
    EXPECT_TRUE(PeerOfB().SNPT);
    ASSERT_TRUE(B().Connect(AddrA()));
    EXPECT_EQ(B().sent.size(), before + 1);
    EXPECT_EQ(PeerOfB().refcount, 2u);

    // A record that is neither connected nor waiting starts a new handshake.
    PeerOfB().refcount = 0;
    PeerOfB().connected = false;
    PeerOfB().disconnect_time = 12345;
    ASSERT_TRUE(B().Connect(AddrA()));
    EXPECT_EQ(B().sent.back().Class(), kCON);
    EXPECT_EQ(PeerOfB().disconnect_time, 0);
    EXPECT_TRUE(PeerOfB().WFA);

    EXPECT_TRUE(A().Connect("127.0.0.1", 1));
    EXPECT_FALSE(A().IsConnected(IPv4Address(127, 0, 0, 1), 1));
}

TEST_P(Handshake, ResetVectors) {
    // No record: a RST to the address.
    A().ResetAddress(fabric->Stranger());
    EXPECT_EQ(fabric->StrangerMail(), std::vector<std::string>{"\x1eRST"});

    Connected();
    PeerState& a = PeerOfA();
    const std::string oldPublic = a.own_public_key;
    A().ResetPeer(AddrB(), &a);
    EXPECT_FALSE(a.connected);
    EXPECT_TRUE(a.remote_public_key.empty());
    EXPECT_TRUE(a.shared_secret.empty());
    EXPECT_NE(a.own_public_key, oldPublic);
    EXPECT_EQ(a.conn_count, 2);
    EXPECT_TRUE(a.WFA && a.SRC);
    EXPECT_EQ(A().sent.back().Class(), kCON);
    EXPECT_EQ(A().sent.back().bytes.substr(1, 16), a.own_public_key);
    EXPECT_TRUE(A().events.back().withRecord);
    fabric->Pump();
    EXPECT_TRUE(a.connected);
    EXPECT_TRUE(PeerOfB().connected);
    EXPECT_EQ(a.shared_secret, PeerOfB().shared_secret);
    ExpectCiphersInStep(a, PeerOfB());

    // Without a reference: one RST per pass.
    PeerState& b = PeerOfB();
    b.SRC = false;
    const size_t before = B().sent.size();
    B().ResetPeer(AddrA(), &b);
    B().ResetPeer(AddrA(), &b);
    ASSERT_EQ(B().sent.size(), before + 1);
    EXPECT_EQ(B().sent.back().bytes, "\x1eRST");
    EXPECT_FALSE(b.connected);
}

TEST_P(Handshake, RstVectors) {
    // From an unknown address: ignored.
    fabric->Send(fabric->Stranger(), AddrA(), Sealed(" RST", kRST));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_TRUE(A().sent.empty());
    EXPECT_FALSE(A().IsConnected(sockaddr_in{}));

    Connected();
    PeerState& a = PeerOfA();
    // Too short: ignored.
    fabric->Send(AddrB(), AddrA(), Sealed(" RS", kRST));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_TRUE(a.connected);

    // A wanted peer that has not sent a reset this pass answers with a CON under new keys.
    a.SRC = false;
    a.retrys = 3;
    std::string oldPublic = a.own_public_key;
    fabric->Send(AddrB(), AddrA(), Sealed(" RSTextra", kRST));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_FALSE(a.connected);
    EXPECT_EQ(a.retrys, 0);
    EXPECT_NE(a.own_public_key, oldPublic);
    EXPECT_EQ(A().sent.back().Class(), kCON);
    EXPECT_EQ(a.conn_count, 2);
    fabric->Pump();
    EXPECT_TRUE(a.connected);
    EXPECT_TRUE(PeerOfB().connected);
    ExpectCiphersInStep(a, PeerOfB());

    // Already sent one this pass: new keys, no CON.
    a.SRC = true;
    a.WFA = false;
    oldPublic = a.own_public_key;
    size_t before = A().sent.size();
    fabric->Send(AddrB(), AddrA(), Sealed(" RST", kRST));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_FALSE(a.connected);
    EXPECT_NE(a.own_public_key, oldPublic);
    EXPECT_EQ(A().sent.size(), before);

    // Waiting for its own ACK: keys and queues stay.
    a.WFA = true;
    a.confirms.Insert(77);
    oldPublic = a.own_public_key;
    before = A().sent.size();
    fabric->Send(AddrB(), AddrA(), Sealed(" RST", kRST));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_EQ(a.own_public_key, oldPublic);
    EXPECT_TRUE(a.confirms.Contains(77));
    EXPECT_EQ(A().sent.size(), before);
}

// Mended: a handshake whose keying fails never reports a (re)connection.
TEST_P(Handshake, FailedKeyingReportsNoConnection) {

    // ACK carrying a value the agreement refuses.
    ASSERT_TRUE(A().Connect(AddrB()));
    fabric->Send(AddrB(), AddrA(), Ack(kRejectedPublicValue, 1));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_FALSE(PeerOfA().connected);
    EXPECT_FALSE(A().IsConnected(AddrB()));
    EXPECT_FALSE(A().TakeFlag(AddrB()));

    // A CON that fails to key is not answered; the ACK that follows with the same value changes nothing.
    A().ResetPeer(AddrB(), &PeerOfA());  // waiting again, counter 2
    const size_t before = A().sent.size();
    fabric->Send(AddrB(), AddrA(), Con(kRejectedPublicValue, 2));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_EQ(A().sent.size(), before);
    EXPECT_FALSE(PeerOfA().connected);
    fabric->Send(AddrB(), AddrA(), Ack(kRejectedPublicValue, 2));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_FALSE(PeerOfA().connected);
    EXPECT_FALSE(A().TakeFlag(AddrB()));

    // A stranger's CON with a refused value: no answer, no connection, and no record left behind.
    const size_t events = A().events.size();
    fabric->Send(fabric->Stranger(), AddrA(), Con(kRejectedPublicValue, 1));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_EQ(A().Peer(fabric->Stranger()), nullptr);
    ASSERT_EQ(A().events.size(), events + 1);
    EXPECT_FALSE(A().events.back().withRecord);
    EXPECT_TRUE(fabric->StrangerMail().empty());
}

TEST_P(Handshake, ShutdownTellsEveryPeer) {
    Connected();
    ASSERT_TRUE(A().Connect(fabric->Stranger()));
    A().Shutdown();
    const auto discs = A().SentOfClass(kDISC);
    ASSERT_EQ(discs.size(), 2u);
    for (const Wire& w : discs) EXPECT_EQ(w.bytes, "\x5d" "DSC");
    EXPECT_FALSE(A().IsConnected(sockaddr_in{}));
    EXPECT_FALSE(A().IsConnected(AddrB()));
    EXPECT_FALSE(A().TakeFlag(AddrB()));
}

TEST_P(Handshake, DatagramsOverTheMaximumAreNeverReceived) {
    std::string con = MakeHello(kCON, PublicValue(), 1);
    for (size_t size : {841u, 1500u}) {
        std::string big = con + std::string(size - con.size(), 'p');
        fabric->Send(fabric->Stranger(), AddrA(), Sealed(big, kCON));
        ASSERT_TRUE(fabric->DeliverOne(A())) << size;
        EXPECT_EQ(A().Peer(fabric->Stranger()), nullptr) << size;
    }
    std::string largest = con + std::string(840 - con.size(), 'p');
    fabric->Send(fabric->Stranger(), AddrA(), Sealed(largest, kCON));
    ASSERT_TRUE(fabric->DeliverOne(A()));
    ASSERT_NE(A().Peer(fabric->Stranger()), nullptr);
    EXPECT_TRUE(A().Peer(fabric->Stranger())->connected);
}

TEST_P(Handshake, WrappedControlDatagramsAreHandledInside) {
    Connected();
    PeerState& a = PeerOfA();
    a.SRC = true;
    // A reset inside a wrapped ping's envelope is a reset.
    std::string wrapped = Sealed(std::string(" \0\0\x12\x34", 5) + Sealed(" RST", kRST), kWRAPPNG);
    fabric->Send(AddrB(), AddrA(), wrapped);
    ASSERT_TRUE(fabric->DeliverOne(A()));
    EXPECT_FALSE(a.connected);
}

INSTANTIATE_TEST_SUITE_P(Fabrics, Handshake, testing::Values("loopback", "seam"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(Open, PortInUseFails) {
    TestConnection probe;  // holds a port
    const uint16_t port = ntohs(probe.Address().sin_port);
    UDPConnection second;
    EXPECT_FALSE(second.Open(port));
    EXPECT_FALSE(second.Open(port));  // the socket stays; binding again still fails
}

}  // namespace
