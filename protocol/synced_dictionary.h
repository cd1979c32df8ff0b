#pragma once
// The talker dictionary that client and audio server keep in step. Audio messages name talkers by a one-byte
// short id: bits 0-6 index the dictionary, bit 7 is a generation bit (msb) that flips each time the sending
// side gives the slot to another player. The sending side assigns short ids and announces each assignment
// once, tagged with a dictionary version; the receiving side stores the assignments, resolves short ids, and
// reports the version it holds and whether it has fallen out of step.
//
// Versions count 1, 2, ..., 255, 1, ...; 0 only stands for a dictionary started afresh. The receiving side
// measures how far a message's version lies from its own around that cycle, so that a late message (UDP
// reorders) or the wrap after 255 is not taken for a gap: a version up to 127 steps back is a stale message,
// which changes nothing.
//
// Used by one thread (the audio engine's ticks); no locks.

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace WendPrivate {

class synced_dictionary {
public:
    // Thrown by confirm and revert for a version outside the range between the last confirmation and the
    // current version; the dictionary has been reset.
    class DictionaryException {
    public:
        explicit DictionaryException(std::string message) : text(std::move(message)) {}
        std::string text;
    };

    struct entry {
        uint8_t short_id = 0;
        uint8_t version = 0;  // the dictionary version of the assignment
        uint64_t long_id = 0;
        bool confirmed = false;
        bool valid = false;
        bool msb = false;
        std::optional<std::list<uint8_t>::iterator> lru_position;  // into lru, sending side only

        // "Shortid: %u MSB: %s LongId: %llu Version: %u Valid: %s Confirmed: %s"
        std::string to_string() const;
        // Equal short id, long id, validity and msb.
        bool matches(const entry& other) const;
    };

    // What lookup_or_assign found: whether the peer already knows the long id, and its short-id byte
    // (none right after a reset).
    struct assignment {
        bool known = false;
        std::optional<uint8_t> short_id;
    };

    static constexpr size_t kSendingEntries = 127;

    synced_dictionary() = default;
    synced_dictionary(const synced_dictionary& other);
    synced_dictionary& operator=(const synced_dictionary& other);

    // Receiving side.
    void reset();
    // For every incoming message with dictionary information, before its change items.
    void receive_version(uint8_t v, bool has_changes);
    // One change item of that message: short-id byte b now names long_id.
    void receive_entry(uint8_t b, uint64_t long_id);
    // The long id of a short-id byte; none while lookups are suspended, or (setting out_of_step) when the
    // entry is missing, invalid or of another generation.
    std::optional<uint64_t> lookup(uint8_t b);
    // The version to report in an outgoing message.
    uint8_t next_version();

    // Sending side.
    assignment lookup_or_assign(uint64_t long_id);
    void confirm(uint8_t v);
    void revert(uint8_t v);

    // Diagnostics.
    std::string to_string(const std::string& prefix, const std::string& indent) const;
    // Writes a line break to standard error, then every valid entry whose counterpart in other differs;
    // true when none differs.
    bool compare(const synced_dictionary& other) const;

    uint8_t version() const { return version_; }
    uint8_t confirmed_version() const { return confirmed_version_; }
    bool just_reset() const { return just_reset_; }
    bool pending_change() const { return pending_change_; }
    bool lookups_suspended() const { return lookups_suspended_; }
    bool out_of_step() const { return out_of_step_; }
    const std::vector<entry>& entries() const { return entries_; }

private:
    // Steps from version_ to v around the version cycle: positive ahead, negative behind.
    int distance_to(uint8_t v) const;
    // Marks the entry most recently used.
    void touch(entry& e);
    void relink_lru();
    bool in_confirmable_range(uint8_t v) const;

    std::map<uint64_t, uint8_t> by_long_id_;  // long id to index in entries_
    std::list<uint8_t> lru_;                  // indices, least recently used first
    std::vector<entry> entries_;
    bool just_reset_ = false;
    bool pending_change_ = false;
    bool lookups_suspended_ = false;
    bool out_of_step_ = false;
    bool stale_message_ = false;  // the current message lies behind the version: its changes are old
    uint8_t version_ = 0;
    uint8_t confirmed_version_ = 0;
};

}  // namespace WendPrivate
