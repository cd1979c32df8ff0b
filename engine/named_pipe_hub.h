#pragma once
// Client side of the companion links: keeps the link's local socket open (reopening it after a loss), reads
// whole messages into a queue and writes queued ones, on a thread of its own.
//
// On top of the socket's messages it adds a small framing. A marker is three zero bytes and a code byte:
//     00 00 00 0F  escape: the message proper follows (used when a message begins with three zero bytes)
//     00 00 00 07  first piece of a split message, 00 00 00 08 a middle piece, 00 00 00 09 the last piece
// Messages over 1,000,000 bytes go out as pieces of 1,000,000 bytes, so a chunk is at most 1,000,004 bytes.
// Received pieces are joined up to the read size (1,024,000 bytes); a longer split message is discarded.

#include "foundation/resource_lock.h"
#include "foundation/thread.h"
#include "platform/event.h"
#include "platform/local_socket.h"

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Logger;

class NamedPipeHub {
public:
    static constexpr uint32_t kReadSize = 1024000;
    static constexpr uint32_t kPieceSize = 1000000;
    static constexpr uint32_t kPassWaitMs = 20;
    static constexpr const char* kNamePrefix = "WendLocalConnection";

    // The logger, when given, receives the WARNING lines of refused peers and discarded messages; it must
    // outlive the hub.
    explicit NamedPipeHub(Logger* logger = nullptr);
    // Stops and joins the thread, then closes every connection and frees what is queued.
    ~NamedPipeHub();
    NamedPipeHub(const NamedPipeHub&) = delete;
    NamedPipeHub& operator=(const NamedPipeHub&) = delete;

    // The socket of "WendLocalConnection" + link name becomes the current pipe, kept open from now on.
    bool AddClientPipe(const std::string& linkName);
    // Whether the current pipe is open.
    bool IsConnected();
    // Frames the message and queues it on the current pipe; false (nothing queued) when it is not open.
    bool Send(const unsigned char* data, uint32_t size);
    // The oldest received message. size: in, the buffer's capacity; out, the message's length (0 when none).
    // False when there is none or it does not fit; a message that does not fit stays queued.
    bool Receive(unsigned char* buffer, uint32_t& size);

    // The full name (socket path) of a link name.
    static std::string FullName(const std::string& linkName);

private:
    struct Connection {
        std::unique_ptr<platform::LocalConnection> link;
        std::vector<std::string> pieces;  // each still with its marker
        size_t piecesSize = 0;            // payload bytes joined so far
        bool discarding = false;          // the split message grew past kReadSize: drop its remaining pieces
    };
    struct Received {
        std::string name;
        std::string data;
    };

    static void Procedure(ThreadImpl* thread);
    void Pass();
    void OpenPending();
    // Reads and writes every connection; lost ones are closed and their names pending again.
    void Serve();
    void Lose(std::map<std::string, Connection>::iterator it);
    void TakeMessage(const std::string& name, Connection& connection, std::string data);

    Logger* logger_;
    ResourceLockImpl lock_;
    std::string current_;
    std::set<std::string> clientNames_;
    std::map<std::string, Connection> connections_;
    std::list<std::string> pending_;
    std::set<std::string> refused_;  // names refused for their user, warned about once until they open
    std::deque<Received> received_;
    platform::Event work_{platform::ResetMode::Auto};
    ThreadImpl thread_;
};
