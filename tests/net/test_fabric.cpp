/*
 * Stands in for the socket layer under UDP connections in tests. A TestConnection overrides send,
 * receive and select, and records every datagram it sends. Attached to a SeamNetwork, it gets a
 * made-up 10.x address, and its datagrams go into the network's in-flight queue, where faults may
 * alter them. SeamNetwork::Run moves that queue into each connection's inbox and lets every
 * connection process its inbox, repeating until a round handles nothing. Without a network, a
 * connection uses a real loopback socket. Both Fabric variants give tests one interface: sending
 * as any party, pumping until quiet, and reading what reached a third "stranger" address.
 */
#include "tests/net/test_fabric.h"

#include "net/datagram.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace zeltest {

// Compared as IPv4Endpoint values rather than as raw sockaddr_in bytes.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return IPv4Endpoint::FromSockAddr(a) == IPv4Endpoint::FromSockAddr(b);
}

sockaddr_in Endpoint(uint32_t hostOrderAddress, uint16_t port) {
    return IPv4Endpoint{IPv4Address::FromU32(hostOrderAddress), port}.ToSockAddr();
}

// Formats as dotted address, a colon and the port in host order.
std::string AddressText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// The datagram is taken by value, so the caller's string keeps its old header.
std::string Sealed(std::string datagram, uint8_t datagramClass) {
    ZELNet::SetHeader(datagram, datagramClass);
    return datagram;
}

namespace {

// Gives 0 when getsockname fails.
uint16_t BoundPort(int socket) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

}  // namespace

// A socket is opened in both modes. On a seam network, the address the connection reports is the
// one the network assigns, not the socket's own.
TestConnection::TestConnection(SeamNetwork* network) : network_(network) {
    if (!Open(0)) throw std::runtime_error("cannot open a test connection");
    address_ = network_ ? network_->Attach(this) : Endpoint(INADDR_LOOPBACK, BoundPort(socket_));
}

// The receive thread is stopped before the socket shuts down. Detaching comes last, so the network
// can no longer hand datagrams to a connection being destroyed.
TestConnection::~TestConnection() {
    StopThread();
    Shutdown();
    if (network_) network_->Detach(this);
}

ZELNet::PeerState* TestConnection::Peer(const sockaddr_in& address) {
    ScopedLock hold(&lock_);
    return FindPeer(address);
}

std::vector<Wire> TestConnection::SentOfClass(uint8_t datagramClass) const {
    std::vector<Wire> out;
    for (const Wire& w : sent)
        if (w.Class() == datagramClass) out.push_back(w);
    return out;
}

bool TestConnection::TakeFlag(const sockaddr_in& address) {
    const IPv4Endpoint e = IPv4Endpoint::FromSockAddr(address);
    return TakeConnectedFlag(e.address, e.port);
}

// Drains every message Receive yields. The buffer fits the largest reliable message, and `length`
// is reset before each call because Receive overwrites it with the received size.
std::vector<MessageRecord> TestConnection::TakeReceived() {
    std::vector<MessageRecord> out;
    std::string buffer(UDPConnection::kMaxReliableMessage, '\0');
    for (;;) {
        // `length` is reset on every pass because Receive overwrites it with the size just
        // received.
        uint32_t length = static_cast<uint32_t>(buffer.size());
        IPv4Address address;
        uint16_t port = 0;
        if (!Receive(buffer.data(), length, address, port)) return out;
        out.push_back(MessageRecord{IPv4Endpoint{address, port}.ToSockAddr(), buffer.substr(0, length)});
    }
}

void TestConnection::OnAcked(CompactSet acknowledged, const sockaddr_in&) { acked.push_back(acknowledged); }

// Each event records only whether a peer record came with it.
void TestConnection::OnPeerEvent(const sockaddr_in& address, ZELNet::PeerState* peer) {
    events.push_back({address, peer != nullptr});
}

// Every datagram is recorded in `sent` in both modes. On a seam network the whole length is
// reported as sent, even if the network then drops it.
ssize_t TestConnection::SendTo(int socket, const void* buffer, size_t length, int flags, const sockaddr* to,
                               socklen_t toLength) {
    Wire wire;
    wire.from = address_;
    std::memcpy(&wire.to, to, std::min<size_t>(toLength, sizeof wire.to));
    wire.bytes.assign(static_cast<const char*>(buffer), length);
    sent.push_back(wire);
    if (!network_) return UDPConnection::SendTo(socket, buffer, length, flags, to, toLength);
    network_->Post(wire);
    return static_cast<ssize_t>(length);
}

