/*
 * Tests the URL-safe base64 codec in both directions. One table lists texts that decoding must
 * accept or refuse, and another gives exact encodings and checks that output is appended to what
 * the string already held. A random round trip is then compared with what Python's base64 module
 * produces once its padding is stripped.
 */
#include "protocol/base64url.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;

// Decoding accepts unpadded text in the '-' and '_' alphabet. A lone leftover character, padding,
// the '+' and '/' alphabet, a newline and an embedded NUL are all refused. For "-_A", the values
// 62, 63 and 0 give the bits 111110 111111 000000, and the first sixteen of those are 0xFB 0xF0.
TEST(Base64Url, DecodingTable) {
    const struct {
        std::string text;
        bool ok;
        std::string bytes;
    } table[] = {
        {"AAAA", true, std::string(3, '\0')},
        {"AAA", true, std::string(2, '\0')},
        {"AA", true, std::string(1, '\0')},
        {"-_A", true, Bytes({0xFB, 0xF0})},
        {"A", false, ""},
        {"", false, ""},
        {"AA==", false, ""},
        {"+/+/", false, ""},
        {"AAAA\n", false, ""},
        {std::string("AA\0A", 4), false, ""},
        {"AAAAA", false, ""},
    };
    for (const auto& row : table) {
        std::string out;
        EXPECT_EQ(Base64UrlDecode(out, row.text), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(Hex(out), Hex(row.bytes)) << row.text;
        }
    }
}

TEST(Base64Url, EncodingTable) {
    const struct {
        std::string bytes;
        const char* text;
    } table[] = {
        {Bytes({0xFB, 0xF0}), "-_A"},
        {Bytes({0xFB}), "-w"},
        {Bytes({0xFB, 0xFF, 0xBF}), "-_-_"},
        {"Man", "TWFu"},
    };
    for (const auto& row : table) {
        std::string out = "kept:";
        EXPECT_TRUE(Base64UrlEncode(out, row.bytes));
        EXPECT_EQ(out, std::string("kept:") + row.text);
    }
    // Encoding an empty input reports failure.
    std::string out;
    EXPECT_FALSE(Base64UrlEncode(out, ""));
}

TEST(Base64Url, AgreesWithPythonAndRoundTrips) {
    // The fixed seed makes the inputs the same on every run.
    std::mt19937 random(7);
    std::string texts;
    std::vector<std::string> inputs;
    // Lengths 1 to 39 cover every remainder modulo 3, so every unpadded tail length is compared.
    for (int length = 1; length < 40; ++length) {
        std::string bytes;
        for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(random()));
        inputs.push_back(bytes);
        texts += Hex(bytes) + "\n";
    }
    const zeltest::ToolResult python = zeltest::RunPython(
        "import sys, base64\n"
        "for line in sys.stdin.read().split():\n"
        "    print(base64.urlsafe_b64encode(bytes.fromhex(line)).decode().rstrip('='))\n",
        texts);
    ASSERT_EQ(python.exitCode, 0);
    std::vector<std::string> expected;
    size_t start = 0;
    // Each expected text ends at the newline that print adds, so the last line is collected too.
    for (size_t end; (end = python.output.find('\n', start)) != std::string::npos; start = end + 1) {
        expected.push_back(python.output.substr(start, end - start));
    }
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string text;
        ASSERT_TRUE(Base64UrlEncode(text, inputs[i]));
        EXPECT_EQ(text, expected[i]);
        std::string back;
        ASSERT_TRUE(Base64UrlDecode(back, text));
        EXPECT_EQ(back, inputs[i]);
    }
}

}  // namespace
