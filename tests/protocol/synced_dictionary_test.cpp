// The talker dictionary: the receiving side's version steps, change items and lookups (with reordered and
// wrapping message sequences), and the sending side's assignments, confirmations and reverts.
#include "protocol/synced_dictionary.h"

#include <gtest/gtest.h>

namespace {

using WendPrivate::synced_dictionary;

// A receiving dictionary that has followed the server from a fresh start up to version v.
synced_dictionary ReceivedUpTo(int v) {
    // Each step is the next version with changes, so the loop keeps the dictionary in step; for v
    // 0 the loop never runs and the fresh dictionary stays at version 0.
    synced_dictionary dictionary;
    for (int step = 1; step <= v; ++step) dictionary.receive_version(static_cast<uint8_t>(step), true);
    EXPECT_EQ(dictionary.version(), v);
    EXPECT_FALSE(dictionary.out_of_step());
    return dictionary;
}

// One received message: v is its version tag, changes says whether it carries dictionary changes,
// and the remaining fields are the state expected once it has been handled.
struct Message {
    int v;
    bool changes;
    // State after the message.
    bool outOfStep;
    bool suspended;
    int version;
};

// The dictionary is first brought to start, then all messages are applied to that one dictionary
// in order, so each expectation depends on the messages before it in the same case.
struct VersionCase {
    const char* name;
    int start;
    std::vector<Message> messages;
};

// Each case's messages, in order, from its start version.
template <size_t N>
void ExpectSteps(const VersionCase (&cases)[N]) {
    for (const VersionCase& c : cases) {
        // Failures name the case here and the message version in the streamed text below, since
        // one case holds several messages.
        SCOPED_TRACE(c.name);
        synced_dictionary dictionary = ReceivedUpTo(c.start);
        for (const Message& m : c.messages) {
            dictionary.receive_version(static_cast<uint8_t>(m.v), m.changes);
            EXPECT_EQ(dictionary.out_of_step(), m.outOfStep) << "v " << m.v;
            EXPECT_EQ(dictionary.lookups_suspended(), m.suspended) << "v " << m.v;
            EXPECT_EQ(dictionary.version(), m.version) << "v " << m.v;
        }
    }
}

TEST(SyncedDictionaryReceiving, VersionSteps) {
    // As the expectations show, one or two versions ahead puts the dictionary out of step, three
    // ahead also suspends lookups with or without changes, and the current version with changes
    // suspends them too. The version moves only on an in-step next version with changes, and 0
    // resets to a fresh dictionary that expects 1.
    const VersionCase cases[] = {
        // The examples of the dictionary's description.
        {"255 is followed by 1", 255, {{1, true, false, false, 1}}},
        {"next version without its changes", 10, {{11, false, true, false, 10}, {10, false, false, false, 10}}},
        {"three ahead suspends lookups", 10, {{13, true, true, true, 10}}},
        {"two ahead is out of step only", 10, {{12, true, true, false, 10}}},
        {"the same version with changes", 10, {{10, true, true, true, 10}}},
        // Back in step: the next version with changes, or the expected one without.
        {"recovers with the next version", 10, {{13, true, true, true, 10}, {11, true, false, false, 11}}},
        {"changes ignored while out of step", 10,
         {{12, false, true, false, 10}, {13, true, true, true, 10}, {10, false, false, false, 10}}},
        // A fresh dictionary expects 1.
        {"fresh takes 1", 0, {{1, true, false, false, 1}}},
        {"fresh sees 2", 0, {{2, true, true, false, 0}}},
        {"fresh sees 3", 0, {{3, false, true, true, 0}}},
        {"0 starts afresh", 40, {{43, true, true, true, 40}, {0, true, false, false, 0}, {1, true, false, false, 1}}},
    };
    ExpectSteps(cases);
}

TEST(SyncedDictionaryReceiving, ReorderedAndWrappingSequencesStayInStep) {
    // A stale message moves nothing even when it carries changes, and versions far ahead, such as
    // 200 and 250 from 5, count as stale rather than out of step. Since the cycle skips 0, from
    // 254 the version 2 is three ahead (255, 1, 2) and suspends lookups.
    const VersionCase cases[] = {
        // Every message carries the version; only the step to a new version carries changes. A late message
        // of the version before is stale and moves nothing back.
        {"late previous version", 100,
         {{101, true, false, false, 101}, {100, false, false, false, 101}, {101, false, false, false, 101},
          {102, true, false, false, 102}}},
        {"late message two versions back", 100,
         {{101, true, false, false, 101}, {102, true, false, false, 102}, {100, false, false, false, 102},
          {103, true, false, false, 103}}},
        {"late message with changes", 100, {{101, true, false, false, 101}, {100, true, false, false, 101}}},
        // Around the wrap: 255 is followed by 1, and late messages from before the wrap are stale.
        {"late messages across the wrap", 254,
         {{255, true, false, false, 255}, {254, false, false, false, 255}, {1, true, false, false, 1},
          {255, false, false, false, 1}, {254, false, false, false, 1}, {1, false, false, false, 1},
          {2, true, false, false, 2}}},
        {"far from the wrap", 5, {{200, true, false, false, 5}, {250, false, false, false, 5}}},
        // Distances count the cycle 1..255: from 255, version 2 is two ahead, not three.
        {"two ahead across the wrap", 255, {{2, true, true, false, 255}, {1, true, false, false, 1}}},
        {"three ahead across the wrap", 254, {{2, true, true, true, 254}}},
        {"one ahead from 254 is 255", 254, {{255, false, true, false, 254}}},
        // A stale message while out of step changes nothing either.
        {"stale while out of step", 50, {{52, true, true, false, 50}, {49, false, true, false, 50},
                                         {50, false, false, false, 50}}},
    };
    ExpectSteps(cases);
}

TEST(SyncedDictionaryReceiving, ResetAndNextVersion) {
    // After the version 0 reset the entries are gone, just_reset is reported once, next_version
    // reports 0 instead of 5, and slot 1 can no longer be looked up.
    synced_dictionary dictionary = ReceivedUpTo(5);
    dictionary.receive_entry(0x01, 77);
    EXPECT_EQ(dictionary.next_version(), 5);
    dictionary.receive_version(0, false);
    EXPECT_TRUE(dictionary.entries().empty());
    EXPECT_TRUE(dictionary.just_reset());
    EXPECT_EQ(dictionary.next_version(), 0);
    EXPECT_FALSE(dictionary.just_reset());
    EXPECT_EQ(dictionary.next_version(), 0);
    EXPECT_FALSE(dictionary.lookup(0x01));
}

TEST(SyncedDictionaryReceiving, EntriesAndLookups) {
    // A fresh dictionary at version 0 drops received entries. At version 5, 0x83 splits into slot
    // 3 (the low seven bits) and the msb (0x80); the list grows to four slots with 0 to 2 blank,
    // and the entry is tagged with version 5.
    synced_dictionary fresh;
    fresh.receive_entry(0x83, 300);
    EXPECT_TRUE(fresh.entries().empty());

    synced_dictionary dictionary = ReceivedUpTo(5);
    dictionary.receive_entry(0x83, 300);
    ASSERT_EQ(dictionary.entries().size(), 4u);
    const synced_dictionary::entry& e = dictionary.entries()[3];
    EXPECT_EQ(e.short_id, 3);
    EXPECT_TRUE(e.msb);
    EXPECT_TRUE(e.valid);
    EXPECT_EQ(e.version, 5);
    EXPECT_EQ(e.long_id, 300u);
    EXPECT_FALSE(dictionary.entries()[0].valid);

    // A lookup must match both slot and msb: 0x83 finds 300 and leaves the dictionary in step,
    // while 0x03 fails and puts it out of step.
    EXPECT_EQ(dictionary.lookup(0x83), 300u);
    EXPECT_FALSE(dictionary.out_of_step());
    EXPECT_FALSE(dictionary.lookup(0x03));  // other generation
    EXPECT_TRUE(dictionary.out_of_step());

    synced_dictionary other = ReceivedUpTo(5);
    other.receive_entry(0x03, 1);
    EXPECT_FALSE(other.lookup(0x01));  // blank entry
    EXPECT_TRUE(other.out_of_step());
    // A slot past the end of the list, such as 127, fails like a blank one and also puts the
    // dictionary out of step.
    synced_dictionary beyond = ReceivedUpTo(5);
    EXPECT_FALSE(beyond.lookup(0x7F));
    EXPECT_TRUE(beyond.out_of_step());
}

TEST(SyncedDictionaryReceiving, SuspendedLookupsFailWithoutFurtherChange) {
    synced_dictionary dictionary = ReceivedUpTo(5);
    dictionary.receive_entry(0x02, 9);
    // Version 9 with changes is four ahead of 5, so even the valid slot 2 yields nothing; version
    // 5 without changes returns to step, and the entry is still there.
    dictionary.receive_version(9, true);
    ASSERT_TRUE(dictionary.lookups_suspended());
    EXPECT_FALSE(dictionary.lookup(0x02));
    dictionary.receive_version(5, false);
    EXPECT_FALSE(dictionary.lookups_suspended());
    EXPECT_EQ(dictionary.lookup(0x02), 9u);
}

TEST(SyncedDictionaryReceiving, ChangesOfStaleOrOutOfStepMessagesAreIgnored) {
    // Entries are dropped after a stale or out-of-step version: the late version 100 leaves slot 3
    // with player 2, and 103 is two ahead of 101, so slot 4 is ignored and the list keeps slots 0
    // to 3.
    synced_dictionary dictionary = ReceivedUpTo(100);
    dictionary.receive_version(101, true);
    dictionary.receive_entry(0x83, 2);  // slot 3, new generation: player 2
    // The message of version 100 that gave slot 3 to player 1 arrives late.
    dictionary.receive_version(100, true);
    dictionary.receive_entry(0x03, 1);
    EXPECT_EQ(dictionary.lookup(0x83), 2u);
    EXPECT_FALSE(dictionary.out_of_step());

    dictionary.receive_version(103, true);
    dictionary.receive_entry(0x04, 5);
    EXPECT_EQ(dictionary.entries().size(), 4u);
}

// On the sending side an unseen id gets a new short id and leaves a change pending that
// next_version commits, so each call advances the version by one; the entry is read at the short
// id's low seven bits.
synced_dictionary::entry AssignedEntry(synced_dictionary& d, uint64_t id) {
    const synced_dictionary::assignment a = d.lookup_or_assign(id);
    EXPECT_FALSE(a.known);
    EXPECT_TRUE(a.short_id);
    d.next_version();
    return d.entries()[*a.short_id & 0x7F];
}

TEST(SyncedDictionarySending, AssignmentsAndVersions) {
    synced_dictionary d;
    const synced_dictionary::assignment first = d.lookup_or_assign(1000);
    EXPECT_FALSE(first.known);
    EXPECT_EQ(first.short_id, 0);
    EXPECT_TRUE(d.pending_change());
    // next_version steps to 1 once; without a new assignment, a second call stays at 1.
    EXPECT_EQ(d.next_version(), 1);
    EXPECT_EQ(d.next_version(), 1);
    const synced_dictionary::assignment again = d.lookup_or_assign(1000);
    EXPECT_TRUE(again.known);
    EXPECT_EQ(again.short_id, 0);

    // After reset this call neither knows the id nor gives it a short id.
    d.reset();
    const synced_dictionary::assignment afterReset = d.lookup_or_assign(1000);
    EXPECT_FALSE(afterReset.known);
    EXPECT_FALSE(afterReset.short_id);

    // At version 255 an assignment is tagged 0 and the dictionary steps to 1.
    synced_dictionary wrap;
    // One version per assignment carries the version from 0 to 255, reusing slots past the 127th.
    for (uint64_t id = 0; id < 255; ++id) AssignedEntry(wrap, id);
    ASSERT_EQ(wrap.version(), 255);
    EXPECT_EQ(AssignedEntry(wrap, 999).version, 0);
    EXPECT_EQ(wrap.version(), 1);
}

TEST(SyncedDictionarySending, The128thPlayerReusesTheLeastRecentlyUsedSlot) {
    synced_dictionary d;
    // With the msb clear in this first generation, each short id equals its id, in slots 0 to 126.
    for (uint64_t id = 0; id < 127; ++id) EXPECT_EQ(AssignedEntry(d, id).short_id, id);
    EXPECT_TRUE(d.lookup_or_assign(0).known);  // player 0 is used again: slot 1 is now the oldest
    const synced_dictionary::assignment a = d.lookup_or_assign(500);
    EXPECT_FALSE(a.known);
    // The evicted slot is handed out with its msb flipped, so slot 1 becomes 0x81, and the list
    // stays at 127 slots.
    EXPECT_EQ(a.short_id, 0x81);
    EXPECT_EQ(d.entries().size(), 127u);
    EXPECT_TRUE(d.lookup_or_assign(500).known);
    EXPECT_FALSE(d.lookup_or_assign(1).known);  // player 1 lost its slot and gets the next oldest
    // With no next_version between them, the call above assigned id 1 and this one finds it at
    // slot 2 with its msb flipped.
    EXPECT_EQ(d.lookup_or_assign(1).short_id, 0x82);
}

// A sending dictionary with confirmed_version 250 and version 3, its entries tagged 251 to 255, 0, 2, 3.
synced_dictionary ConfirmedAt250() {
    synced_dictionary d;
    uint64_t id = 0;
    while (d.version() != 250) AssignedEntry(d, id++);
    d.confirm(250);
    while (d.version() != 3) AssignedEntry(d, id++);
    return d;
}

std::vector<int> ConfirmedVersions(const synced_dictionary& d, bool confirmed) {
    std::vector<int> versions;
    for (const synced_dictionary::entry& e : d.entries()) {
        // Tags above 250 or below 10 select the assignments made after the confirmation at 250 and
        // leave out older valid entries; sorting removes the slot order.
        if (e.valid && e.confirmed == confirmed && (e.version > 250 || e.version < 10)) versions.push_back(e.version);
    }
    std::sort(versions.begin(), versions.end());
    return versions;
}

TEST(SyncedDictionarySending, ConfirmAcrossTheWrap) {
    synced_dictionary d = ConfirmedAt250();
    EXPECT_EQ(d.confirmed_version(), 250);
    EXPECT_EQ(ConfirmedVersions(d, false), (std::vector<int>{0, 2, 3, 251, 252, 253, 254, 255}));
    // Confirming 2 confirms tags 251 to 255, 0 and 2, so tag 0 counts as lying between 255 and 1,
    // and only tag 3 stays unconfirmed.
    d.confirm(2);
    EXPECT_EQ(d.confirmed_version(), 2);
    EXPECT_EQ(ConfirmedVersions(d, true), (std::vector<int>{0, 2, 251, 252, 253, 254, 255}));
    EXPECT_EQ(ConfirmedVersions(d, false), (std::vector<int>{3}));

    synced_dictionary refused = ConfirmedAt250();
    try {
        // 100 lies outside the range from 250 through the wrap to 3, so the call throws and the
        // dictionary is reset.
        refused.confirm(100);
        FAIL();
    } catch (const synced_dictionary::DictionaryException& e) {
        EXPECT_EQ(e.text, "confirmation version is after current version or before previous confirmation");
    }
    EXPECT_TRUE(refused.entries().empty());
    EXPECT_TRUE(refused.just_reset());
}

TEST(SyncedDictionarySending, RevertInvalidatesUnconfirmedAssignments) {
    synced_dictionary d = ConfirmedAt250();
    std::vector<synced_dictionary::entry> before = d.entries();
    // Reverting to 255 invalidates the assignments tagged 0, 2 and 3, while 251 to 255 stay valid
    // and unconfirmed.
    d.revert(255);
    EXPECT_EQ(d.version(), 255);
    EXPECT_EQ(ConfirmedVersions(d, false), (std::vector<int>{251, 252, 253, 254, 255}));
    // The reverted slots (tagged 0, 2 and 3) are reused first, without a generation flip.
    const synced_dictionary::assignment a = d.lookup_or_assign(77777);
    EXPECT_FALSE(a.known);
    const synced_dictionary::entry& reused = before[*a.short_id & 0x7F];
    EXPECT_TRUE(reused.version == 0 || reused.version == 2 || reused.version == 3) << int{reused.version};
    EXPECT_EQ(reused.msb, (*a.short_id & 0x80) != 0);
    // At version 255 the new assignment is tagged 0, as in the wrap case.
    EXPECT_EQ(d.entries()[*a.short_id & 0x7F].version, 0);
    EXPECT_TRUE(d.lookup_or_assign(77777).known);

    synced_dictionary refused = ConfirmedAt250();
    try {
        refused.revert(100);
        FAIL();
    } catch (const synced_dictionary::DictionaryException& e) {
        EXPECT_EQ(e.text, "revert request for after current version or before last confirmation");
    }
    EXPECT_TRUE(refused.entries().empty());

    synced_dictionary zero = ConfirmedAt250();
    // Reverting to 0 clears the entries without throwing, and reverting to the current version 3
    // keeps all eight unconfirmed assignments.
    zero.revert(0);
    EXPECT_TRUE(zero.entries().empty());
    synced_dictionary same = ConfirmedAt250();
    same.revert(3);
    EXPECT_EQ(ConfirmedVersions(same, false).size(), 8u);
}

TEST(SyncedDictionaryDiagnostics, CopyTextAndCompare) {
    synced_dictionary d;
    AssignedEntry(d, 300);
    AssignedEntry(d, 301);
    synced_dictionary copy(d);
    // The copy keeps the reuse order: both give the same slots from here on.
    for (uint64_t id = 0; id < 130; ++id) {
        // 130 assignments exceed the 127 slots, so evictions begin and the slots compared depend
        // on the reuse order.
        ASSERT_EQ(d.lookup_or_assign(id).short_id, copy.lookup_or_assign(id).short_id) << id;
    }
    testing::internal::CaptureStderr();
    // compare writes to stderr; for equal dictionaries the output is a single newline.
    EXPECT_TRUE(d.compare(copy));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n");

    synced_dictionary small;
    AssignedEntry(small, 300);
    // The first prefix goes before each header line, the second before each entry line.
    EXPECT_EQ(small.to_string("> ", "  "),
              "> version: 1\n> confirmed version: 0\n> no pending version change\n> entries: \n"
              "  Shortid: 0 MSB: false LongId: 300 Version: 1 Valid: true Confirmed: false");
    synced_dictionary other;
    AssignedEntry(other, 301);
    testing::internal::CaptureStderr();
    // On a mismatch compare prints this dictionary's entry marked DOES NOT MATCH, then the
    // other's.
    EXPECT_FALSE(small.compare(other));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nShortid: 0 MSB: false LongId: 300 Version: 1 Valid: true Confirmed: false DOES NOT MATCH\n"
              "Shortid: 0 MSB: false LongId: 301 Version: 1 Valid: true Confirmed: false\n");
}

}  // namespace
