/*
 * Checks DiskFile, a FileIO over a stream on disk. The tests cover whole-block reads and writes
 * with seeks, appends that go to the end, truncation on Open, and refusal of a second Open while a
 * file is open. They also check that every call fails on a closed object and that destruction
 * closes the stream. Contents are checked by reading the file back after Close or destruction.
 */
#include "foundation/disk_file.h"

#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class DiskFileTest : public testing::Test {
protected:
    zeltest::TempDir dir;
    // Initialised after dir, which it depends on, because dir is declared first.
    std::string path = dir.file("data.bin");
};

TEST_F(DiskFileTest, WrittenBlocksReadBackAfterASeek) {
    DiskFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_EQ(path, file.GetName());
    // Read and Write return 1 when the whole count moved and 0 otherwise.
    EXPECT_EQ(file.Write("abcdef", 6), 1);  // one whole block
    EXPECT_EQ(file.Tell(), 6);
    ASSERT_EQ(file.Seek(1, FileIO::kFromStart), 0);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 3), 1);
    EXPECT_EQ(std::string(buffer, 3), "bcd");
    EXPECT_EQ(file.Read(buffer, 5), 0);  // only two bytes left: no whole block
    // Two bytes before the end of "abcdef" is offset 4, so "ef" is overwritten.
    ASSERT_EQ(file.Seek(-2, FileIO::kFromEnd), 0);
    EXPECT_EQ(file.Write("XY", 2), 1);
    // 7 is not a known origin, so the seek is refused.
    EXPECT_EQ(file.Seek(0, 7), -1);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(zeltest::ReadFile(path), "abcdXY");
}

TEST_F(DiskFileTest, AppendWritesAtTheEndWhateverThePosition) {
    DiskFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    file.Write("head", 4);
    file.Seek(0, FileIO::kFromStart);
    EXPECT_EQ(file.Append("tail", 4), 1);
    EXPECT_EQ(file.Tell(), 8);
    // A null buffer writes nothing and returns 0.
    EXPECT_EQ(file.Append(nullptr, 4), 0);
    file.Close();
    EXPECT_EQ(zeltest::ReadFile(path), "headtail");
}

TEST_F(DiskFileTest, OpenTruncatesAndASecondOpenKeepsTheFirstStream) {
    {
        // Pre-filled so the test can show that Open truncates.
        std::ofstream old(path, std::ios::binary);
        old << "old contents";
    }
    DiskFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    const std::string other = dir.file("other.bin");
    // Refused while path is still open, and the object keeps its first name and stream.
    EXPECT_FALSE(file.Open(other.c_str()));
    EXPECT_EQ(path, file.GetName());
    file.Write("new", 3);
    file.Close();
    EXPECT_EQ(zeltest::ReadFile(path), "new");
    EXPECT_EQ(zeltest::ReadFile(other), "");

    // Closed, it can open another file.
    ASSERT_TRUE(file.Open(other.c_str()));
    file.Write("2", 1);
    file.Close();
    EXPECT_EQ(zeltest::ReadFile(other), "2");
}

TEST_F(DiskFileTest, AFileThatIsNotOpenRefusesEverything) {
    DiskFile file;
    // The directory does not exist, so opening fails.
    EXPECT_FALSE(file.Open(dir.file("missing/x.bin").c_str()));
    EXPECT_FALSE(file.Open(nullptr));
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 0);
    EXPECT_EQ(file.Write("abcd", 4), 0);
    EXPECT_EQ(file.Append("abcd", 4), 0);
    EXPECT_EQ(file.Printf("%s", "text"), 0);
    EXPECT_EQ(file.Seek(0, FileIO::kFromStart), -1);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_FALSE(file.Close());
}

TEST_F(DiskFileTest, DestructionClosesTheStreamSoTheDataReachesTheFile) {
    {
        DiskFile file;
        ASSERT_TRUE(file.Open(path.c_str()));
        file.Printf("line\n");
    }
    // Printf turns the format's LF into CR LF, and the destructor flushes it to disk.
    EXPECT_EQ(zeltest::ReadFile(path), "line\r\n");
}

}  // namespace
