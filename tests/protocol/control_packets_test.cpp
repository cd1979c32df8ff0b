// The audio server's control packets: NAT keep-alive and reply, client information, ping and ping reply.
#include "protocol/client_info.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"

#include <gtest/gtest.h>

#include "tests/protocol/audio_packet_check.h"
#include "tests/protocol/room_packet_check.h"
#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;
using wiremodel::String;
using wiretest::ErrorOf;
using wiretest::ExpectPlainWire;
using wiretest::ExpectWire;

// Ping goes out as plain bytes: after the version and type bytes, its timestamp follows in four
// big-endian bytes, and 0x01020304 prints as 16909060.
TEST(ControlPackets, PingAndReply) {
    Packet::Ping ping;
    EXPECT_EQ(ping.timestamp, 0u);
    ping.timestamp = 0x01020304;
    ExpectPlainWire(ping, Bytes({0x05, 0x19, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(ping.Summary(), "PING Timestamp 16909060");
    EXPECT_EQ(ping.ToString(), "PING Timestamp 16909060\n");

    Packet::PingReply reply;
    reply.timestamp = 0x01020304;
    ExpectWire(reply, Bytes({0x05, 0x1A, 0x01, 0x02, 0x03, 0x04}));
    // With seed 0, the reply's four timestamp bytes change and the seed byte 0x00 follows them.
    // The same message is therefore six bytes plain and seven scrambled, and decoding takes the
    // seed back off.
    reply.UseSeed(0x00);
    EXPECT_EQ(Hex(reply.Encode(false)), "051a0470848000");
    EXPECT_EQ(reply.Summary(), "PINGREPLY Timestamp 16909060");
    EXPECT_EQ(Packet::PingReply(Bytes({0x05, 0x1A, 0x04, 0x70, 0x84, 0x80, 0x00}), false).timestamp, 0x01020304u);
}

TEST(ControlPackets, Nat) {
    Packet::Nat blank;
    EXPECT_EQ(blank.ID, ~uint64_t{0});
    // The empty name is a zero count and the all-ones ID takes the ten-byte variable-length form.
    // The five fields after it are each one zero byte.
    ExpectWire(blank, Bytes({0x05, 0x1E, 0x00, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00,
                             0x00, 0x00, 0x00, 0x00}));

    Packet::Nat nat;
    nat.Name = "Ann";
    nat.ID = 300;
    nat.StrMax = 3;
    nat.StrPref = 3;
    nat.Codec = 21;
    nat.Rate = 16000;
    nat.trailing_string = "x";
    // ID 300 becomes the two variable-length bytes 0x82 0x2C, and the rate 16000 is sent as 0x10,
    // that is 16.
    ExpectWire(nat, Bytes({0x05, 0x1E}) + String("Ann") + Bytes({0x82, 0x2C, 0x03, 0x03, 0x15, 0x10}) + String("x"));
    EXPECT_EQ(nat.Summary(), "NAT Name Ann, ID 300, StrMax 3, StrPref 3, Codec 21, Rate 16000");
    EXPECT_EQ(nat.Detail(), "");

    // Rates travel in whole kilohertz.
    nat.Rate = 44100;
    const Packet::Nat received(nat.Encode(false), false);
    // 44100 loses its remainder and comes back as 44000.
    EXPECT_EQ(received.Rate, 44000u);
    EXPECT_EQ(received.Name, "Ann");
    EXPECT_EQ(received.trailing_string, "x");
}

TEST(ControlPackets, NatReply) {
    Packet::NatReply reply;
    reply.ID = 7;
    reply.Rate = 16000;
    reply.Codec = 21;
    reply.ASName = "as1";
    reply.trailing_byte = 9;
    // The empty GsName is a single zero count byte between ASName and the trailing byte.
    ExpectWire(reply, Bytes({0x05, 0x1F, 0x07, 0x10, 0x15}) + String("as1") + Bytes({0x00, 0x09}));
    EXPECT_EQ(reply.Summary(), "NATREPLY ID 7, Rate 16000, Codec 21, ASName as1, GsName ");

    reply.GsName = "gs";
    const Packet::NatReply received(reply.Encode(false), false);
    EXPECT_EQ(received.GsName, "gs");
    EXPECT_EQ(received.trailing_byte, 9);
    EXPECT_EQ(received.Summary(), "NATREPLY ID 7, Rate 16000, Codec 21, ASName as1, GsName gs");
    // A fresh reply's ID is all ones, as in Nat.
    EXPECT_EQ(Packet::NatReply().ID, ~uint64_t{0});
}

TEST(ControlPackets, ClientInfo) {
    Packet::ClientInfo info;
    // With player ID 5 and voice font 2, the body after the header is nine bytes.
    EXPECT_EQ(info.player_id, ~uint64_t{0});
    EXPECT_EQ(info.voice_font, 0u);
    info.player_id = 5;
    info.voice_font = 2;
    ExpectWire(info, Bytes({0x05, 0x31, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(info.Summary(), "CLIENTINFO Player ID: 5, PrivID: 0, Voice font: 2\n");

    info.voice_font = Packet::ClientInfo::kCustomVoiceFont;
    info.PrivID = 0x01020304;
    const Packet::ClientInfo received(info.Encode(false), false);
    // kCustomVoiceFont travels as the full 32-bit value 0xFFFFFFFF, which Summary prints in
    // decimal.
    EXPECT_EQ(received.voice_font, 0xFFFFFFFFu);
    EXPECT_EQ(received.PrivID, 0x01020304u);
    EXPECT_EQ(received.Summary(), "CLIENTINFO Player ID: 5, PrivID: 16909060, Voice font: 4294967295\n");
}

TEST(ControlPackets, DecodingErrors) {
    // A timestamp one byte short gives End of data, one byte over gives Extra data, and version 6
    // is refused.
    EXPECT_EQ(ErrorOf([] { Packet::Ping p(Bytes({0x05, 0x19, 0x01, 0x02, 0x03}), false); }), "End of data");
    EXPECT_EQ(ErrorOf([] { Packet::Ping p(Bytes({0x05, 0x19, 0x01, 0x02, 0x03, 0x04, 0x05}), false); }), "Extra data");
    EXPECT_EQ(ErrorOf([] { Packet::Ping p(Bytes({0x06, 0x19, 0x01, 0x02, 0x03, 0x04}), false); }),
              "Unsupported version");
    // Scrambled with seed 1 and cut after the codec byte, the 0x09 that follows is read as
    // ASName's count of nine bytes, and none are left.
    EXPECT_EQ(ErrorOf([] { Packet::NatReply p(wiremodel::Scrambled(Bytes({0x05, 0x1F, 0x07, 0x10, 0x15, 0x09}), 1),
                                            false); }),
              "End of data");
    // Nine zero bytes make a whole ClientInfo body, so the one byte after them is left over.
    EXPECT_EQ(ErrorOf([] { Packet::ClientInfo p(wiremodel::Scrambled(Bytes({0x05, 0x31}) + std::string(9, '\0') +
                                                                       Bytes({0x00}), 1), false); }),
              "Extra data");
}

}  // namespace
