/*
 * Gathers what a Logger callback delivers: Callback is registered with the capture's address as
 * user data and appends each level and text pair under the mutex. Lines and Count read that same
 * list under the mutex, so writer threads and a reading test can overlap.
 */
#pragma once
// Collects the lines a logger hands to its callback.

#include "foundation/logger.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zeltest {

class LogCapture {
public:
    static void Callback(int32_t level, const char* text, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard lock(self->mutex_);
        self->lines_.emplace_back(level, text);
    }

    std::vector<std::pair<int32_t, std::string>> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Lines whose text contains `part`.
    size_t Count(const std::string& part) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& line : lines_) n += line.second.find(part) != std::string::npos;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int32_t, std::string>> lines_;
};

}  // namespace zeltest
