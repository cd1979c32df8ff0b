/*
 * Checks MemoryFile, a growable byte buffer behind the FileIO interface that has a name and one
 * position shared by reads, writes, Seek and Tell. Each test builds its own file. Contents reads
 * the whole buffer through GetData and GetSize, and ReadRest reads from the position. The cases
 * cover zero filling past the end, seeking from each origin, refusal of writes that would pass
 * kMaxSize or overflow 32 bits, copies, and saving the data to disk under the file's name.
 */
#include "foundation/memory_file.h"

#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Copies the whole buffer, embedded zeros included, whatever the position.
std::string Contents(const MemoryFile& file) {
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

// Keeps only the bytes Read reported, so a zero or negative result gives an empty string and the
// '?' filler never shows.
std::string ReadRest(MemoryFile& file, uint32_t count = 100) {
    std::string buffer(count, '?');
    const int32_t n = file.Read(buffer.data(), count);
    return n > 0 ? buffer.substr(0, static_cast<size_t>(n)) : std::string();
}

TEST(MemoryFile, StartsEmptyAndWriteBeyondTheEndFillsTheGapWithZeros) {
    MemoryFile file;
    EXPECT_STREQ(file.GetName(), "");
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.Tell(), 0);

    // Seeking past the end of an empty file succeeds; the gap only appears when something is
    // written.
    ASSERT_EQ(file.Seek(5, FileIO::kFromStart), 0);
    EXPECT_EQ(file.Read(nullptr, 0), 0);
    char probe[4];
    EXPECT_EQ(file.Read(probe, 4), 0);  // beyond the end
    EXPECT_EQ(file.Write("abc", 3), 3);
    // Writing 3 bytes at position 5 leaves bytes 0 to 4 zero, ends the data at 8 and moves the
    // position there.
    EXPECT_EQ(Contents(file), std::string("\0\0\0\0\0abc", 8));
    EXPECT_EQ(file.Tell(), 8);
}

TEST(MemoryFile, WritesOverwriteAtThePositionAndReadsCopyWhatIsLeft) {
    MemoryFile file;
    EXPECT_EQ(file.Write("abcdef", 6), 6);
    ASSERT_EQ(file.Seek(2, FileIO::kFromStart), 0);
    EXPECT_EQ(file.Write("XY", 2), 2);
    EXPECT_EQ(Contents(file), "abXYef");
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(ReadRest(file), "ef");
    EXPECT_EQ(file.Tell(), 6);
    // At the end, Read returns no bytes.
    EXPECT_EQ(ReadRest(file), "");

    ASSERT_EQ(file.Seek(1, FileIO::kFromStart), 0);
    EXPECT_EQ(ReadRest(file, 2), "bX");  // a short read takes only what was asked
}

TEST(MemoryFile, OpenNamesAndRewindsButKeepsTheData) {
    MemoryFile file;
    ASSERT_TRUE(file.Open("first"));
    file.Write("hello", 5);
    // Reopening renames and rewinds, but the 5 bytes written under the first name remain readable.
    ASSERT_TRUE(file.Open("second"));
    EXPECT_STREQ(file.GetName(), "second");
    EXPECT_EQ(file.Tell(), 0);
    char buffer[100];
    EXPECT_EQ(file.Read(buffer, 100), 5);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Contents(file), "hello");  // Close changes nothing
    // A null name becomes the empty name.
    ASSERT_TRUE(file.Open(nullptr));
    EXPECT_STREQ(file.GetName(), "");
}

TEST(MemoryFile, SeekFromEachOrigin) {
    struct Case {
        int32_t start;
        int32_t offset;
        int32_t whence;
        int32_t result;
        int32_t position;
    };
    // Data of 10 bytes; a failed seek leaves the position where it was.
    const Case cases[] = {
        {3, 7, FileIO::kFromStart, 0, 7},
        {3, 4, FileIO::kFromCurrent, 0, 7},
        {3, -2, FileIO::kFromCurrent, 0, 1},
        {3, -4, FileIO::kFromEnd, 0, 6},
        {3, 5, FileIO::kFromEnd, 0, 15},   // beyond the end is allowed
        {3, 1, 3, -1, 3},                  // unknown origin
        {3, -1, FileIO::kFromStart, -1, 3},  // before the start
        {3, -4, FileIO::kFromCurrent, -1, 3},
        {3, -11, FileIO::kFromEnd, -1, 3},
        {3, std::numeric_limits<int32_t>::max(), FileIO::kFromEnd, -1, 3},  // not reportable by Tell
    };
    // Each case starts from a fresh 10-byte file at position 3. For example, -4 from the end gives
    // 10 - 4 = 6, while -11 from the end would be -1, so that seek fails and the position stays at
    // 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.whence);
        MemoryFile file;
        file.Write("0123456789", 10);
        ASSERT_EQ(file.Seek(c.start, FileIO::kFromStart), 0);
        EXPECT_EQ(file.Seek(c.offset, c.whence), c.result);
        EXPECT_EQ(file.Tell(), c.position);
    }
}

