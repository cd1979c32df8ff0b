/*
 * Builds zip archives with MemoryZip and checks them with Python's zipfile through
 * zeltest::RunPython. For each entry, the check compares the archive's integrity, the entry name,
 * the SHA-1 of its contents, its mode bits and its compression against what Listing expects. An
 * entry is either written at once or deferred until Finish returns the archive bytes, and
 * FinishWithoutPending leaves the deferred ones out. The failure cases show that one refused
 * entry, a null buffer or adding after Finish fails the archive or the call.
 */
#include "foundation/memory_zip.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/support/external_tool.h"

namespace {

// Opens the archive with Python's zipfile: the first line is testzip()'s verdict, then one line per entry
// in archive order: name, hex of its bytes' SHA-1, mode bits and compression.
const char* kListZip =
    "import sys, io, zipfile, hashlib\n"
    "z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))\n"
    "print('clean' if z.testzip() is None else 'bad')\n"
    "for i in z.infolist():\n"
    "    print(i.filename, hashlib.sha1(z.read(i)).hexdigest(), oct(i.external_attr >> 16), i.compress_type)\n";

// Hashes the bytes with hashlib and keeps the 40 hex characters, dropping the newline that print
// adds.
std::string Sha1Hex(const std::string& bytes) {
    auto r = zeltest::RunPython("import sys, hashlib; print(hashlib.sha1(sys.stdin.buffer.read()).hexdigest())", bytes);
    return r.output.substr(0, 40);
}

// Builds the expected kListZip output: clean, then each entry in order with the mode bits and
// compression type every entry is expected to carry.
std::string Listing(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "clean\n";
    for (const auto& [name, data] : entries) text += name + " " + Sha1Hex(data) + " 0o100777 8\n";
    return text;
}

// Returns an empty string when Finish returns null, so a failed archive reaches Python as empty
// input.
std::string Archive(MemoryZip& zip) {
    uint32_t size = 0;
    const uint8_t* bytes = zip.Finish(&size);
    if (!bytes) return {};
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

TEST(MemoryZip, EmptyArchiveIsOnlyItsEndRecord) {
    MemoryZip zip;
    const std::string archive = Archive(zip);
    ASSERT_EQ(archive.size(), 22u);
    EXPECT_EQ(archive.substr(0, 4), "PK\x05\x06");
    auto r = zeltest::RunPython(kListZip, archive);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "clean\n");
}

TEST(MemoryZip, DeferredAndImmediateEntriesInOrder) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"now.txt", "written at once\r\n"},
        {"ClientDump.txt", "state dump text\r\nline two\r\n"},
        {"engine/empty.bin", ""},
        {"LogMic.wav", std::string("RIFF\0\0\0\0WAVE", 12)},
    };
    MemoryZip zip;
    // The first entry is written at once and the rest are deferred, yet all must appear in the
    // order they were added.
    ASSERT_TRUE(zip.AddFile(entries[0].first, entries[0].second, false));
    for (size_t i = 1; i < entries.size(); ++i) {
        // The caller's buffer may change after the call: deferred data is copied.
        std::string scratch = entries[i].second;
        ASSERT_TRUE(zip.AddFile(entries[i].first, scratch.data(), static_cast<uint32_t>(scratch.size()), true));
        // Overwriting the caller's buffer after AddFile must not change the archive.
        scratch.assign(scratch.size(), 'X');
    }
    auto r = zeltest::RunPython(kListZip, Archive(zip));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, Listing(entries));
}

TEST(MemoryZip, LargeEntryGrowsTheBufferAndStaysWhole) {
    // The fixed seed gives the same 300000 bytes on every run.
    std::mt19937 rng(42);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    const std::string text(150000, 'a');
    MemoryZip zip;
    ASSERT_TRUE(zip.AddFile("noise.bin", noise, true));
    ASSERT_TRUE(zip.AddFile("text.txt", text, true));
    const std::string archive = Archive(zip);
    // The incompressible entry alone exceeds several 100 KiB growth steps.
    EXPECT_GT(archive.size(), 300000u);
    auto r = zeltest::RunPython(kListZip, archive);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, Listing({{"noise.bin", noise}, {"text.txt", text}}));
}

TEST(MemoryZip, NullSizePointerWritesNothing) {
    MemoryZip zip;
    ASSERT_TRUE(zip.AddFile("a.txt", "alpha", true));
    // A null size pointer makes Finish return null without closing the archive, so the later
    // Finish still works.
    EXPECT_EQ(zip.Finish(nullptr), nullptr);
    // The archive is still open with its pending entry.
    auto r = zeltest::RunPython(kListZip, Archive(zip));
    EXPECT_EQ(r.output, Listing({{"a.txt", "alpha"}}));
}

TEST(MemoryZip, FinishWithoutPendingDropsOnlyThePendingEntries) {
    MemoryZip zip;
    ASSERT_TRUE(zip.AddFile("kept.txt", "kept", false));
    ASSERT_TRUE(zip.AddFile("dropped.txt", "dropped", true));
    uint32_t size = 0;
    const uint8_t* bytes = zip.FinishWithoutPending(&size);
    ASSERT_NE(bytes, nullptr);
    auto r = zeltest::RunPython(kListZip, std::string(reinterpret_cast<const char*>(bytes), size));
    EXPECT_EQ(r.output, Listing({{"kept.txt", "kept"}}));
}

TEST(MemoryZip, AFailedEntryFailsTheArchive) {
    {
        MemoryZip zip;
        ASSERT_TRUE(zip.AddFile("good.txt", "good", false));
        // An empty name on an entry written at once is refused straight away.
        EXPECT_FALSE(zip.AddFile("", "libarchive refuses an empty name", false));
        uint32_t size = 123;
        // One refused entry makes Finish return null and set the size to 0.
        EXPECT_EQ(zip.Finish(&size), nullptr);
        EXPECT_EQ(size, 0u);
    }
    {
        MemoryZip zip;
        // Deferred, the empty name is accepted for now and fails only when Finish writes it.
        ASSERT_TRUE(zip.AddFile("", "refused when written", true));
        uint32_t size = 123;
        EXPECT_EQ(zip.Finish(&size), nullptr);
        EXPECT_EQ(size, 0u);
    }
    {
        MemoryZip zip;
        // A null buffer with a non-zero size is refused.
        EXPECT_FALSE(zip.AddFile("null.bin", nullptr, 10, true));
        uint32_t size = 0;
        EXPECT_EQ(zip.Finish(&size), nullptr);
    }
}

TEST(MemoryZip, AddingAfterFinishIsRefused) {
    MemoryZip zip;
    uint32_t size = 0;
    ASSERT_NE(zip.Finish(&size), nullptr);
    // After Finish, AddFile returns false for both kinds of entry.
    EXPECT_FALSE(zip.AddFile("late.txt", "late", false));
    EXPECT_FALSE(zip.AddFile("late.txt", "late", true));
}

}  // namespace
