// The messages that reach a room: request, room information, join and join reply.
#include "protocol/room_info.h"
#include "protocol/room_join.h"
#include "protocol/room_join_reply.h"
#include "protocol/room_request.h"

#include "foundation/byte_buffer.h"

#include <gtest/gtest.h>

#include "tests/protocol/room_packet_check.h"
#include "tests/protocol/sample_token.h"
#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;
using wiremodel::String;
using wiretest::ExpectWire;
using wiretest::SampleToken;

TEST(RoomEntryPackets, Request) {
    Packet::RoomRequest request(RoomToken::kDecodeClient);
    // A request built with kDecodeClient has a token whose DecodeFlags reads 1.
    EXPECT_EQ(request.token.DecodeFlags(), 1u);
    request.client_app_version = "Game 7";
    request.client_dll_version = "1.3.0";
    request.token = SampleToken();
    // The token goes out as one length-prefixed string of its Serialise bytes after the two
    // version strings. Detail is not compared, because the received token prints differently.
    ExpectWire(request, Bytes({0x05, 0x81}) + String("Game 7") + String("1.3.0") + String(request.token.Serialise()),
               false);
    // Summary shows no fields; they appear only in Detail.
    EXPECT_EQ(request.Summary(), "ROOMREQUEST \n");
    EXPECT_EQ(request.Detail(), "ROOMREQUEST client_app_version: Game 7, client_dll_version: 1.3.0, token: " +
                                    request.token.Print(""));

    const Packet::RoomRequest received(request.Encode(false));
    // The token's checksum still verifies after the round trip.
    EXPECT_TRUE(received.token.VerifyChecksum());
    EXPECT_EQ(received.token.guid, request.token.guid);
}

TEST(RoomEntryPackets, Join) {
    Packet::RoomJoin join(RoomToken::kDecodeClient);
    join.client_app_version = "Game 7";
    join.client_dll_version = "1.3.0";
    join.token = SampleToken();
    join.game_player_id = ~uint64_t{0};
    // game_player_id is written as eight fixed bytes, not base-128, here all 0xFF. The final zero
    // byte is where player_name, empty here, is written.
    ExpectWire(join, Bytes({0x05, 0x83}) + String("Game 7") + String("1.3.0") + String(join.token.Serialise()) +
                         std::string(8, '\xFF') + Bytes({0x00}),
               false);
    EXPECT_EQ(join.Summary(),
              "ROOMJOIN client_app_version: Game 7, client_dll_version: 1.3.0, game_player_id 18446744073709551615\n");
    EXPECT_EQ(join.Detail(), "ROOMJOIN token: " + join.token.Print(""));

    join.player_name = "Ann";
    const Packet::RoomJoin received(join.Encode(false));
    EXPECT_EQ(received.player_name, "Ann");
    EXPECT_EQ(received.game_player_id, ~uint64_t{0});
    // player_name travels on the wire, but Summary never prints it.
    EXPECT_EQ(received.Summary().find("Ann"), std::string::npos);  // the name is not printed
}

