/*
 * Holds the process-wide table of token keys, reached through Instance, with a usable window of
 * count_ entries from offset_. Add appends keys and SetUsable sets the window. RandomUsable and
 * FindUsable look only inside the window and return null until it fits within the entries; At
 * reaches any entry. Clear empties the entries and the window.
 */
#include "protocol/token_key_table.h"

#include <random>

TokenKeyTable& TokenKeyTable::Instance() {
    static TokenKeyTable table;
    return table;
}

namespace {
// Built when the library is loaded, before the client singleton, so that it outlives the client's teardown at
// process exit.
[[maybe_unused]] const TokenKeyTable& g_builtAtLoad = TokenKeyTable::Instance();
}  // namespace

void TokenKeyTable::Clear() {
    entries_.clear();
    offset_ = 0;
    count_ = 0;
}

void TokenKeyTable::Add(int32_t key_id, std::string key) { entries_.push_back({key_id, std::move(key)}); }

void TokenKeyTable::SetUsable(uint32_t offset, uint32_t count) {
    offset_ = offset;
    count_ = count;
}

// The sum is taken in 64 bits so offset plus count cannot wrap. Example: five entries with offset
// 2 are usable for count 3 but not for count 4.
bool TokenKeyTable::Usable() const { return count_ != 0 && entries_.size() >= uint64_t{offset_} + count_; }

const TokenKeyTable::Entry* TokenKeyTable::At(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= entries_.size()) return nullptr;
    return &entries_[static_cast<size_t>(index)];
}

const TokenKeyTable::Entry* TokenKeyTable::RandomUsable() const {
    if (!Usable()) return nullptr;
    thread_local std::minstd_rand generator{std::random_device{}()};
    // The remainder keeps the index in [offset_, offset_ + count_).
    return &entries_[offset_ + generator() % count_];
}

const TokenKeyTable::Entry* TokenKeyTable::FindUsable(int32_t key_id) const {
    if (!Usable()) return nullptr;
    for (uint32_t i = offset_; i < offset_ + count_; ++i) {
        if (entries_[i].key_id == key_id) return &entries_[i];
    }
    return nullptr;
}
