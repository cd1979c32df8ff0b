#pragma once
// Native handles and the wait for any of several of them.
//
// A native handle is a file descriptor. The events of this layer are eventfds, readable while set, so a game
// can wait on them in its own poll loop. WaitForAny treats any other descriptor as signalled while it is
// readable.

#include <cstddef>
#include <cstdint>

namespace platform {

using NativeHandle = int;
inline constexpr NativeHandle kInvalidHandle = -1;

inline constexpr size_t kMaxWaitHandles = 64;
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

enum class WaitStatus {
    Signalled,  // `index` names the handle
    Timeout,
    Failed,     // no handle, more than kMaxWaitHandles, or a handle that is not an open descriptor
};

struct WaitResult {
    WaitStatus status = WaitStatus::Failed;
    size_t index = 0;
};

// Waits until one of `count` handles is signalled, for at most timeoutMs (kWaitForever: no limit; 0: just
// look). When several are signalled the lowest index wins. Waiting on an auto-reset event takes its signal,
// as a successful wait on it does; manual-reset events stay set.
WaitResult WaitForAny(const NativeHandle* handles, size_t count, uint32_t timeoutMs);

}  // namespace platform
