#pragma once
// A complaint filed by the player about the room or another player, sent to the room server.

#include "protocol/room_packet.h"

namespace Packet {

class ComplaintRequest : public RoomPacket {
public:
    static constexpr uint8_t kType = 0x0C;

    ComplaintRequest() : RoomPacket(kType) {}
    ComplaintRequest(uint64_t complainer, bool hasComplainee, uint64_t complainee, std::string text1,
                     std::string text2, std::string text3)
        : RoomPacket(kType), complainer_id(complainer), has_complainee(hasComplainee), complainee_id(complainee),
          text_1(std::move(text1)), text_2(std::move(text2)), text_3(std::move(text3)) {}
    explicit ComplaintRequest(std::string bytes) : RoomPacket(std::move(bytes)) { Decode(); }

    std::string Summary() const override;

    uint64_t complainer_id = 0;
    bool has_complainee = false;
    uint64_t complainee_id = 0;  // travels only with has_complainee; 0 when absent
    uint32_t wend_room_id = 0;
    std::string text_1;
    std::string text_2;
    std::string text_3;
    std::string text_4;  // the client always sends it empty

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