TEST(RoomEntryPackets, RoomInfo) {
    Packet::RoomInfo info;
    EXPECT_EQ(info.room_server_ip, IPv4Address());
    info.room_guid = RoomGuid(0, 0, 0, 0, 0, 0, 0);
    info.room_server_ip = IPv4Address(10, 0, 0, 1);
    info.room_server_port = 5000;
    // The GUID goes out as a string of length 9 holding nine zero bytes for the all-zero GUID.
    // Then come four IP bytes, port 5000 as 0x13 0x88, and the error as four bytes.
    ExpectWire(info, Bytes({0x05, 0x82, 0x09}) + std::string(9, '\0') +
                         Bytes({0x0A, 0x00, 0x00, 0x01, 0x13, 0x88, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(info.Summary(), "ROOMINFO room_server_ip 10.0.0.1 room_server_port 5000 error: 0");
    EXPECT_EQ(info.Detail(), "");

    info.error = -1;
    EXPECT_EQ(info.Summary(), "ROOMINFO room_server_ip 10.0.0.1 room_server_port 5000 error: -1");
    // A seed set before Encode still lets the negative error survive the round trip.
    info.UseSeed(0x10);
    const Packet::RoomInfo refused(info.Encode(false));
    EXPECT_EQ(refused.error, -1);

    // Bytes after the GUID inside its string are ignored.
    const RoomGuid guid(5, 0, 0, 0, 0, 0, 1);
    // The GUID string carries three extra bytes. The error bytes 0 0 0 1 read as 1, and 0x00 0x50
    // reads as port 80.
    const Packet::RoomInfo extended(wiremodel::Scrambled(
        Bytes({0x05, 0x82}) + String(guid.Serialise() + "xyz") + Bytes({192, 168, 0, 10, 0x00, 0x50, 0, 0, 0, 1}),
        77));
    EXPECT_EQ(extended.room_guid, guid);
    EXPECT_EQ(extended.room_server_ip, IPv4Address(192, 168, 0, 10));
    EXPECT_EQ(extended.room_server_port, 80);
    EXPECT_EQ(extended.error, 1);

    // A GUID string shorter than a GUID is the byte serialiser's error; a missing error field is the packet's.
    EXPECT_THROW(Packet::RoomInfo(wiremodel::Scrambled(Bytes({0x05, 0x82, 0x01, 0x00}), 1)), BB_EndOfData);
    // Only two of the four error bytes are present.
    EXPECT_THROW(Packet::RoomInfo(wiremodel::Scrambled(
                     Bytes({0x05, 0x82, 0x09}) + std::string(9, '\0') + Bytes({10, 0, 0, 1, 0x13, 0x88, 0, 0}), 1)),
                 Packet::EndOfData);
}

TEST(RoomEntryPackets, JoinReply) {
    Packet::RoomJoinReply reply;
    reply.room_guid = RoomGuid(0, 0, 0, 0, 0, 0, 0);
    reply.wend_player_id = 5;
    reply.wend_game_id = 7;
    reply.wend_room_id = 300;
    reply.channel_mapping = 1;
    reply.as_ip = IPv4Address(192, 168, 1, 20);
    reply.as_port = 4000;
    // Here wend_player_id 5 takes one byte and wend_game_id 7 takes two bytes, 0x00 0x07.
    // wend_room_id 300 follows as the base-128 bytes 0x82 0x2C, then channel_mapping, the four IP
    // bytes, port 4000 as 0x0F 0xA0, and four error bytes.
    ExpectWire(reply, Bytes({0x05, 0x84, 0x09}) + std::string(9, '\0') +
                          Bytes({0x05, 0x00, 0x07, 0x82, 0x2C, 0x01, 0xC0, 0xA8, 0x01, 0x14, 0x0F, 0xA0, 0x00, 0x00,
                                 0x00, 0x00}));
    EXPECT_EQ(reply.Summary(),
              "ROOMJOINREPLY rooom_guid=d0.a0.i0.o0.ts0.tus0.0X\n"
              "ROOMJOINREPLY as_ip=192.168.1.20 as_port=4000 wend_player_id=5 wend_game_id=7wend_room_id=300 "
              "error: 0\n");
    EXPECT_EQ(reply.Detail(), "");

    reply.error = -1;
    reply.wend_player_id = ~uint64_t{0};
    const Packet::RoomJoinReply received(reply.Encode(false));
    EXPECT_EQ(received.error, -1);
    // An all-ones player id and a negative error both survive the round trip.
    EXPECT_EQ(received.wend_player_id, ~uint64_t{0});
    EXPECT_EQ(received.channel_mapping, 1);
    EXPECT_EQ(received.as_ip, IPv4Address(192, 168, 1, 20));
    EXPECT_NE(received.Summary().find(" error: -1\n"), std::string::npos);
}

TEST(RoomEntryPackets, TokenThatDoesNotDecodeIsTheSerialisersError) {
    const std::string plain = Bytes({0x05, 0x81}) + String("a") + String("b") + String("2.0");  // no terminator
    // The third string, 2.0, is read as the token and runs out of bytes, so the serialiser's
    // BB_EndOfData reaches the caller as it is.
    EXPECT_THROW(Packet::RoomRequest{wiremodel::Scrambled(plain, 8)}, BB_EndOfData);
}

}  // namespace
