// The in-room messages: position, mute, emphasis, leave, ping, disconnect and complaint.
#include "protocol/complaint_request.h"
#include "protocol/room_disconnect.h"
#include "protocol/room_emphasise.h"
#include "protocol/room_leave.h"
#include "protocol/room_mute.h"
#include "protocol/room_ping.h"
#include "protocol/room_position.h"

#include "foundation/byte_buffer.h"

#include <gtest/gtest.h>

#include "tests/protocol/room_packet_check.h"
#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;
using wiremodel::String;
using wiretest::ExpectWire;

TEST(RoomSessionPackets, Position) {
    Packet::RoomPosition position;
    position.game_player_id = 1;
    position.wend_room_id = 2;
    position.x = -1;
    position.y = 0;
    position.z = 256;
    position.yaw = 359;
    position.pitch = -90;
    position.roll = 180;
    // x -1 goes out as four 0xFF bytes and z 256 as 0x00 0x00 0x01 0x00. yaw, pitch and roll take
    // two signed big-endian bytes each: 359 is 0x01 0x67 and -90 is 0xFF 0xA6.
    const std::string plain = Bytes({0x05, 0x85, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x01, 0x00, 0x01, 0x67, 0xFF, 0xA6, 0x00, 0xB4});
    ExpectWire(position, plain);
    EXPECT_EQ(position.Summary(), "ROOMPOS game_player_id 1 RoomID 2,  XYZ -1 0 256, NPR 359 -90 180");
    EXPECT_EQ(position.Detail(), "");

    const Packet::RoomPosition received(wiremodel::Scrambled(plain, 3));
    EXPECT_EQ(received.x, -1);
    EXPECT_EQ(received.z, 256);
    EXPECT_EQ(received.pitch, -90);
    EXPECT_EQ(received.roll, 180);
}

TEST(RoomSessionPackets, Mute) {
    Packet::RoomMute mute;
    mute.muter = 1;
    mute.wend_room_id = 2;
    // The trailing zero is the count of muted players.
    ExpectWire(mute, Bytes({0x05, 0x86, 0x01, 0x02, 0x00}));
    EXPECT_EQ(mute.Summary(), "MUTE number of elements:0");
    EXPECT_EQ(mute.Detail(), "ROOMMUTE  => Muter:1 wend_room_id:2\nROOMMUTE GameIDMutes{}");

    mute.muter = ~uint64_t{0};
    mute.muted_players = {3, 300};
    // The all-ones muter takes the full base-128 run, followed by the count 2 and the players 3
    // and 300.
    ExpectWire(mute, Bytes({0x05, 0x86}) + wiremodel::VarUInt(~uint64_t{0}) + Bytes({0x02, 0x02, 0x03, 0x82, 0x2C}));
    EXPECT_EQ(mute.Summary(), "MUTE number of elements:2");
    EXPECT_EQ(mute.Detail(), "ROOMMUTE  => Muter:18446744073709551615 wend_room_id:2\nROOMMUTE GameIDMutes{3 300 }");
}

TEST(RoomSessionPackets, Emphasise) {
    Packet::RoomEmphasise emphasise;
    emphasise.emphasiser = 1;
    emphasise.wend_room_id = 2;
    emphasise.emphasised_players = {{5, 1.5f}, {7, 0.5f}};
    // Each pair is the player id followed by its weight as a big-endian IEEE 754 float: 1.5 is
    // 0x3FC00000 and 0.5 is 0x3F000000.
    ExpectWire(emphasise, Bytes({0x05, 0x87, 0x01, 0x02, 0x02, 0x05, 0x3F, 0xC0, 0x00, 0x00, 0x07, 0x3F, 0x00, 0x00,
                                 0x00}));
    EXPECT_EQ(emphasise.Summary(), "EMPHASISE number of elements:2");
    EXPECT_EQ(emphasise.Detail(),
              "ROOMEMPHASIS  => Emphasiser:1 wend_room_id:2\nEMPHASISE   => (5, 1.5)\nEMPHASISE   => (7, 0.5)\n");

    emphasise.emphasised_players = {{9, 2.0f}, {10, 1.0f / 3.0f}};
    // Detail prints weights with six significant digits, so 2.0 shows as 2 and one third as
    // 0.333333.
    EXPECT_EQ(emphasise.Detail(),
              "ROOMEMPHASIS  => Emphasiser:1 wend_room_id:2\nEMPHASISE   => (9, 2)\nEMPHASISE   => (10, 0.333333)\n");
}