TEST(MemoryFile, WritesThatWouldGrowWithoutBoundFailWithoutTouchingTheData) {
    MemoryFile file;
    file.Write("abc", 3);
    const char byte = 'x';

    // Far beyond the end: no gap of gigabytes is filled, nothing changes.
    ASSERT_EQ(file.Seek(std::numeric_limits<int32_t>::max(), FileIO::kFromStart), 0);
    // The write reports 0 bytes and the size stays 3, so no zero gap was filled.
    EXPECT_EQ(file.Write(&byte, 1), 0);
    EXPECT_EQ(file.GetSize(), 3u);
    // Even a one-byte write at offset kMaxSize is refused.
    ASSERT_EQ(file.Seek(static_cast<int32_t>(MemoryFile::kMaxSize), FileIO::kFromStart), 0);
    EXPECT_EQ(file.Write(&byte, 1), 0);
    EXPECT_EQ(file.GetSize(), 3u);

    // A count whose end overflows 32 bits is refused before anything is read from the buffer.
    ASSERT_EQ(file.Seek(2, FileIO::kFromStart), 0);
    // From position 2, a count of UINT32_MAX makes an end that does not fit in 32 bits, so both
    // calls return 0 before the one-byte source is read.
    EXPECT_EQ(file.Write(&byte, std::numeric_limits<uint32_t>::max()), 0);
    EXPECT_EQ(file.Append(&byte, std::numeric_limits<uint32_t>::max()), 0);
    EXPECT_EQ(Contents(file), "abc");
    // A refused write leaves the position where it was.
    EXPECT_EQ(file.Tell(), 2);
}

TEST(MemoryFile, AppendMovesToTheEndAndAppendStringDoesNot) {
    MemoryFile file;
    file.Write("abc", 3);
    file.Seek(1, FileIO::kFromStart);
    // Append writes at the end whatever the position and leaves the position after it: 3 + 2 = 5.
    EXPECT_EQ(file.Append("de", 2), 2);
    EXPECT_EQ(file.Tell(), 5);
    file.Seek(1, FileIO::kFromStart);
    // AppendString adds all 3 bytes, the NUL included, and the position stays at 1.
    file.AppendString(std::string("f\0g", 3));
    EXPECT_EQ(file.Tell(), 1);
    EXPECT_EQ(Contents(file), std::string("abcdef\0g", 8));

    // Null data or a zero count writes nothing and returns 0, for Append and Write alike.
    EXPECT_EQ(file.Append(nullptr, 3), 0);
    EXPECT_EQ(file.Append("x", 0), 0);
    EXPECT_EQ(file.Write(nullptr, 3), 0);
    EXPECT_EQ(file.Write("x", 0), 0);
    EXPECT_EQ(file.GetSize(), 8u);
}

TEST(MemoryFile, SetDataCopyAssignmentAndName) {
    MemoryFile file;
    file.SetName("dump.txt");
    // SetData replaces the contents and rewinds to 0.
    file.SetData("xyz", 3);
    EXPECT_EQ(Contents(file), "xyz");
    EXPECT_EQ(file.Tell(), 0);
    file.Seek(2, FileIO::kFromStart);

    MemoryFile copy;
    // Assignment takes the name, the data and the position.
    copy = file;
    EXPECT_STREQ(copy.GetName(), "dump.txt");
    EXPECT_EQ(Contents(copy), "xyz");
    EXPECT_EQ(copy.Tell(), 2);
    copy.Write("Q", 1);
    EXPECT_EQ(Contents(file), "xyz");  // a copy, not a view

    // Null data with a non-zero count and a zero count each leave the file empty.
    file.SetData(nullptr, 3);
    EXPECT_EQ(file.GetSize(), 0u);
    file.SetData("abc", 0);
    EXPECT_EQ(file.GetSize(), 0u);
    file.SetName(nullptr);
    EXPECT_STREQ(file.GetName(), "");
}

TEST(MemoryFile, SaveToDiskWritesTheWholeData) {
    zeltest::TempDir dir;
    MemoryFile file;
    const std::string data("bytes\0with\r\nzeros", 17);
    file.SetData(data.data(), static_cast<uint32_t>(data.size()));
    // Open only names the file here, and SaveToDisk writes to that name.
    file.Open(dir.file("saved.bin").c_str());
    // The NUL, CR and LF bytes must come back unchanged.
    ASSERT_TRUE(file.SaveToDisk());
    EXPECT_EQ(zeltest::ReadFile(dir.file("saved.bin")), data);

    // Saving again truncates.
    file.SetData("x", 1);
    ASSERT_TRUE(file.SaveToDisk());
    EXPECT_EQ(zeltest::ReadFile(dir.file("saved.bin")), "x");

    file.Open(dir.file("missing/saved.bin").c_str());
    // A path inside a directory that does not exist makes SaveToDisk return false.
    EXPECT_FALSE(file.SaveToDisk());
}

}  // namespace
