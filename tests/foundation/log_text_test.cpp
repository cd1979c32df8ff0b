/*
 * Table-driven checks of LogText, which escapes control bytes for logging. A line feed becomes \n,
 * other bytes below 0x20 and 0x7F become \x with two upper-case hex digits, and all other bytes,
 * backslashes included, pass through. It also checks that text with nothing to escape is handed
 * back uncopied, and how null pointers and embedded NUL bytes are treated.
 */
#include "foundation/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    const char* what;
    std::string text;
    std::string logged;
};

const EscapeCase kEscapeCases[] = {
    {"plain text", "Player One", "Player One"},
    {"empty", "", ""},
    {"line feed", "Bob\nEve", "Bob\\nEve"},
    {"carriage return", "a\rb", "a\\x0Db"},
    {"tab", "a\tb", "a\\x09b"},
    {"0x01", "\x01", "\\x01"},
    {"0x1f", "x\x1fy", "x\\x1Fy"},
    {"0x7f", "del\x7f", "del\\x7F"},
    {"0x80 and above stay", "caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff"},
    {"backslash stays", "C:\\path\\n", "C:\\path\\n"},
    {"several", "\n\n\x1b[31m", "\\n\\n\\x1B[31m"},
};

TEST(LogText, EscapesControlBytesOnly) {
    for (const EscapeCase& c : kEscapeCases) {
        SCOPED_TRACE(c.what);
        // The C-string and std::string overloads must agree on every case.
        EXPECT_EQ(LogText(c.text.c_str()).c_str(), c.logged);
        EXPECT_EQ(LogText(c.text).c_str(), c.logged);
    }
}

TEST(LogText, PlainTextIsNotCopied) {
    const std::string text = "no control bytes here";
    // This compares pointers, not text: with nothing to escape, LogText returns the caller's own
    // buffer.
    EXPECT_EQ(LogText(text).c_str(), text.c_str());
    EXPECT_EQ(LogText(text.c_str()).c_str(), text.c_str());
}

TEST(LogText, NullAndNulBytes) {
    EXPECT_STREQ(LogText(static_cast<const char*>(nullptr)).c_str(), "(null)");
    const std::string withNul("ab\0\ncd", 6);
    // A C text ends at its NUL, as "%s" would end it; a whole string shows what follows.
    EXPECT_STREQ(LogText(withNul.c_str()).c_str(), "ab");
    EXPECT_STREQ(LogText(withNul).c_str(), "ab\\x00\\ncd");
}

}  // namespace
