/*
 * Keeps each named local socket connected on a thread of its own, reopening it after a loss, and
 * moves messages between the sockets and in-memory queues. Callers touch shared state only under
 * lock_: AddClientPipe queues a name for opening, Send frames output onto the current connection,
 * and Receive pops the oldest message. Each pass of the thread opens pending names, reads every
 * connection through TakeMessage, which strips escapes and joins pieces, and flushes output. It
 * then waits on the sockets and on work_, which callers set to end the wait early.
 */
#include "engine/named_pipe_hub.h"

#include "foundation/log_text.h"
#include "foundation/logger.h"

#include <unistd.h>

#include <cstring>

namespace {

constexpr char kTag[] = "NamedPipeHub";
constexpr size_t kMarker = 4;
constexpr unsigned char kEscape = 0x0F;
constexpr unsigned char kFirst = 0x07;
constexpr unsigned char kMiddle = 0x08;
constexpr unsigned char kLast = 0x09;

// The explicit length of 3 keeps the zero bytes; built from the literal alone, the string would
// stop at the first one.
std::string Marker(unsigned char code) { return std::string("\0\0\0", 3) + static_cast<char>(code); }

// The marker code of a message that begins with three zero bytes, else 0.
unsigned char MarkerCode(const std::string& data) {
    if (data.size() < kMarker || data[0] != 0 || data[1] != 0 || data[2] != 0) return 0;
    return static_cast<unsigned char>(data[3]);
}

}  // namespace

// thread_ is the last member, so the lock, queues and work_ event it uses already exist when Start
// hands it this.
NamedPipeHub::NamedPipeHub(Logger* logger) : logger_(logger), thread_(&NamedPipeHub::Procedure, logger) {
    thread_.Start(this);
}

NamedPipeHub::~NamedPipeHub() {
    thread_.RequestStop();
    // Setting work_ after the stop request ends a wait in progress, so Join does not sit out the
    // pass timeout.
    work_.Set();
    thread_.Join();
}

std::string NamedPipeHub::FullName(const std::string& linkName) {
    return platform::LocalSocketPath(kNamePrefix + linkName);
}

bool NamedPipeHub::AddClientPipe(const std::string& linkName) {
    ScopedLock hold(&lock_);
    current_ = FullName(linkName);
    if (connections_.count(current_) == 0) {
        clientNames_.insert(current_);
        pending_.push_back(current_);
    }
    work_.Set();
    return true;
}

bool NamedPipeHub::IsConnected() {
    ScopedLock hold(&lock_);
    return connections_.count(current_) != 0;
}

bool NamedPipeHub::Send(const unsigned char* data, uint32_t size) {
    ScopedLock hold(&lock_);
    auto it = connections_.find(current_);
    if (it == connections_.end()) return false;
    platform::LocalConnection& link = *it->second.link;
    if (size <= kPieceSize) {
        // A message starting 00 00 00 07 would otherwise read as a first piece; a message shorter
        // than four bytes cannot look like a marker.
        if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0) {
            std::string chunk = Marker(kEscape);
            chunk.append(reinterpret_cast<const char*>(data), size);
            link.Queue(chunk.data(), chunk.size());
        } else {
            link.Queue(data, size);
        }
    } else {
        // 2,500,000 bytes go as pieces of 1,000,000, 1,000,000 and 500,000; 1,000,001 bytes go as
        // a first piece and a 1-byte last one.
        for (uint32_t offset = 0; offset < size; offset += kPieceSize) {
            const uint32_t left = size - offset;
            const unsigned char code = offset == 0 ? kFirst : (left > kPieceSize ? kMiddle : kLast);
            std::string chunk = Marker(code);
            chunk.append(reinterpret_cast<const char*>(data) + offset, left > kPieceSize ? kPieceSize : left);
            link.Queue(chunk.data(), chunk.size());
        }
    }
    work_.Set();
    return true;
}

bool NamedPipeHub::Receive(unsigned char* buffer, uint32_t& size) {
    ScopedLock hold(&lock_);
    if (received_.empty()) {
        size = 0;
        return false;
    }
    // Messages from every connection share one queue; the name stored with each is not checked
    // against current_.
    const std::string& data = received_.front().data;
    const uint32_t capacity = size;
    size = static_cast<uint32_t>(data.size());
    // A message too large stays queued and size gives its length for a retry; an empty one returns
    // true with size 0.
    if (data.size() > capacity) return false;
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    received_.pop_front();
    return true;
}

void NamedPipeHub::Procedure(ThreadImpl* thread) {
    auto* hub = static_cast<NamedPipeHub*>(thread->GetArgument());
    while (!thread->StopRequested()) hub->Pass();
}

