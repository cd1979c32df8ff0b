#pragma once
// The identity of one room instance: in every room token, in the room servers' replies, and the key by which
// the client finds a room it has already joined.

#include <cstdint>
#include <string>

class RoomGuid {
public:
    // A fresh GUID: the ids 0, ts and tus from the millisecond tick, pid of this process.
    RoomGuid();
    RoomGuid(uint64_t developer, uint16_t application, uint16_t instance, uint32_t auth, uint32_t seconds,
             uint32_t microseconds, uint32_t process)
        : developer_id(developer), application_id(application), instance_id(instance), auth_id(auth),
          ts(seconds), tus(microseconds), pid(process) {}

    // "d%llu.a%u.i%u.o%u.ts%u.tus%u.%uX".
    std::string ToString() const;
    // The binary form, without a length prefix of its own.
    std::string Serialise() const;
    // Reads the binary form; bytes after the last field are ignored. Throws BB_EndOfData when the bytes end
    // early, keeping the fields read before.
    void Deserialise(const std::string& bytes);

    // Field by field in declaration order, each unsigned.
    friend auto operator<=>(const RoomGuid&, const RoomGuid&) = default;
    friend bool operator==(const RoomGuid&, const RoomGuid&) = default;

    uint64_t developer_id = 0;
    uint16_t application_id = 0;
    uint16_t instance_id = 0;
    uint32_t auth_id = 0;
    uint32_t ts = 0;   // creation time, whole seconds
    uint32_t tus = 0;  // the microseconds within that second
    uint32_t pid = 0;  // process id of the creator
};
