/*
 * Builds, prints and serialises a room identifier. A default-constructed one takes its time fields
 * from the millisecond tick and its pid from the process. Serialise and Deserialise share one
 * field order: varints except the two 16-bit ids.
 */
#include "protocol/room_guid.h"

#include "foundation/byte_buffer.h"
#include "platform/clock.h"

#include <cstdio>
#include <unistd.h>

RoomGuid::RoomGuid() {
    const uint32_t ms = platform::TickMs();
    ts = ms / 1000;
    // The tick is split into seconds and microseconds. For example, 12345 ms gives ts 12 and tus
    // 345000.
    tus = ms % 1000 * 1000;
    pid = static_cast<uint32_t>(getpid());
}

std::string RoomGuid::ToString() const {
    char text[1024];
    snprintf(text, sizeof text, "d%llu.a%u.i%u.o%u.ts%u.tus%u.%uX", static_cast<unsigned long long>(developer_id),
             static_cast<unsigned>(application_id), static_cast<unsigned>(instance_id), auth_id, ts, tus, pid);
    return text;
}

// The bytes have no length of their own, so callers wrap them, for example in a string.
std::string RoomGuid::Serialise() const {
    std::string out;
    writeVarUInt64(out, developer_id);
    writeU16(out, application_id);
    writeU16(out, instance_id);
    writeVarUInt32(out, auth_id);
    writeVarUInt32(out, ts);
    writeVarUInt32(out, tus);
    writeVarUInt32(out, pid);
    return out;
}

void RoomGuid::Deserialise(const std::string& bytes) {
    // The reader works on the given string alone and throws its own exceptions when the string
    // runs short.
    BBReader reader(bytes);
    developer_id = reader.readVarUInt64();
    application_id = reader.readU16();
    instance_id = reader.readU16();
    auth_id = reader.readVarUInt32();
    ts = reader.readVarUInt32();
    tus = reader.readVarUInt32();
    pid = reader.readVarUInt32();
}
