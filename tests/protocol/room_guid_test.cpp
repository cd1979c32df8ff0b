/*
 * Checks RoomGuid's text form, its binary form and reading it back, partial reads, ordering, and
 * how a fresh GUID is stamped. The text form lists the seven fields in constructor order as d, a,
 * i, o, ts and tus, then a bare last field ended by X. The binary form writes the second and third
 * fields as two big-endian bytes each and the others as base-128.
 */
#include "protocol/room_guid.h"

#include "foundation/byte_buffer.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;

TEST(RoomGuid, TextAndBinaryForms) {
    const struct {
        RoomGuid guid;
        const char* text;
        std::string bytes;
    } table[] = {
        {RoomGuid(0, 0, 0, 0, 0, 0, 0), "d0.a0.i0.o0.ts0.tus0.0X", std::string(9, '\0')},
        {RoomGuid(300, 0, 0, 0, 0, 0, 0), "d300.a0.i0.o0.ts0.tus0.0X", Bytes({0x82, 0x2C}) + std::string(8, '\0')},
        {RoomGuid(0, 0x0102, 0, 0, 0, 0, 0), "d0.a258.i0.o0.ts0.tus0.0X", Bytes({0, 1, 2, 0, 0, 0, 0, 0, 0})},
        {RoomGuid(~uint64_t{0}, 65535, 7, 0xFFFFFFFF, 1700000000, 999000, 4242),
         "d18446744073709551615.a65535.i7.o4294967295.ts1700000000.tus999000.4242X",
         wiremodel::VarUInt(~uint64_t{0}) + Bytes({0xFF, 0xFF, 0x00, 0x07}) + wiremodel::VarUInt(0xFFFFFFFF) +
             wiremodel::VarUInt(1700000000) + wiremodel::VarUInt(999000) + wiremodel::VarUInt(4242)},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.guid.ToString(), row.text);
        EXPECT_EQ(Hex(row.guid.Serialise()), Hex(row.bytes)) << row.text;
        RoomGuid back;
        // Bytes after the seventh field are left unread.
        back.Deserialise(row.bytes + "trailing bytes are ignored");
        EXPECT_EQ(back, row.guid) << row.text;
    }
}

TEST(RoomGuid, ShortBytesThrowAndKeepWhatWasRead) {
    RoomGuid guid(1, 2, 3, 4, 5, 6, 7);
    const std::string bytes = RoomGuid(9, 8, 7, 6, 5, 4, 3).Serialise();
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // Each cut, from no bytes up to one byte short, throws. Fields read before the bytes ran
        // out keep their new values, so the fields checked below hold the second GUID's values.
        EXPECT_THROW(guid.Deserialise(bytes.substr(0, cut)), BB_EndOfData) << cut;
    }
    EXPECT_EQ(guid.developer_id, 9u);
    EXPECT_EQ(guid.auth_id, 6u);
    EXPECT_EQ(guid.tus, 4u);
}

TEST(RoomGuid, EqualityAndOrder) {
    const RoomGuid a(1, 2, 3, 4, 5, 6, 7);
    const RoomGuid b(1, 2, 3, 4, 5, 6, 8);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(b <= a);
    EXPECT_TRUE(a <= a);
    EXPECT_EQ(a, RoomGuid(1, 2, 3, 4, 5, 6, 7));
    // Earlier fields decide first, each unsigned.
    EXPECT_TRUE(RoomGuid(1, 0, 0, 0, 0, 0, 0xFFFFFFFF) < RoomGuid(2, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(RoomGuid(0, 1, 0, 0, 0, 0, 0) < RoomGuid(0, 0x8000, 0, 0, 0, 0, 0));
    EXPECT_TRUE(RoomGuid(0, 0, 0, 1, 0, 0, 0) < RoomGuid(0, 0, 0, 0x80000000u, 0, 0, 0));
}

TEST(RoomGuid, FreshGuidIsStampedFromTheTickAndTheProcess) {
    platform::ManualClock clock;
    platform::ScopedClockSource use(clock);
    clock.SetTickMs(1000);
    const RoomGuid first;
    // ts is the tick in whole seconds, so 1000 ms gives 1, and tus is the remainder in
    // microseconds.
    EXPECT_EQ(first.ts, 1u);
    EXPECT_EQ(first.tus, 0u);
    EXPECT_EQ(first.pid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(first.developer_id, 0u);
    EXPECT_EQ(first.auth_id, 0u);
    clock.AdvanceMs(1001);
    const RoomGuid second;
    // 2001 ms gives ts 2 and tus 1000.
    EXPECT_EQ(second.ts, 2u);
    EXPECT_EQ(second.tus, 1000u);
}

}  // namespace
