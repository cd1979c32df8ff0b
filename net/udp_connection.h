#pragma once
// The encrypted UDP transport to room managers and room servers.
//
// One socket talks to any number of peers, each known by its socket address and keyed by its own
// Diffie-Hellman agreement (a CON/ACK handshake). Every operation and every received datagram is handled
// under the connection's lock.
//
// All socket traffic passes through the virtual SendTo, RecvFrom and DoSelect (POSIX signatures), so a
// subclass can put any network it likes between two connections. Such a subclass calls Shutdown in its own
// destructor: the base destructor's Shutdown no longer reaches the subclass's SendTo.

#include "foundation/diffie_hellman_host.h"
#include "foundation/hash_host.h"
#include "foundation/resource_lock.h"
#include "net/channel.h"
#include "net/connection.h"
#include "net/peer_state.h"
#include "net/socket_address.h"

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ZELNet {

class UDPConnection : public Connection {
public:
    // Both ends key their ciphers with the agreed secret and this vector; it is not secret.
    static constexpr char kInitialisationVector[] = "q7mhwtrkzb4eLUQ&";
    static constexpr int kSocketBufferBytes = 1048576;

    // The text is not used. Throws when a channel's event cannot be made.
    explicit UDPConnection(const std::string& unused = std::string());
    ~UDPConnection() override;

    bool Connect(const sockaddr_in& address) override;
    bool Connect(const IPv4Address& address, uint16_t port) override;
    bool Connect(const char* hostName, uint16_t port) override;
    void Shutdown() override;
    bool Open(uint16_t port) override;
    bool IsConnected(const sockaddr_in& address) override;
    bool IsConnected(const IPv4Address& address, uint16_t port) override;
    bool TakeConnectedFlag(const IPv4Address& address, uint16_t port) override;

    // Called under the lock after every change of a peer's state; peer is null when the peer is gone.
    virtual void OnPeerEvent(const sockaddr_in& address, PeerState* peer);
    // Forwards to DoSelect.
    virtual int Select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout);
    virtual ssize_t SendTo(int socket, const void* buffer, size_t length, int flags, const sockaddr* to,
                           socklen_t toLength);
    virtual ssize_t RecvFrom(int socket, void* buffer, size_t length, int flags, sockaddr* from,
                             socklen_t* fromLength);
    virtual int DoSelect(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout);

    // Reads and handles at most one datagram without waiting; false when none was waiting (or there is no
    // socket). A datagram longer than the largest the protocol has is read and dropped.
    bool ReceiveOne();

protected:
    // The peer's record, or null. The caller holds the lock.
    PeerState* FindPeer(const sockaddr_in& address);
    // Drops the peer's keys and queues and starts again: a CON when the peer is wanted, otherwise one RST per
    // pass. Without a record it just sends a RST.
    void ResetPeer(const sockaddr_in& address, PeerState* peer);
    void ResetAddress(const sockaddr_in& address);
    // The work of Connect: makes the socket, creates the record or takes a reference on it.
    bool ConnectPeer(const sockaddr_in& address, PeerState* peer, bool probe);
    // CON (advancing the counter) or ACK with the own public value.
    void SendHello(PeerState* peer, uint8_t datagramClass, const sockaddr_in& destination);
    void SendControl(std::string datagram, uint8_t datagramClass, const sockaddr_in& destination);

    ResourceLockImpl lock_;
    int socket_ = -1;
    // Received messages waiting for the user, unreliable ones first.
    Channel unreliable_;
    Channel reliable_;

private:
    using PeerTable = std::map<sockaddr_in, std::unique_ptr<PeerState>, SocketAddressLess>;

    PeerState& AddPeer(const sockaddr_in& address);
    bool MakeSocket();
    void NewKeyPair(PeerState& peer);
    // Keys the send cipher, then the receive cipher, with the shared secret; false when either refuses.
    bool KeyCiphers(PeerState& peer);

    // A verified control datagram (for a wrapped ping, the ping inside it).
    void HandleControl(uint8_t datagramClass, const unsigned char* data, size_t length, const sockaddr_in& from,
                       PeerState* peer);
    void HandleCon(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandleAck(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandleRst(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandlePng(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);

    const std::string iv_ = kInitialisationVector;
    std::unique_ptr<Crypto::DiffieHellmanHostImpl> dh_;
    uint32_t publicLength_ = 0;
    std::unique_ptr<Crypto::HashHostCRC> crc_;
    uint32_t peersCreated_ = 0;
    uint32_t peersDeleted_ = 0;
    PeerTable peers_;
};

}  // namespace ZELNet
