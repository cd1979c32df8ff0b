/*
 * Collects written text under a lock into the current line; each flush turns that line into a
 * numbered, tick-stamped entry in a bounded queue, and Lines copies the entries out.
 */
#include "net/log_streams.h"

#include "foundation/clock_time.h"

#include <algorithm>
#include <cstdio>

std::vector<LogLine> Queuestream::queuebuf::Lines(uint32_t first) {
    ScopedLock hold(&lock_);
    std::vector<LogLine> out;
    for (const LogLine& line : lines_)
        if (line.first >= first) out.push_back(line);
    return out;
}

void Queuestream::queuebuf::Append(const char* text, size_t count) {
    // The room shrinks to 0 at 10000 characters: with 9998 characters collected, a 5-character
    // write keeps 2.
    const size_t room = kMaxLineLength - std::min(current_.size(), kMaxLineLength);
    current_.append(text, std::min(count, room));
}

Queuestream::queuebuf::int_type Queuestream::queuebuf::overflow(int_type c) {
    // EOF is not stored; not_eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    ScopedLock hold(&lock_);
    const char ch = traits_type::to_char_type(c);
    Append(&ch, 1);
    return c;
}

std::streamsize Queuestream::queuebuf::xsputn(const char* text, std::streamsize count) {
    if (count <= 0) return 0;
    ScopedLock hold(&lock_);
    Append(text, static_cast<size_t>(count));
    return count;
}

int Queuestream::queuebuf::sync() {
    ScopedLock hold(&lock_);
    // A flush with nothing written since the last line makes no line.
    if (current_.empty()) return 0;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%u: ", static_cast<unsigned>(GetTickMs()));
    while (lines_.size() >= kMaxLines) lines_.pop_front();
    lines_.emplace_back(nextNumber_++, stamp + current_);
    current_.clear();
    return 0;
}