ssize_t TestConnection::RecvFrom(int socket, void* buffer, size_t length, int flags, sockaddr* from,
                                 socklen_t* fromLength) {
    if (!network_) return UDPConnection::RecvFrom(socket, buffer, length, flags, from, fromLength);
    // An empty inbox reads like a non-blocking socket with no data.
    if (inbox.empty()) {
        errno = EAGAIN;
        return -1;
    }
    Wire wire = std::move(inbox.front());
    inbox.pop_front();
    // Cut to the buffer, as a datagram socket does.
    const size_t n = std::min(length, wire.bytes.size());
    std::memcpy(buffer, wire.bytes.data(), n);
    // `*fromLength` is set to the full address size even when the copy was cut to a smaller caller
    // buffer.
    if (from && fromLength) {
        std::memcpy(from, &wire.from, std::min<size_t>(*fromLength, sizeof wire.from));
        *fromLength = sizeof wire.from;
    }
    return static_cast<ssize_t>(n);
}

// On a seam network, readiness depends only on the inbox and the timeout is ignored, so the call
// never waits.
int TestConnection::DoSelect(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout) {
    if (!network_) return UDPConnection::DoSelect(nfds, readfds, writefds, exceptfds, timeout);
    const bool readable = !inbox.empty();
    if (readfds) {
        FD_ZERO(readfds);
        if (readable) FD_SET(socket_, readfds);
    }
    if (writefds) FD_ZERO(writefds);
    if (exceptfds) FD_ZERO(exceptfds);
    return readable ? 1 : 0;
}

sockaddr_in SeamNetwork::Attach(TestConnection* connection) {
    const uint32_t host = nextHost_++;
    const sockaddr_in address = Endpoint((10u << 24) | host, static_cast<uint16_t>(4000 + host));
    endpoints_[address] = connection;
    return address;
}

// Erases every entry that maps to this connection, advancing through the map with the iterator
// erase returns.
void SeamNetwork::Detach(TestConnection* connection) {
    for (auto it = endpoints_.begin(); it != endpoints_.end();) {
        if (it->second == connection)
            it = endpoints_.erase(it);
        else
            ++it;
    }
}

// Faults apply in a fixed order. A wire the hold predicate accepts skips all of them. A corrupted
// copy is queued in addition to the original, even when the original is then dropped. A duplicate
// yields two copies, and each copy is reordered separately.
void SeamNetwork::Post(Wire wire) {
    if (hold && hold(wire)) {
        held.push_back(std::move(wire));
        return;
    }
    if (Chance(faults.corruptCopy) && !wire.bytes.empty()) {
        Wire copy = wire;
        // The bit index spans the whole datagram: for 4 bytes it is 0..31, and bit 13 flips bit 5
        // of byte 1.
        const size_t bit = std::uniform_int_distribution<size_t>(0, copy.bytes.size() * 8 - 1)(rng_);
        copy.bytes[bit / 8] = static_cast<char>(copy.bytes[bit / 8] ^ (1 << (bit % 8)));
        inFlight.push_back(std::move(copy));
    }
    if (Chance(faults.drop)) return;
    const int copies = Chance(faults.duplicate) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        if (Chance(faults.reorder) && !inFlight.empty()) {
            // The upper bound equals the size, so inserting at the end is one of the outcomes.
            const size_t at = std::uniform_int_distribution<size_t>(0, inFlight.size())(rng_);
            inFlight.insert(inFlight.begin() + static_cast<std::ptrdiff_t>(at), wire);
        } else {
            inFlight.push_back(wire);
        }
    }
}

// Injected wires bypass the hold and every fault.
void SeamNetwork::Inject(Wire wire) { inFlight.push_back(std::move(wire)); }

// A wire whose destination has no attached connection goes to `strays` instead.
void SeamNetwork::DeliverInFlight() {
    while (!inFlight.empty()) {
        Wire wire = std::move(inFlight.front());
        inFlight.pop_front();
        const auto it = endpoints_.find(wire.to);
        if (it == endpoints_.end())
            strays.push_back(std::move(wire));
        else
            it->second->inbox.push_back(std::move(wire));
    }
}

// Processing may post replies, so delivery and receiving repeat. Run stops when a round handles
// nothing or `limit` is reached, and returns how many datagrams were handled.
size_t SeamNetwork::Run(size_t limit) {
    size_t handled = 0;
    for (;;) {
        DeliverInFlight();
        bool any = false;
        for (const auto& entry : endpoints_) {
            // The limit is checked before each ReceiveOne, so `handled` never passes it.
            while (handled < limit && entry.second->ReceiveOne()) {
                ++handled;
                any = true;
            }
        }
        if (!any || handled >= limit) return handled;
    }
}

