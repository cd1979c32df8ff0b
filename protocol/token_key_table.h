#pragma once
// The process-wide table of room-token signing keys. It starts empty and nothing in the library adds keys,
// so the client never signs or checks signatures; a back end or a test fills it before use, from one thread.

#include <cstdint>
#include <string>
#include <vector>

class TokenKeyTable {
public:
    struct Entry {
        int32_t key_id;
        std::string key;  // a key blob in standard Base64 text
    };

    static TokenKeyTable& Instance();

    void Clear();
    void Add(int32_t key_id, std::string key);
    // Entries offset .. offset + count - 1 are the usable keys.
    void SetUsable(uint32_t offset, uint32_t count);

    // count is not 0 and the entries reach offset + count.
    bool Usable() const;
    // The entry at an index; null when the index is negative or past the end.
    const Entry* At(int64_t index) const;
    // A random usable entry; null when the table is not usable.
    const Entry* RandomUsable() const;
    // The usable entry with this id; null when there is none.
    const Entry* FindUsable(int32_t key_id) const;

private:
    uint32_t offset_ = 0;
    uint32_t count_ = 0;
    std::vector<Entry> entries_;
};
