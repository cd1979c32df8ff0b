/*
 * Checks the test helpers against real processes: RunPython must feed standard input and collect
 * standard output in full, exit codes must come back, and a program that cannot start must report
 * -1. HaveProgram must find python3 on PATH. Hex conversion must work both ways, and everything
 * under a TempDir must be gone after its destructor.
 */
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(ExternalTool, PythonReadsInputAndWritesOutput) {
    // Large enough to overflow a pipe buffer if input and output were not pumped together.
    std::string input(300000, 'x');
    auto r = zeltest::RunPython("import sys; d = sys.stdin.read(); print(len(d)); sys.stdout.write(d)", input);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "300000\n" + input);
}

TEST(ExternalTool, ExitCodeAndMissingProgram) {
    EXPECT_EQ(zeltest::RunPython("import sys; sys.exit(3)").exitCode, 3);
    EXPECT_EQ(zeltest::RunProgram({"no-such-program-here"}).exitCode, -1);
    EXPECT_TRUE(zeltest::HaveProgram("python3"));
    EXPECT_FALSE(zeltest::HaveProgram("no-such-program-here"));
}

TEST(ExternalTool, HexRoundTripAndTempDir) {
    const unsigned char bytes[] = {0x00, 0x7f, 0x80, 0xff};
    EXPECT_EQ(zeltest::ToHex(bytes, 4), "007f80ff");
    EXPECT_EQ(zeltest::ToHex(std::string("\0\x7f\x80\xff", 4)), "007f80ff");
    // FromHex is expected to skip spaces and to accept upper-case digits, while ToHex writes lower
    // case only.
    EXPECT_EQ(zeltest::FromHex("00 7F 80 ff"), std::vector<unsigned char>(bytes, bytes + 4));
    std::string kept;
    {
        zeltest::TempDir dir;
        kept = dir.path();
        std::ofstream(dir.file("a.txt")) << "hi";
        EXPECT_TRUE(std::ifstream(dir.file("a.txt")).good());
        EXPECT_EQ(zeltest::ReadFile(dir.file("a.txt")), "hi");
        EXPECT_EQ(zeltest::ReadFile(dir.file("missing.txt")), "");
    }
    // The path is kept outside the block so it can be checked after TempDir's destructor has run.
    EXPECT_FALSE(std::ifstream(kept + "/a.txt").good());
}

}  // namespace