void NamedPipeHub::Pass() {
    OpenPending();
    std::vector<platform::LocalWait> waitOn;
    {
        ScopedLock hold(&lock_);
        Serve();
        // Send queues output under the lock, so what is pending is read here; output queued during the wait
        // sets work_ and ends it. Only this thread closes connections, so the handles stay open meanwhile.
        for (auto& [name, connection] : connections_) {
            waitOn.push_back({connection.link->Handle(), connection.link->HasPendingOutput()});
        }
    }
    platform::Event* events[] = {&work_};
    // The wait runs without the lock, so Send and Receive proceed meanwhile; it ends on work_, on
    // socket activity or after kPassWaitMs.
    platform::WaitForLocal(events, 1, waitOn.data(), waitOn.size(), kPassWaitMs);
}

void NamedPipeHub::OpenPending() {
    std::vector<std::string> names;
    {
        ScopedLock hold(&lock_);
        names.assign(pending_.begin(), pending_.end());
    }
    // Connecting does not wait, but the lock is not held over it either.
    for (const std::string& name : names) {
        platform::LocalOpen outcome;
        uid_t peer = 0;
        auto link = platform::LocalConnection::Open(name, kReadSize, outcome, &peer);
        ScopedLock hold(&lock_);
        // A server running as another user is refused and its name stays pending, so it is retried
        // every pass but warned about once.
        if (outcome == platform::LocalOpen::WrongUser) {
            if (refused_.insert(name).second && logger_ != nullptr) {
                logger_->Warning(kTag, "Pipe %s refused: its server runs as user %u, not %u\n",
                                 LogText(name).c_str(), static_cast<unsigned>(peer), static_cast<unsigned>(geteuid()));
            }
            continue;
        }
        if (!link) continue;
        refused_.erase(name);
        bool wasPending = false;
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (*it == name) {
                pending_.erase(it);
                wasPending = true;
                break;
            }
        }
        // Only one copy of the name leaves pending_; a link for a name already connected, or no
        // longer pending, is dropped here.
        if (wasPending && connections_.count(name) == 0) connections_[name].link = std::move(link);
    }
}

void NamedPipeHub::Serve() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        const std::string& name = it->first;
        Connection& connection = it->second;
        bool lost = false;
        std::string data;
        for (;;) {
            const auto result = connection.link->Read(data);
            if (result == platform::LocalConnection::ReadResult::Message) {
                TakeMessage(name, connection, std::move(data));
                continue;
            }
            lost = result != platform::LocalConnection::ReadResult::NoMore;
            break;
        }
        // A broken socket shows on the read side, but a failed write also ends the connection.
        if (!lost) lost = !connection.link->Flush();
        if (lost) {
            // The successor is taken first because erasing the entry invalidates it.
            auto next = std::next(it);
            Lose(it);
            it = next;
        } else {
            ++it;
        }
    }
}

void NamedPipeHub::Lose(std::map<std::string, Connection>::iterator it) {
    // Only names added through AddClientPipe are reopened; a half-joined split message is lost
    // with the entry.
    if (clientNames_.count(it->first) != 0) pending_.push_back(it->first);
    connections_.erase(it);
}

void NamedPipeHub::TakeMessage(const std::string& name, Connection& connection, std::string data) {
    const unsigned char code = MarkerCode(data);
    const bool joining = !connection.pieces.empty() || connection.discarding;
    if (code == kEscape) {
        data.erase(0, kMarker);
    } else if ((code == kFirst && !joining) || ((code == kMiddle || code == kLast) && joining)) {
        const size_t payload = data.size() - kMarker;
        // Pieces of 1,000,000 and then 30,000 payload bytes make 1,030,000, over the 1,024,000
        // limit, so the split message is dropped.
        if (!connection.discarding && connection.piecesSize + payload > kReadSize) {
            // The reader could never take it: drop the whole split message and go on with the next one.
            if (logger_ != nullptr) {
                logger_->Warning(kTag, "Split message on %s longer than %u bytes discarded\n",
                                 LogText(name).c_str(), static_cast<unsigned>(kReadSize));
            }
            connection.pieces.clear();
            connection.piecesSize = 0;
            connection.discarding = true;
        }
        if (!connection.discarding) {
            connection.piecesSize += payload;
            connection.pieces.push_back(std::move(data));
        }
        if (code != kLast) return;
        // The last piece ends the discard, and the next message starts afresh.
        if (connection.discarding) {
            connection.discarding = false;
            return;
        }
        std::string joined;
        joined.reserve(connection.piecesSize);
        for (const std::string& piece : connection.pieces) joined.append(piece, kMarker, std::string::npos);
        connection.pieces.clear();
        connection.piecesSize = 0;
        data = std::move(joined);
    }
    // Anything else, out-of-order pieces included, is an ordinary message, marker and all.
    received_.push_back({name, std::move(data)});
}
