/*
 * Checks the three blocks a room token carries, each on its own: a block decodes from hand-written
 * bytes, encodes back in canonical form and prints one field per line under a caller-given prefix.
 * The codec and room type numbers are also checked against their names. One object is reused
 * across cases within a test, so anything a decode failed to reset would show up as a wrong field.
 */
#include "foundation/byte_buffer.h"
#include "protocol/room_token.h"

#include <gtest/gtest.h>

#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;

TEST(RoomTokenBlocks, ClientBlock) {
    RoomToken::ClientData client;
    // The four bytes are an empty host name (length 0), the port 0x0001 = 1 and the codec byte
    // 0x14 = 20.
    client.Decode(Bytes({0x00, 0x00, 0x01, 0x14}));
    EXPECT_EQ(client.rmanager_fqdn, "");
    EXPECT_EQ(client.rmanager_port, 1);
    EXPECT_EQ(client.codec_id, 20);
    EXPECT_EQ(CodecRequirementName(client.codec_id), "TCS8");
    EXPECT_EQ(Hex(client.Encode()), "00000114");
    EXPECT_EQ(client.Print(">"), ">ClientData:\n>\trmanager_fqdn = \n>\trmanager_port = 1\n>\tcodec_id = 20\n");

    // Port bytes 0x1B 0x58 give 0x1B58 = 7000 and 0x15 is codec 21; the decode succeeds although
    // 0xEE is left unread.
    client.Decode(wiremodel::String("rm.example") + Bytes({0x1B, 0x58, 0x15, 0xEE}));  // a trailing byte
    EXPECT_EQ(client.rmanager_fqdn, "rm.example");
    EXPECT_EQ(client.rmanager_port, 7000);
    EXPECT_EQ(client.codec_id, 21);

    // A host name and a port, but no codec byte.
    EXPECT_THROW(client.Decode(Bytes({0x00, 0x00, 0x01})), BB_EndOfData);
}

TEST(RoomTokenBlocks, ServerBlock) {
    RoomToken::ServerData server;
    // Eight zero bytes are the smallest server block: each of its eight fields takes one byte, and
    // a list with a zero count takes only its count byte.
    server.Decode(std::string(8, '\0'));
    EXPECT_EQ(server, RoomToken::ServerData());
    EXPECT_EQ(Hex(RoomToken::ServerData().Encode()), "0000000000000000");

    server.hearing_profile.push_back({1.0f, 0.5f});
    // The point count that was the last zero byte becomes 01, followed by each point's distance
    // and gain as big-endian IEEE floats (1.0 = 3f800000, 0.5 = 3f000000).
    EXPECT_EQ(Hex(server.Encode()), "00000000000000" "01" "3f800000" "3f000000");

    // Names given as b, a, a become the set {a, b}; a decode starts from empty lists.
    const std::string unsorted = Bytes({0x01, 0x15, 0x10, 0x07, 0x03}) + wiremodel::String("b") +
                                 wiremodel::String("a") + wiremodel::String("a") + Bytes({0x00, 0x32, 0x00});
    // In order: slot room 1, codec 0x15 = 21, max people 0x10 = 16, room type 7, three names,
    // expiry 0, hearing range 0x32 = 50, and no points.
    server.Decode(unsorted);
    EXPECT_EQ(server.effects, (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(server.hearing_profile.empty());
    EXPECT_TRUE(server.is_slot_room);
    EXPECT_EQ(server.max_people, 16u);
    EXPECT_EQ(server.room_type, 7u);
    EXPECT_EQ(server.hearing_range, 50u);
    EXPECT_EQ(Hex(server.Encode()), Hex(Bytes({0x01, 0x15, 0x10, 0x07, 0x02}) + wiremodel::String("a") +
                                        wiremodel::String("b") + Bytes({0x00, 0x32, 0x00})));
    server.hearing_profile = {{1.0f, 0.5f}, {20.5f, 0.125f}};
    // Room type 7 has no name, so it prints in the Unknown form; effects and points each print on
    // one line, separated by commas and semicolons.
    EXPECT_EQ(server.Print("-"),
              "-ServerData:\n-\tis_slot_room = yes\n-\tmax_people = 16\n-\tcodec_id = 21\n"
              "-\troom_type = Unknown (enum = 7)\n-\teffects = {a,b}\n-\texpiry_timestamp = 0\n"
              "-\thearing_range = 50\n-\thearing_profile = {1,0.5;20.5,0.125}\n");

    // A count of points far beyond the bytes present ends in BB_EndOfData, not in a huge reservation.
    EXPECT_THROW(server.Decode(Bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F})),
                 BB_EndOfData);
    // Here the five-byte count sits at the effect-name list, after four one-byte fields, with a
    // single short name as the only data behind it.
    EXPECT_THROW(server.Decode(Bytes({0x00, 0x00, 0x00, 0x00, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 'x'})),
                 BB_EndOfData);
}

TEST(RoomTokenBlocks, SlotBlock) {
    RoomToken::SlotData slot;
    slot.count = 9;
    // Decoding nothing resets the whole block, which clears the count of 9 set just before.
    slot.Decode("");
    EXPECT_EQ(slot, RoomToken::SlotData());
    EXPECT_EQ(slot.Encode(), "");

    // The bytes are count 2, id 5 and expiry 0.
    slot.Decode(Bytes({0x02, 0x05, 0x00}));
    EXPECT_EQ(slot.count, 2u);
    EXPECT_EQ(slot.id, 5u);
    EXPECT_EQ(slot.expiry_timestamp, 0u);
    EXPECT_EQ(Hex(slot.Encode()), "020500");
    EXPECT_EQ(slot.Print(""), "SlotData:\n\tcount = 2\n\tid = 5\n\texpiry_timestamp = 0\n");

    // A count of 0 encodes as empty whatever else the block held.
    slot.Decode(Bytes({0x00, 0x05, 0x07}));
    EXPECT_EQ(slot.id, 5u);
    EXPECT_EQ(slot.Encode(), "");

    // With a nonzero count, a missing expiry field is an error rather than a default.
    EXPECT_THROW(slot.Decode(Bytes({0x02, 0x05})), BB_EndOfData);
}

TEST(RoomTokenBlocks, EnumerationNames) {
    const struct {
        uint32_t value;
        const char* codec;
        const char* room;
    } table[] = {
        {0, "NO-REQUIREMENT", "SPATIAL"},
        {1, "Unknown (enum = 1)", "WT"},
        {2, "Unknown (enum = 2)", "DIRECTIONAL_WT"},
        {7, "Unknown (enum = 7)", "Unknown (enum = 7)"},
        {19, "Unknown (enum = 19)", "Unknown (enum = 19)"},
        {20, "TCS8", "Unknown (enum = 20)"},
        {21, "TCS16", "Unknown (enum = 21)"},
    };
    for (const auto& row : table) {
        // Both lookups take any 32-bit value; a number without a name comes back as "Unknown (enum
        // = n)".
        EXPECT_EQ(CodecRequirementName(row.value), row.codec);
        EXPECT_EQ(RoomTypeName(row.value), row.room);
    }
}

}  // namespace
