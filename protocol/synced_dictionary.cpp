/*
 * Implements both sides of the talker dictionary. The receiving side calls receive_version and
 * then receive_entry for each change item of a message, resolves short ids with lookup and reports
 * next_version. The flags that receive_version sets (out_of_step_, lookups_suspended_ and
 * stale_message_) decide whether later entries and lookups take effect. The sending side hands out
 * short ids with lookup_or_assign, reusing the least recently used slot through lru_ once
 * kSendingEntries are in use. confirm settles unconfirmed assignments by version and revert undoes
 * them. by_long_id_ and each entry's lru_position index into entries_ and lru_, and every change
 * must keep them consistent.
 */
#include "protocol/synced_dictionary.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace WendPrivate {

namespace {

constexpr uint8_t kIndexBits = 0x7F;
constexpr uint8_t kMsbBit = 0x80;
constexpr int kCycle = 255;       // versions 1 to 255
constexpr int kHalfCycle = 127;   // farther than this ahead counts as behind

uint8_t ShortIdByte(const synced_dictionary::entry& e) {
    // Example: index 5 with msb set gives byte 0x85.
    return static_cast<uint8_t>(e.short_id | (e.msb ? kMsbBit : 0));
}

// Whether x lies after lo, up to and including hi, counting modulo 256.
bool InCyclicRange(uint8_t x, uint8_t lo, uint8_t hi) {
    // Example: lo 250, hi 3, x 1: offset is 7 and hi - lo is 9, so x is in range; x equal to lo
    // never is.
    const auto offset = static_cast<uint8_t>(x - lo);
    return offset >= 1 && offset <= static_cast<uint8_t>(hi - lo);
}

const char* BoolText(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string synced_dictionary::entry::to_string() const {
    return "Shortid: " + std::to_string(short_id) + " MSB: " + BoolText(msb) + " LongId: " + std::to_string(long_id) +
           " Version: " + std::to_string(version) + " Valid: " + BoolText(valid) + " Confirmed: " +
           BoolText(confirmed);
}

bool synced_dictionary::entry::matches(const entry& other) const {
    return short_id == other.short_id && long_id == other.long_id && valid == other.valid && msb == other.msb;
}

synced_dictionary::synced_dictionary(const synced_dictionary& other)
    : lru_(other.lru_),
      entries_(other.entries_),
      just_reset_(other.just_reset_),
      pending_change_(other.pending_change_),
      lookups_suspended_(other.lookups_suspended_),
      out_of_step_(other.out_of_step_),
      stale_message_(other.stale_message_),
      version_(other.version_),
      confirmed_version_(other.confirmed_version_) {
    // The copied lru_position iterators still point into the other list, so relink_lru points them
    // into this lru_ and rebuilds by_long_id_, which is not copied.
    relink_lru();
}

synced_dictionary& synced_dictionary::operator=(const synced_dictionary& other) {
    if (this != &other) {
        // The full copy is built before any member changes, so *this stays as it was if copying
        // throws.
        synced_dictionary copy(other);
        std::swap(lru_, copy.lru_);  // list swaps keep the iterators valid
        entries_ = std::move(copy.entries_);
        just_reset_ = copy.just_reset_;
        pending_change_ = copy.pending_change_;
        lookups_suspended_ = copy.lookups_suspended_;
        out_of_step_ = copy.out_of_step_;
        stale_message_ = copy.stale_message_;
        version_ = copy.version_;
        confirmed_version_ = copy.confirmed_version_;
        relink_lru();
    }
    return *this;
}

void synced_dictionary::relink_lru() {
    for (entry& e : entries_) e.lru_position.reset();
    // lru_ holds indices, so each list node leads to its entry, which records where the node sits.
    for (auto it = lru_.begin(); it != lru_.end(); ++it) entries_[*it].lru_position = it;
    by_long_id_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Only valid entries enter the map; if two valid entries share a long id, the higher index
        // wins.
        if (entries_[i].valid) by_long_id_[entries_[i].long_id] = static_cast<uint8_t>(i);
    }
}

void synced_dictionary::reset() {
    entries_.clear();
    lru_.clear();
    by_long_id_.clear();
    pending_change_ = false;
    lookups_suspended_ = false;
    out_of_step_ = false;
    stale_message_ = false;
    version_ = 0;
    confirmed_version_ = 0;
    // just_reset_ makes the next next_version report 0 unchanged, and until then lookup_or_assign
    // returns no short id.
    just_reset_ = true;
}

int synced_dictionary::distance_to(uint8_t v) const {
    // Version 0 lies before 1: everything is ahead of a fresh dictionary.
    if (version_ == 0) return v;
    // Example: version_ 250 and v 3 give (2 - 249 + 255) % 255 = 8 steps ahead; version_ 3 and v
    // 250 give 247, which exceeds kHalfCycle, so the result is -8.
    const int steps = ((v - 1) - (version_ - 1) + kCycle) % kCycle;
    return steps > kHalfCycle ? steps - kCycle : steps;
}

void synced_dictionary::receive_version(uint8_t v, bool has_changes) {
    stale_message_ = false;
    // Version 0 from the peer means it started afresh, so this side starts afresh too.
    if (v == 0) {
        reset();
        return;
    }
    const int d = distance_to(v);
    if (d < 0) {
        // A late message: what it says is older than what the dictionary holds.
        stale_message_ = true;
        return;
    }
    // Same version: with changes, entries changed without a new version, so lookups stop and the
    // dictionary is out of step; without changes, both flags clear.
    if (d == 0) {
        lookups_suspended_ = has_changes;
        out_of_step_ = has_changes;
    } else if (d == 1) {
        if (has_changes) {
            lookups_suspended_ = false;
            out_of_step_ = false;
        } else {
            out_of_step_ = true;
        }
    } else {
        // Two or more ahead means changes were missed; lookups continue for a gap of two and stop
        // beyond it. Example: version_ 10 and v 13 give d 3, so lookups are suspended.
        out_of_step_ = true;
        if (d > 2) lookups_suspended_ = true;
    }
    // The version advances only when the message is accepted. Example: a fresh dictionary that
    // gets v 1 with changes has d 1 and moves to version 1.
    if (!out_of_step_) version_ = v;
}

void synced_dictionary::receive_entry(uint8_t b, uint64_t long_id) {
    // Change items are dropped before any version is accepted, and while the message is rejected
    // or stale.
    if (version_ == 0 || out_of_step_ || stale_message_) return;
    const uint8_t i = b & kIndexBits;
    // Grows to hold index i (at most 127); any slots skipped over stay default and invalid.
    if (entries_.size() < static_cast<size_t>(i) + 1) entries_.resize(static_cast<size_t>(i) + 1);
    entry& e = entries_[i];
    if (e.valid) {
        const auto old = by_long_id_.find(e.long_id);
        // The old long id's mapping is erased only while it still points here, since another slot
        // may hold that long id now.
        if (old != by_long_id_.end() && old->second == i) by_long_id_.erase(old);
    }
    // A leftover sending-side LRU position is dropped.
    if (e.lru_position) {
        lru_.erase(*e.lru_position);
        e.lru_position.reset();
    }
    e.short_id = i;
    e.long_id = long_id;
    e.msb = (b & kMsbBit) != 0;
    e.valid = true;
    e.version = version_;
    by_long_id_[long_id] = i;
}

std::optional<uint64_t> synced_dictionary::lookup(uint8_t b) {
    if (lookups_suspended_) return std::nullopt;
    const uint8_t i = b & kIndexBits;
    // The generation bit must match as well, so a byte that names the slot's earlier holder misses
    // even though the slot is valid.
    if (i < entries_.size() && entries_[i].valid && entries_[i].msb == ((b & kMsbBit) != 0)) {
        return entries_[i].long_id;
    }
    // A miss sets out_of_step_ until receive_version clears it.
    out_of_step_ = true;
    return std::nullopt;
}

uint8_t synced_dictionary::next_version() {
    // The first call after a reset reports version_ unchanged and clears just_reset_.
    if (just_reset_) {
        just_reset_ = false;
        return version_;
    }
    if (pending_change_) {
        // Wraps from 255 to 1, skipping 0, which stands only for a reset.
        version_ = version_ == kCycle ? 1 : static_cast<uint8_t>(version_ + 1);
        pending_change_ = false;
    }
    return version_;
}

void synced_dictionary::touch(entry& e) {
    // Erasing through the stored iterator takes constant time; the entry then goes to the back as
    // most recently used.
    if (e.lru_position) lru_.erase(*e.lru_position);
    lru_.push_back(e.short_id);
    e.lru_position = std::prev(lru_.end());
}

synced_dictionary::assignment synced_dictionary::lookup_or_assign(uint64_t long_id) {
    // No short id right after a reset, until next_version has been called.
    if (just_reset_) return {};
    const auto known = by_long_id_.find(long_id);
    // The map can still hold a long id whose entry was reverted; only a valid entry counts as
    // known.
    if (known != by_long_id_.end() && entries_[known->second].valid) {
        entry& e = entries_[known->second];
        touch(e);
        return {true, ShortIdByte(e)};
    }
    entry* e = nullptr;
    if (entries_.size() >= kSendingEntries) {
        // A full table reuses the front of lru_: the least recently used slot, or a reverted slot
        // pushed there. The last index is used when lru_ is empty.
        const size_t index = lru_.empty() ? entries_.size() - 1 : lru_.front();
        e = &entries_[index];
        const auto old = by_long_id_.find(e->long_id);
        if (old != by_long_id_.end() && old->second == index) by_long_id_.erase(old);
        // Flipping msb on a valid slot makes a receiver that still holds the old assignment miss
        // on the new byte in lookup, instead of resolving it to the old player.
        if (e->valid) e->msb = !e->msb;
    } else {
        entries_.emplace_back();
        e = &entries_.back();
        e->short_id = static_cast<uint8_t>(entries_.size() - 1);
    }
    e->long_id = long_id;
    // Tagged one past version_; pending_change_ makes the next next_version call advance version_.
    e->version = static_cast<uint8_t>(version_ + 1);
    e->confirmed = false;
    e->valid = true;
    by_long_id_[long_id] = e->short_id;
    pending_change_ = true;
    touch(*e);
    return {false, ShortIdByte(*e)};
}

bool synced_dictionary::in_confirmable_range(uint8_t v) const {
    // Example without wrap: confirmed 4 and version 9 accept 4 to 9. Wrapped: confirmed 250 and
    // version 3 accept 252 and 2 but refuse 100.
    if (version_ >= confirmed_version_) return v >= confirmed_version_ && v <= version_;
    return !(v > version_ && v < confirmed_version_);
}

void synced_dictionary::confirm(uint8_t v) {
    if (v == confirmed_version_) return;
    if (!in_confirmable_range(v)) {
        reset();
        throw DictionaryException("confirmation version is after current version or before previous confirmation");
    }
    for (entry& e : entries_) {
        // Marks the unconfirmed entries whose version lies after the last confirmation, up to and
        // including v.
        if (e.valid && !e.confirmed && InCyclicRange(e.version, confirmed_version_, v)) e.confirmed = true;
    }
    confirmed_version_ = v;
}

void synced_dictionary::revert(uint8_t v) {
    if (v == 0) {
        reset();
        return;
    }
    if (v == version_) return;
    if (!in_confirmable_range(v)) {
        reset();
        throw DictionaryException("revert request for after current version or before last confirmation");
    }
    for (entry& e : entries_) {
        // Invalidates the unconfirmed assignments made after v, up to the current version;
        // confirmed entries stay.
        if (e.valid && !e.confirmed && InCyclicRange(e.version, v, version_)) {
            e.valid = false;
            e.confirmed = false;
            // Reused first.
            if (e.lru_position) lru_.erase(*e.lru_position);
            lru_.push_front(e.short_id);
            e.lru_position = lru_.begin();
        }
    }
    // The version steps back to v.
    version_ = v;
}

std::string synced_dictionary::to_string(const std::string& prefix, const std::string& indent) const {
    std::string text = prefix + "version: " + std::to_string(version_) + "\n";
    text += prefix + "confirmed version: " + std::to_string(confirmed_version_) + "\n";
    text += prefix + (pending_change_ ? "pending version change" : "no pending version change") + "\n";
    text += prefix + "entries: \n";
    // Each entry follows indent, with no line break between entries.
    for (const entry& e : entries_) text += indent + e.to_string();
    return text;
}

bool synced_dictionary::compare(const synced_dictionary& other) const {
    std::fputs("\n", stderr);
    bool same = true;
    // Only the indices both sides hold are compared, and invalid entries on this side are skipped.
    const size_t n = std::min(entries_.size(), other.entries_.size());
    for (size_t i = 0; i < n; ++i) {
        if (!entries_[i].valid || entries_[i].matches(other.entries_[i])) continue;
        same = false;
        std::fprintf(stderr, "%s DOES NOT MATCH\n%s\n", entries_[i].to_string().c_str(),
                     other.entries_[i].to_string().c_str());
    }
    return same;
}

}  // namespace WendPrivate
