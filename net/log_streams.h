#pragma once
// Text streams for a connection's debug lines: one that keeps the recent lines in memory and one that
// discards everything.
//
// A Queuestream collects what is written until the stream is flushed (std::flush, std::endl); each flush
// turns the collected text into one numbered line stamped with the millisecond clock.

#include "foundation/resource_lock.h"

#include <cstdint>
#include <deque>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// (line number, "tick: text")
using LogLine = std::pair<uint32_t, std::string>;

class Queuestream : public std::ostream {
public:
    // Longest line kept; further characters of that line are dropped.
    static constexpr size_t kMaxLineLength = 10000;
    // Most lines kept; the oldest go first.
    static constexpr size_t kMaxLines = 10000;

    class queuebuf : public std::streambuf {
    public:
        // The queued lines numbered at least first.
        std::vector<LogLine> Lines(uint32_t first);

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        void Append(const char* text, size_t count);

        ResourceLockImpl lock_;
        std::string current_;
        std::deque<LogLine> lines_;
        uint32_t nextNumber_ = 0;
    };

    Queuestream() : std::ostream(nullptr) { init(&buffer_); }

    std::vector<LogLine> Lines(uint32_t first) { return buffer_.Lines(first); }

private:
    queuebuf buffer_;
};

class Nullstream : public std::ostream {
public:
    class nullbuf : public std::streambuf {
    protected:
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };

    Nullstream() : std::ostream(nullptr) { init(&buffer_); }

private:
    nullbuf buffer_;
};