TEST(RoomSessionPackets, LeaveAndPingDifferOnlyInType) {
    Packet::RoomLeave leave;
    leave.game_player_id = 300;
    leave.wend_room_id = 70000;
    Packet::RoomPing ping;
    ping.game_player_id = 300;
    ping.wend_room_id = 70000;
    // 300 and 70000 in base-128 bytes: 2·128 + 44 gives 0x82 0x2C, and 4·16384 + 34·128 + 112
    // gives 0x84 0xA2 0x70.
    const std::string fields = Bytes({0x82, 0x2C, 0x84, 0xA2, 0x70});
    ExpectWire(leave, Bytes({0x05, 0x88}) + fields);
    ExpectWire(ping, Bytes({0x05, 0x92}) + fields);
    EXPECT_EQ(leave.Summary(), "ROOMLEAVE game_player_id= 300 wend_room_id=70000\n");
    EXPECT_EQ(ping.Summary(), "ROOMPING game_player_id 300 RoomID 70000");
    EXPECT_EQ(leave.Detail(), "");
    // For a ping, ToString adds no newline to Summary.
    EXPECT_EQ(ping.ToString(), ping.Summary());
}

TEST(RoomSessionPackets, Disconnect) {
    Packet::RoomDisconnect disconnect;
    disconnect.room_guid = RoomGuid(0, 0, 0, 0, 0, 0, 0);
    // 0xFFFF read as int16_t is -1, and it is written as two 0xFF bytes.
    disconnect.reason = static_cast<int16_t>(0xFFFF);
    const std::string plain = Bytes({0x05, 0x89, 0x09}) + std::string(9, '\0') + Bytes({0xFF, 0xFF});
    ExpectWire(disconnect, plain);
    EXPECT_EQ(disconnect.Summary(), "ROOMDISCONNECT room_guid:d0.a0.i0.o0.ts0.tus0.0X, reason -1");

    const RoomGuid guid(12, 1, 2, 3, 4, 5, 6);
    // Bytes after the GUID inside its string are skipped, and 0x00 0xC8 reads as reason 200.
    const Packet::RoomDisconnect received(
        wiremodel::Scrambled(Bytes({0x05, 0x89}) + String(guid.Serialise() + "more") + Bytes({0x00, 0xC8}), 1));
    EXPECT_EQ(received.room_guid, guid);
    EXPECT_EQ(received.reason, 200);

    // A GUID string shorter than a GUID is the byte serialiser's error.
    EXPECT_THROW(Packet::RoomDisconnect(wiremodel::Scrambled(Bytes({0x05, 0x89, 0x02, 0x00, 0x00, 0x00, 0x01}), 1)),
                 BB_EndOfData);
}

TEST(RoomSessionPackets, Complaint) {
    // Without a complainee, the fields are complainer 1, the flag 0x00 and the room id 2, then
    // four strings; the fourth, text_4, defaults to empty.
    Packet::ComplaintRequest without(1, false, 0, "one", "", "three");
    without.wend_room_id = 2;
    EXPECT_EQ(without.text_4, "");
    ExpectWire(without, Bytes({0x05, 0x0C, 0x01, 0x00, 0x02}) + String("one") + String("") + String("three") +
                            String(""));
    EXPECT_EQ(without.Summary(), "COMPLAINTREQUEST ComplainerID 1 no complainee RoomID 2");

    Packet::ComplaintRequest with(1, true, 9, "", "", "");
    with.wend_room_id = 2;
    // With the flag 0x01, the complainee id 9 goes between the flag and the room id.
    ExpectWire(with, Bytes({0x05, 0x0C, 0x01, 0x01, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(with.Summary(), "COMPLAINTREQUEST ComplainerID 1 ComplaineeID 9 RoomID 2");

    // Without a complainee none is read, and the id is 0 whatever the sender held.
    Packet::ComplaintRequest stale(1, false, 77, "", "", "");
    // The stale 77 is not written, so the receiver reads no complainee and leaves the id at 0.
    const Packet::ComplaintRequest received(stale.Encode(false));
    EXPECT_FALSE(received.has_complainee);
    EXPECT_EQ(received.complainee_id, 0u);

    const Packet::ComplaintRequest blank;
    // A default complaint still reports its type 0x0C.
    EXPECT_EQ(blank.GetType(), 0x0C);
    EXPECT_EQ(blank.complainer_id, 0u);
    EXPECT_FALSE(blank.has_complainee);
}

TEST(RoomSessionPackets, ListCountBeyondTheBytesEndsInEndOfData) {
    // Counts near 2^32 with a few entries present: the entries run out, nothing is reserved from the count.
    const std::string hugeCount = Bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F});
    for (const std::string& plain :
         {Bytes({0x05, 0x86, 0x01, 0x02}) + hugeCount + Bytes({0x03, 0x04}),
          Bytes({0x05, 0x87, 0x01, 0x02}) + hugeCount + Bytes({0x05, 0x3F, 0xC0, 0x00, 0x00, 0x07})}) {
        try {
            // The type read from the plain header chooses which list packet to decode.
            if (Packet::Packet::PeekType(plain, false) == Packet::RoomMute::kType) {
                Packet::RoomMute mute(wiremodel::Scrambled(plain, 4));
            } else {
                Packet::RoomEmphasise emphasise(wiremodel::Scrambled(plain, 4));
            }
            FAIL() << "decoded " << Hex(plain);
        } catch (const Packet::Exception& e) {
            // The error surfaces as the packet's Exception with the text End of data.
            EXPECT_EQ(e.what, "End of data");
        }
    }
}

}  // namespace
