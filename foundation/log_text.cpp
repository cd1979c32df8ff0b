/*
 * Escapes lazily: a scan finds the first byte that needs escaping, and only then is an escaped
 * copy built, starting with the untouched bytes before it.
 */
#include "foundation/log_text.h"

#include <cstring>

namespace {

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The text escaped; the bytes before `first` need nothing.
std::string Escaped(const char* text, size_t first, size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length + 8);
    out.append(text, first);
    for (size_t i = first; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (NeedsEscape(c)) {
            out += "\\x";
            // Byte 0x1B gives \x1B: its high nibble 1 and its low nibble 11 index the digit table.
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Where the first byte to escape stands, or length when there is none.
size_t FirstToEscape(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && !NeedsEscape(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

}  // namespace

// strlen runs on text_, so a null pointer measures "(null)", six bytes.
LogText::LogText(const char* text) : text_(text != nullptr ? text : "(null)") { Escape(std::strlen(text_)); }

// size() counts embedded NUL bytes, which NeedsEscape treats as bytes below 0x20.
LogText::LogText(const std::string& text) : text_(text.c_str()) { Escape(text.size()); }

void LogText::Escape(size_t length) {
    const size_t first = FirstToEscape(text_, length);
    // With nothing to escape, text_ keeps pointing at the caller's text.
    if (first == length) return;
    escaped_ = Escaped(text_, first, length);
    text_ = escaped_.c_str();
}
