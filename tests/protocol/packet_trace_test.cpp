/*
 * Checks that LogPacket gates its output by the logger's level. At INFO it writes no line and
 * never asks the packet for Detail. At DEBUG it writes one line with the sender's address and the
 * packet's Summary. At ADVDEBUG it also calls Detail once, yet it still records only that DEBUG
 * line. The fixture pins the clock so every stamp reads 1234.567, and a RoomInfo subclass counts
 * its Detail calls.
 */
#include "protocol/packet_trace.h"

#include "platform/clock.h"
#include "protocol/room_info.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

// Counts how often its further text is asked for.
class CountingPacket : public Packet::RoomInfo {
public:
    std::string Detail() const override {
        ++details;
        return "detail";
    }
    // Mutable so that the const Detail override can count its calls.
    mutable int details = 0;
};

class PacketTrace : public testing::Test {
protected:
    PacketTrace() {
        // 1234 s and 567000 µs print as the stamp 1234.567.
        clock.SetUnixTime(1234, 567000);
        logger.SetLogSize(1000);
        packet.room_guid = RoomGuid(0, 0, 0, 0, 0, 0, 0);
        packet.room_server_ip = IPv4Address(10, 0, 0, 1);
        packet.room_server_port = 5000;
    }

    platform::ManualClock clock;
    platform::ScopedClockSource use{clock};
    Logger logger{INFO, nullptr, false, nullptr, nullptr, true};
    CountingPacket packet;
};

TEST_F(PacketTrace, NothingBelowDebug) {
    LogPacket(logger, packet, IPv4Address(192, 168, 0, 9), 4000);
    EXPECT_TRUE(logger.RecentLines(DEBUG).empty());
    EXPECT_EQ(packet.details, 0);
}

TEST_F(PacketTrace, OneDebugLineAndTheDetailOnlyFromAdvDebug) {
    logger.SetLevel(DEBUG);
    LogPacket(logger, packet, IPv4Address(192, 168, 0, 9), 4000);
    auto lines = logger.RecentLines(DEBUG);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "1234.567 DEBUG [Packet]: from 192.168.0.9:4000 -> ROOMINFO room_server_ip 10.0.0.1 "
                             "room_server_port 5000 error: 0");
    EXPECT_EQ(packet.details, 0);

    logger.SetLevel(ADVDEBUG);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    // htons puts 65535 in network order, and the logged line shows it back as 65535.
    source.sin_port = htons(65535);
    inet_pton(AF_INET, "172.16.5.250", &source.sin_addr);
    LogPacket(logger, packet, source);
    lines = logger.RecentLines(DEBUG);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "1234.567 DEBUG [Packet]: from 172.16.5.250:65535 -> ROOMINFO room_server_ip "
                             "10.0.0.1 room_server_port 5000 error: 0");
    EXPECT_EQ(packet.details, 1);  // produced, then discarded
    EXPECT_TRUE(logger.RecentLines(ADVDEBUG).empty());
}

}  // namespace
