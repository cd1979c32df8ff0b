#pragma once
// A text from outside the library (the game, a peer, a device, a file's name) as a log line or a dump may
// carry it: a line break reads as the two characters \n, every other byte below 0x20 and the byte 0x7f as
// \xNN with upper-case hexadecimal digits, so that such a text can never end the line and start one of its
// own. Bytes from 0x80 up and the backslash stay as they are. A text with nothing to escape is not copied.
//
// Meant as a temporary inside the call that prints it:  log.Info(tag, "Name %s", LogText(name).c_str());

#include <cstddef>
#include <string>

class LogText {
public:
    // The text as far as its first NUL byte, as "%s" would print it; "(null)" for none.
    explicit LogText(const char* text);
    // The whole text; a NUL byte inside it is escaped too.
    explicit LogText(const std::string& text);

    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;

    // Valid while this object and the text it was made from live.
    const char* c_str() const { return text_; }

private:
    // Points text_ at an escaped copy of its first `length` bytes when any of them needs escaping.
    void Escape(size_t length);

    std::string escaped_;
    const char* text_;
};
