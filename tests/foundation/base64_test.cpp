/*
 * Checks Crypto::Base64Encode and Base64Decode. Encoded text is compared with Python's base64
 * output, wrapped at 72 characters with a line feed after each line, for random inputs of chosen
 * sizes, and each text is decoded back to its input. Further cases cover short and multi-line
 * output, a decoder that skips characters outside the alphabet, and an output string that is
 * replaced rather than added to.
 */
#include "foundation/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/external_tool.h"

namespace {

// Python's base64 text wrapped at 72 characters, each line ending in a line feed.
TEST(Base64, EncodingEqualsPythonWrappedAtSeventyTwo) {
    // A fixed seed keeps the inputs the same on every run.
    std::mt19937 rng(5);
    std::vector<std::string> inputs;
    // 53 and 54 bytes both encode to exactly 72 characters, one full line; 55 needs a second line,
    // 108 fills two lines exactly, and 0 checks the lone line feed.
    for (size_t n : {0, 1, 2, 3, 4, 53, 54, 55, 100, 108, 1000}) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        inputs.push_back(s);
    }
    std::string input;
    // One hex line per input, so the script and this loop pair their results by line order.
    for (const auto& s : inputs) input += zeltest::ToHex(s.data(), s.size()) + "\n";
    auto r = zeltest::RunPython(
        "import sys, base64\n"
        "for line in sys.stdin:\n"
        "    t = base64.b64encode(bytes.fromhex(line.strip())).decode()\n"
        "    # The library's encoder ends even an empty text with its line feed.\n"
        "    wrapped = ''.join(t[i:i + 72] + '\\n' for i in range(0, len(t), 72)) or '\\n'\n"
        "    print(wrapped.encode().hex())\n",
        input);
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream expected(r.output);
    for (const auto& s : inputs) {
        std::string hex;
        std::getline(expected, hex);
        auto bytes = zeltest::FromHex(hex);
        std::string text;
        Crypto::Base64Encode(text, s);
        EXPECT_EQ(text, std::string(bytes.begin(), bytes.end())) << "input size " << s.size();

        std::string back;
        Crypto::Base64Decode(back, text);
        EXPECT_EQ(back, s);
    }
}

TEST(Base64, ShortAndLongInputs) {
    std::string text;
    Crypto::Base64Encode(text, "abc");
    EXPECT_EQ(text, "YWJj\n");
    Crypto::Base64Encode(text, std::string(100, 'x'));
    // 100 bytes make 34 groups of four, 136 characters, split into lines of 72 and 64, each ending
    // in a line feed: 136 + 2.
    ASSERT_EQ(text.size(), 136u + 2);
    EXPECT_EQ(text.find('\n'), 72u);
}

TEST(Base64, DecoderSkipsCharactersOutsideTheAlphabet) {
    // The decoder replaces what was in the output; "stale" does not survive, and empty text gives
    // an empty string.
    std::string out = "stale";
    Crypto::Base64Decode(out, " aGVs\r\nbG8*gd29y bGQ=\n");
    EXPECT_EQ(out, "hello world");
    Crypto::Base64Decode(out, "");
    EXPECT_EQ(out, "");
}

}  // namespace
