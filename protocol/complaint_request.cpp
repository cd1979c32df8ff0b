/*
 * Serialises a complaint in a fixed order: the complainer id, a flag, the complainee id only when
 * the flag is set, the room id, then four strings. ReadFields must mirror WriteFields step for
 * step, because the optional id shifts every later field.
 */
#include "protocol/complaint_request.h"

#include <cstdio>

namespace Packet {

void ComplaintRequest::WriteFields() {
    WriteVarUInt64(complainer_id);
    WriteBool(has_complainee);
    if (has_complainee) WriteVarUInt64(complainee_id);
    WriteVarUInt32(wend_room_id);
    WriteString(text_1);
    WriteString(text_2);
    WriteString(text_3);
    WriteString(text_4);
}

void ComplaintRequest::ReadFields() {
    complainer_id = ReadVarUInt64();
    has_complainee = ReadBool();
    // A missing complainee reads as 0, the field's default.
    complainee_id = has_complainee ? ReadVarUInt64() : 0;
    wend_room_id = ReadVarUInt32();
    text_1 = ReadString();
    text_2 = ReadString();
    text_3 = ReadString();
    text_4 = ReadString();
}

std::string ComplaintRequest::Summary() const {
    char text[160];
    // There are two summary forms, so a complaint without a complainee prints no id for it.
    if (has_complainee) {
        snprintf(text, sizeof text, "COMPLAINTREQUEST ComplainerID %llu ComplaineeID %llu RoomID %u",
                 static_cast<unsigned long long>(complainer_id), static_cast<unsigned long long>(complainee_id),
                 wend_room_id);
    } else {
        snprintf(text, sizeof text, "COMPLAINTREQUEST ComplainerID %llu no complainee RoomID %u",
                 static_cast<unsigned long long>(complainer_id), wend_room_id);
    }
    return text;
}

}  // namespace Packet
