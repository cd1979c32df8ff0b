#pragma once
// Client end of the local message links to the companion application: a Unix-domain stream socket in the
// user's runtime folder, opened without waiting, carrying whole messages.
//
// A stream has no message boundaries, so each message travels as its length (four bytes, most significant
// first) followed by its bytes. Reads and writes never block: output is kept, chunk by chunk, until the
// socket has taken all of it.

#include "platform/event.h"
#include "platform/wait.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <sys/types.h>

namespace platform {

// $XDG_RUNTIME_DIR when set and not empty, else /tmp.
std::string LocalSocketFolder();
// The socket of a link name in that folder.
std::string LocalSocketPath(const std::string& name);

enum class LocalOpen {
    Opened,
    Absent,     // nothing serves the name (no socket, nobody listening, or its queue is full)
    WrongUser,  // served by a process of another user: closed before a byte was exchanged
};

class LocalConnection {
public:
    enum class ReadResult {
        Message,  // `out` holds the next whole message
        NoMore,   // nothing complete yet
        Lost,     // the peer closed the socket or the read failed
        TooLong,  // the peer announced a message longer than the limit
    };

    // Connects without waiting and checks that the peer runs as this process's effective user. On any
    // outcome but Opened the result is null. `peerUid` receives the peer's user when it is known.
    static std::unique_ptr<LocalConnection> Open(const std::string& path, size_t maxMessage, LocalOpen& outcome,
                                                 uid_t* peerUid = nullptr);
    ~LocalConnection();
    LocalConnection(const LocalConnection&) = delete;
    LocalConnection& operator=(const LocalConnection&) = delete;

    NativeHandle Handle() const { return fd_; }

    // Takes the next whole message, reading what the socket holds. Messages of zero bytes are skipped.
    ReadResult Read(std::string& out);
    // Keeps a message for writing; it goes out whole, after every message queued before it.
    void Queue(const void* data, size_t size);
    // Writes as much of the kept output as the socket takes now. False when the peer is gone.
    bool Flush();
    bool HasPendingOutput() const { return !out_.empty(); }

private:
    LocalConnection(int fd, size_t maxMessage) : fd_(fd), maxMessage_(maxMessage) {}

    int fd_;
    size_t maxMessage_;
    std::string in_;       // bytes read and not yet handed out, from inPos_
    size_t inPos_ = 0;
    std::deque<std::string> out_;  // framed messages; the front one from outPos_
    size_t outPos_ = 0;
};

// A connection to wait on, as its owner saw it under its own lock: the wait itself runs unlocked, while other
// threads may queue output.
struct LocalWait {
    NativeHandle handle;
    bool pendingOutput;
};

// Waits at most timeoutMs until an event is set, a connection has something to read or, when it has pending
// output, its socket can take more. Auto-reset events that end the wait are taken.
void WaitForLocal(Event* const* events, size_t eventCount, const LocalWait* connections, size_t connectionCount,
                  uint32_t timeoutMs);

}  // namespace platform