// A null predicate releases everything. Released wires join the back of the in-flight queue in
// held order and get no faults.
void SeamNetwork::Release(const std::function<bool(const Wire&)>& which) {
    std::deque<Wire> keep;
    for (Wire& wire : held) {
        if (!which || which(wire))
            inFlight.push_back(std::move(wire));
        else
            keep.push_back(std::move(wire));
    }
    held.swap(keep);
}

namespace {

class LoopbackFabric final : public Fabric {
public:
    // Two real-socket connections, plus a bare bound UDP socket that plays a third party neither
    // connection knows.
    LoopbackFabric() {
        a_ = std::make_unique<TestConnection>();
        b_ = std::make_unique<TestConnection>();
        stranger_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in local = Endpoint(INADDR_LOOPBACK, 0);
        if (stranger_ < 0 || bind(stranger_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("cannot open the stranger's socket");
        strangerAddress_ = Endpoint(INADDR_LOOPBACK, BoundPort(stranger_));
    }
    // Both connections are destroyed before the stranger's socket is closed.
    ~LoopbackFabric() override {
        a_.reset();
        b_.reset();
        close(stranger_);
    }
    const char* Name() const override { return "loopback"; }
    sockaddr_in Stranger() override { return strangerAddress_; }

    // Reads until a 50 ms poll finds nothing. A datagram longer than 2048 bytes is cut to that
    // size.
    std::vector<std::string> StrangerMail() override {
        std::vector<std::string> mail;
        char buffer[2048];
        // Whatever was sent has reached the socket's queue by the time a short poll ends.
        while (poll_one(stranger_, 50)) {
            const ssize_t n = recv(stranger_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0) break;
            mail.emplace_back(buffer, static_cast<size_t>(n));
        }
        return mail;
    }

    // `from` picks the sending socket. Any address other than A's or B's sends from the stranger's
    // socket, so the real source is the stranger's address.
    void Send(const sockaddr_in& from, const sockaddr_in& to, const std::string& bytes) override {
        const int s = SameAddress(from, a_->Address())   ? a_->Socket()
                      : SameAddress(from, b_->Address()) ? b_->Socket()
                                                         : stranger_;
        sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // About 6 ms of silence across three consecutive empty rounds counts as quiet.
    void Pump() override {
        // Quiet means nothing arrived during a few short waits in a row.
        for (int idle = 0; idle < 3;) {
            bool any = false;
            while (a_->ReceiveOne()) any = true;
            while (b_->ReceiveOne()) any = true;
            if (any) {
                idle = 0;
            } else {
                ++idle;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }

    // Polls for up to one second of real time until `to` handles one datagram.
    bool DeliverOne(TestConnection& to) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until) {
            if (to.ReceiveOne()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    static bool poll_one(int socket, int ms) {
        pollfd p{socket, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    int stranger_ = -1;
    sockaddr_in strangerAddress_{};
};

class SeamFabric final : public Fabric {
public:
    explicit SeamFabric(unsigned seed) : network_(seed) {
        a_ = std::make_unique<TestConnection>(&network_);
        b_ = std::make_unique<TestConnection>(&network_);
    }
    // The connections are reset here because `network_` is a member of this class and is destroyed
    // before the base's connections; each connection's destructor still detaches from it.
    ~SeamFabric() override {
        a_.reset();
        b_.reset();
    }
    const char* Name() const override { return "seam"; }
    // Port 7000 differs from every port Attach hands out, so this address never matches a
    // connection and its datagrams end up in `strays`.
    sockaddr_in Stranger() override { return Endpoint(0x0A0000FE, 7000); }

    // Delivering first moves pending wires into `strays`. Strays bound for other addresses are
    // discarded along with the rest.
    std::vector<std::string> StrangerMail() override {
        network_.DeliverInFlight();
        std::vector<std::string> mail;
        for (const Wire& w : network_.strays)
            if (SameAddress(w.to, Stranger())) mail.push_back(w.bytes);
        network_.strays.clear();
        return mail;
    }

    void Send(const sockaddr_in& from, const sockaddr_in& to, const std::string& bytes) override {
        network_.Inject(Wire{from, to, bytes});
    }

    void Pump() override { network_.Run(); }

    // Everything in flight reaches the inboxes, but only one datagram is processed, and only by
    // `to`.
    bool DeliverOne(TestConnection& to) override {
        network_.DeliverInFlight();
        return to.ReceiveOne();
    }

    SeamNetwork& Network() { return network_; }

private:
    SeamNetwork network_;
};

}  // namespace

std::unique_ptr<Fabric> MakeLoopbackFabric() { return std::make_unique<LoopbackFabric>(); }

std::unique_ptr<Fabric> MakeSeamFabric(unsigned seed) { return std::make_unique<SeamFabric>(seed); }

}  // namespace zeltest
