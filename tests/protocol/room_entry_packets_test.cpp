// The messages that reach a room: request, room information, join and join reply.
#include "protocol/room_join.h"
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
    EXPECT_EQ(request.token.DecodeFlags(), 1u);
    request.client_app_version = "Game 7";
    request.client_dll_version = "1.3.0";
    request.token = SampleToken();
    ExpectWire(request, Bytes({0x05, 0x81}) + String("Game 7") + String("1.3.0") + String(request.token.Serialise()),
               false);
    EXPECT_EQ(request.Summary(), "ROOMREQUEST \n");
    EXPECT_EQ(request.Detail(), "ROOMREQUEST client_app_version: Game 7, client_dll_version: 1.3.0, token: " +
                                    request.token.Print(""));

    const Packet::RoomRequest received(request.Encode(false));
    EXPECT_TRUE(received.token.VerifyChecksum());
    EXPECT_EQ(received.token.guid, request.token.guid);
}

TEST(RoomEntryPackets, Join) {
    Packet::RoomJoin join(RoomToken::kDecodeClient);
    join.client_app_version = "Game 7";
    join.client_dll_version = "1.3.0";
    join.token = SampleToken();
    join.game_player_id = ~uint64_t{0};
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
    EXPECT_EQ(received.Summary().find("Ann"), std::string::npos);  // the name is not printed
}

TEST(RoomEntryPackets, TokenThatDoesNotDecodeIsTheSerialisersError) {
    const std::string plain = Bytes({0x05, 0x81}) + String("a") + String("b") + String("2.0");  // no terminator
    EXPECT_THROW(Packet::RoomRequest{wiremodel::Scrambled(plain, 8)}, BB_EndOfData);
}

}  // namespace
