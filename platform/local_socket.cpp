/*
 * Connects to a local Unix-domain socket served by the same user and exchanges length-prefixed
 * messages over it without blocking. Read collects received bytes in in_ and hands out one whole
 * frame per call. Queue frames outgoing messages into out_, and Flush sends them in order,
 * resuming a part-sent front frame at outPos_. WaitForLocal sleeps on event and connection handles
 * together; the caller then reads and flushes.
 */
#include "platform/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr size_t kHeader = 4;
constexpr size_t kReadStep = 65536;

}  // namespace

std::string LocalSocketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return runtime;
    return "/tmp";
}

std::string LocalSocketPath(const std::string& name) { return LocalSocketFolder() + "/" + name; }

std::unique_ptr<LocalConnection> LocalConnection::Open(const std::string& path, size_t maxMessage,
                                                       LocalOpen& outcome, uid_t* peerUid) {
    outcome = LocalOpen::Absent;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep room for a terminating zero after the name.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return nullptr;
    std::memcpy(address.sun_path, path.data(), path.size());

    // Hubs retry an absent link every pass: a name lookup is far cheaper than making and closing a socket.
    struct stat entry;
    // A name starting with a zero byte has no file to look up; stat errors other than these two
    // fall through to connect.
    if (path[0] != '\0' && stat(address.sun_path, &entry) != 0 && (errno == ENOENT || errno == ENOTDIR)) return nullptr;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // A local connect completes at once or fails at once (EAGAIN when the listener's queue is full).
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return nullptr;
    }
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // A failed or short credentials answer closes the link and reports Absent.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials)) {
        close(fd);
        return nullptr;
    }
    // The peer's user is reported even when the peer is refused below.
    if (peerUid != nullptr) *peerUid = credentials.uid;
    if (credentials.uid != geteuid()) {
        close(fd);
        outcome = LocalOpen::WrongUser;
        return nullptr;
    }
    outcome = LocalOpen::Opened;
    return std::unique_ptr<LocalConnection>(new LocalConnection(fd, maxMessage));
}

LocalConnection::~LocalConnection() { close(fd_); }

LocalConnection::ReadResult LocalConnection::Read(std::string& out) {
    for (;;) {
        // A whole message already read?
        while (in_.size() - inPos_ >= kHeader) {
            const auto* p = reinterpret_cast<const unsigned char*>(in_.data() + inPos_);
            // Big-endian length: bytes 00 00 01 00 give 256.
            const size_t size = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
            // Checked before the body arrives, so an oversized frame is never buffered; inPos_
            // stays on its header, so later Reads report TooLong again.
            if (size > maxMessage_) return ReadResult::TooLong;
            if (in_.size() - inPos_ - kHeader < size) break;
            const size_t start = inPos_ + kHeader;
            inPos_ = start + size;
            if (size == 0) continue;
            out.assign(in_, start, size);
            return ReadResult::Message;
        }
        // Drop what has been handed out before reading more, so the buffer holds at most one message.
        if (inPos_ > 0) {
            in_.erase(0, inPos_);
            inPos_ = 0;
        }
        const size_t old = in_.size();
        // Grows by a fixed step, receives into the tail, then shrinks back to what arrived.
        in_.resize(old + kReadStep);
        const ssize_t n = recv(fd_, in_.data() + old, kReadStep, MSG_DONTWAIT);
        in_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n > 0) continue;
        // A zero return means the peer closed.
        if (n == 0) return ReadResult::Lost;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::NoMore;
        if (errno == EINTR) continue;
        return ReadResult::Lost;
    }
}

void LocalConnection::Queue(const void* data, size_t size) {
    // A 300-byte message gets the header 00 00 01 2C; with size 0 the data pointer is never
    // touched.
    std::string framed(kHeader + size, '\0');
    framed[0] = static_cast<char>(size >> 24);
    framed[1] = static_cast<char>(size >> 16);
    framed[2] = static_cast<char>(size >> 8);
    framed[3] = static_cast<char>(size);
    if (size > 0) std::memcpy(framed.data() + kHeader, data, size);
    out_.push_back(std::move(framed));
}

bool LocalConnection::Flush() {
    while (!out_.empty()) {
        const std::string& front = out_.front();
        // Sends from outPos_ so a frame cut short resumes where it stopped; MSG_NOSIGNAL makes a
        // closed peer an error rather than a signal.
        const ssize_t n = send(fd_, front.data() + outPos_, front.size() - outPos_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full socket is not a loss; the rest waits for the next Flush.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        outPos_ += static_cast<size_t>(n);
        if (outPos_ == front.size()) {
            out_.pop_front();
            outPos_ = 0;
        }
    }
    return true;
}

void WaitForLocal(Event* const* events, size_t eventCount, const LocalWait* connections, size_t connectionCount,
                  uint32_t timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(eventCount + connectionCount);
    // Events take the first slots, so fds[i] matches events[i] below.
    for (size_t i = 0; i < eventCount; ++i) fds.push_back({events[i]->Handle(), POLLIN, 0});
    for (size_t i = 0; i < connectionCount; ++i) {
        // POLLOUT is asked only with pending output, so an idle writable socket does not end the
        // wait at once.
        const short wanted = POLLIN | (connections[i].pendingOutput ? POLLOUT : 0);
        fds.push_back({connections[i].handle, wanted, 0});
    }
    // A timeout or poll error takes no event, and connection readiness is never reported to the
    // caller.
    if (poll(fds.data(), fds.size(), static_cast<int>(timeoutMs)) <= 0) return;
    for (size_t i = 0; i < eventCount; ++i) {
        if ((fds[i].revents & POLLIN) != 0 && events[i]->Mode() == ResetMode::Auto) events[i]->TryTake();
    }
}

}  // namespace platform
