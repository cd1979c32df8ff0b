#pragma once
// Networks for testing UDP connections in one process.
//
// TestConnection records every datagram it sends and exposes the peer table. It runs either on real sockets
// (loopback) or on a SeamNetwork: an in-memory network behind the SendTo/RecvFrom/DoSelect seam that can
// drop, duplicate, reorder, corrupt or hold datagrams. A Fabric puts two connections A and B and a stranger
// (an address neither knows) on one of the two, so the same scenario can run over both.

#include "net/udp_connection.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zeltest {

struct Wire {
    sockaddr_in from{};
    sockaddr_in to{};
    std::string bytes;
    uint8_t Class() const {
        return bytes.empty() ? 0 : static_cast<uint8_t>(static_cast<unsigned char>(bytes[0]) >> 3);
    }
};

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b);
// A socket address from a host-order address and a port.
sockaddr_in Endpoint(uint32_t hostOrderAddress, uint16_t port);
std::string AddressText(const sockaddr_in& a);
// The datagram with its header set for the class.
std::string Sealed(std::string datagram, uint8_t datagramClass);

class SeamNetwork;

class TestConnection : public ZELNet::UDPConnection {
public:
    // On real sockets without a network; opened on an ephemeral port either way.
    explicit TestConnection(SeamNetwork* network = nullptr);
    ~TestConnection() override;

    sockaddr_in Address() const { return address_; }
    int Socket() const { return socket_; }
    ZELNet::PeerState* Peer(const sockaddr_in& address);
    // Datagrams sent so far, and those of one class.
    std::vector<Wire> SentOfClass(uint8_t datagramClass) const;
    // TakeConnectedFlag by socket address.
    bool TakeFlag(const sockaddr_in& address);

    using UDPConnection::FlushSendWindow;
    using UDPConnection::Maintain;
    using UDPConnection::ResetAddress;
    using UDPConnection::ResetPeer;
    using UDPConnection::RetransmitTicksForPing;
    using UDPConnection::SendHello;
    using UDPConnection::SendReliable;

    // Every message waiting for Receive, in the order Receive gives them.
    std::vector<MessageRecord> TakeReceived();

    void OnPeerEvent(const sockaddr_in& address, ZELNet::PeerState* peer) override;
    void OnAcked(CompactSet acknowledged, const sockaddr_in& address) override;
    ssize_t SendTo(int socket, const void* buffer, size_t length, int flags, const sockaddr* to,
                   socklen_t toLength) override;
    ssize_t RecvFrom(int socket, void* buffer, size_t length, int flags, sockaddr* from,
                     socklen_t* fromLength) override;
    int DoSelect(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout) override;

    std::vector<Wire> sent;
    struct Event {
        sockaddr_in address;
        bool withRecord;
    };
    std::vector<Event> events;
    std::vector<CompactSet> acked;  // runs reported by OnAcked, in order
    std::deque<Wire> inbox;  // network mode only

private:
    SeamNetwork* network_;
    sockaddr_in address_{};
};

class SeamNetwork {
public:
    struct Faults {
        double drop = 0;
        double duplicate = 0;
        double reorder = 0;      // placed anywhere among the datagrams in flight
        double corruptCopy = 0;  // an extra copy with one bit flipped
    };

    explicit SeamNetwork(unsigned seed = 1) : rng_(seed) {}

    sockaddr_in Attach(TestConnection* connection);
    void Detach(TestConnection* connection);

    // A datagram leaving a connection: faults apply, then it waits in flight (or is held).
    void Post(Wire wire);
    // Straight into flight, past faults and holds.
    void Inject(Wire wire);
    // Moves everything in flight to its destination; datagrams for unknown addresses go to `strays`.
    void DeliverInFlight();
    // Delivers and lets every connection read until nothing moves. Returns the number of datagrams handled.
    size_t Run(size_t limit = 100000);
    // Puts held datagrams (all, or those the filter picks) back in flight.
    void Release(const std::function<bool(const Wire&)>& which = nullptr);

    Faults faults;
    std::function<bool(const Wire&)> hold;  // datagrams it picks wait in `held`
    std::deque<Wire> inFlight;
    std::deque<Wire> held;
    std::vector<Wire> strays;

private:
    bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    std::mt19937 rng_;
    std::map<sockaddr_in, TestConnection*, ZELNet::SocketAddressLess> endpoints_;
    uint32_t nextHost_ = 1;
};

// Two connections and a stranger on loopback sockets or on a seam network.
class Fabric {
public:
    virtual ~Fabric() = default;
    virtual const char* Name() const = 0;
    TestConnection& A() { return *a_; }
    TestConnection& B() { return *b_; }
    // An address neither connection knows, which can send and collects what is sent to it.
    virtual sockaddr_in Stranger() = 0;
    virtual std::vector<std::string> StrangerMail() = 0;
    // Sends raw bytes from A's, B's or the stranger's address.
    virtual void Send(const sockaddr_in& from, const sockaddr_in& to, const std::string& bytes) = 0;
    // Lets both connections read until nothing more arrives.
    virtual void Pump() = 0;
    // Handles exactly one waiting datagram at the connection; false when none came.
    virtual bool DeliverOne(TestConnection& to) = 0;

protected:
    std::unique_ptr<TestConnection> a_;
    std::unique_ptr<TestConnection> b_;
};

std::unique_ptr<Fabric> MakeLoopbackFabric();
std::unique_ptr<Fabric> MakeSeamFabric(unsigned seed = 1);

}  // namespace zeltest
