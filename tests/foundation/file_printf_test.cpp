// Printf of both file objects: CR before each LF of the format, and the 8191-character limit.
#include "foundation/disk_file.h"
#include "foundation/memory_file.h"

#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A file object of either kind and a way to see what it holds.
class FileUnderTest {
public:
    virtual ~FileUnderTest() = default;
    virtual FileIO& File() = 0;
    virtual std::string Contents() = 0;
    // What Printf returns for a text of n bytes that was written.
    virtual int32_t Written(size_t n) = 0;
};

class MemoryUnderTest : public FileUnderTest {
public:
    FileIO& File() override { return file_; }
    std::string Contents() override {
        return std::string(reinterpret_cast<const char*>(file_.GetData()), file_.GetSize());
    }
    int32_t Written(size_t n) override { return static_cast<int32_t>(n); }

private:
    MemoryFile file_;
};

class DiskUnderTest : public FileUnderTest {
public:
    DiskUnderTest() { EXPECT_TRUE(file_.Open(dir_.file("printf.txt").c_str())); }
    FileIO& File() override { return file_; }
    // Closes the file, so everything written is on disk.
    std::string Contents() override {
        file_.Close();
        return zeltest::ReadFile(dir_.file("printf.txt"));
    }
    int32_t Written(size_t) override { return 1; }

private:
    zeltest::TempDir dir_;
    DiskFile file_;
};

class FilePrintf : public testing::TestWithParam<bool> {
protected:
    FilePrintf() {
        if (GetParam()) {
            under = std::make_unique<DiskUnderTest>();
        } else {
            under = std::make_unique<MemoryUnderTest>();
        }
    }
    std::unique_ptr<FileUnderTest> under;
};

TEST_P(FilePrintf, LineFeedsOfTheFormatGetACarriageReturnAndArgumentsAreLeftAlone) {
    FileIO& file = under->File();
    EXPECT_EQ(file.Printf("a\nb"), under->Written(4));
    EXPECT_EQ(file.Printf("%s", "x\ny"), under->Written(3));
    EXPECT_EQ(file.Printf("\n\n%d|\r\n", 42), under->Written(10));
    EXPECT_EQ(under->Contents(), "a\r\nbx\ny\r\n\r\n42|\r\r\n");
}

TEST_P(FilePrintf, TextsUpTo8191CharactersAreWrittenAndLongerOnesNotAtAll) {
    FileIO& file = under->File();
    const std::string longest(8191, 'x');
    const std::string tooLong(8192, 'y');
    EXPECT_EQ(file.Printf("%s", longest.c_str()), under->Written(8191));
    EXPECT_EQ(file.Printf("%s", tooLong.c_str()), 0);
    // The carriage returns count: 8189 + CR LF fits, 8190 + CR LF does not.
    EXPECT_EQ(file.Printf("%s\n", std::string(8189, 'a').c_str()), under->Written(8191));
    EXPECT_EQ(file.Printf("%s\n", std::string(8190, 'b').c_str()), 0);
    EXPECT_EQ(file.Printf("%s", ""), 0);  // nothing formatted, nothing written
    EXPECT_EQ(under->Contents(), longest + std::string(8189, 'a') + "\r\n");
}

TEST_P(FilePrintf, PrintfGoesToTheEndWhateverThePosition) {
    FileIO& file = under->File();
    file.Write("0123456789", 10);
    ASSERT_EQ(file.Seek(2, FileIO::kFromStart), 0);
    EXPECT_NE(file.Printf("<%s>", "end"), 0);
    EXPECT_EQ(file.Tell(), 15);
    EXPECT_EQ(under->Contents(), "0123456789<end>");
}

INSTANTIATE_TEST_SUITE_P(MemoryAndDisk, FilePrintf, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Disk" : "Memory"; });

}  // namespace
