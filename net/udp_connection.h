#pragma once
// The encrypted UDP transport to room managers and room servers.
//
// One socket talks to any number of peers, each known by its socket address and keyed by its own
// Diffie-Hellman agreement (a CON/ACK handshake). Every operation and every received datagram is handled
// under the connection's lock.
//
// Reliable messages are cut into chunks of at most 800 bytes, encrypted, numbered and kept until the peer
// acknowledges them; the receiver delivers them once and in order. Unreliable messages go out once, in plain.
// A thread of the connection's own (StartThread) serves the socket and runs the maintenance pass every
// 100 ms: acknowledgements, transmissions within a budget of 15 datagrams per peer, and, once a second,
// pings, probes, lost peers and pending disconnects. Without the thread, Tick does the same work.
//
// All socket traffic passes through the virtual SendTo, RecvFrom and DoSelect (POSIX signatures), so a
// subclass can put any network it likes between two connections. Such a subclass calls StopThread and then
// Shutdown in its own destructor: the base destructor no longer reaches the subclass's overrides.

#include "foundation/diffie_hellman_host.h"
#include "foundation/hash_host.h"
#include "foundation/resource_lock.h"
#include "foundation/thread.h"
#include "net/channel.h"
#include "net/connection.h"
#include "net/log_streams.h"
#include "net/peer_state.h"
#include "net/socket_address.h"

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZELNet {

class UDPConnection : public Connection {
public:
    // Both ends key their ciphers with the agreed secret and this vector; it is not secret.
    static constexpr char kInitialisationVector[] = "q7mhwtrkzb4eLUQ&";
    static constexpr int kSocketBufferBytes = 1048576;
    // Longest reliable message sent or reassembled: well above the largest room message the client reads
    // (20000 bytes). A peer whose fragments go past it is reset.
    static constexpr size_t kMaxReliableMessage = 65536;
    // Datagrams per peer per 100-ms pass, first transmissions and retransmissions together.
    static constexpr int32_t kSendSpotsPerPass = 15;
    // Pings and probes per once-a-second walk.
    static constexpr int kPingsPerWalk = 20;
    // Unanswered pings after which a peer is lost.
    static constexpr int kMaxRetrys = 4;
    // Peers nobody wants (reference count 0), connected or not, that the table keeps at most; the one that
    // has been unwanted longest goes first, so that outside traffic cannot grow it. A wanted peer never goes.
    static constexpr size_t kMaxStrangerPeers = 64;
    // Sockets a descriptor set holds at most (the Winsock limit, kept here).
    static constexpr int kMaxSocketsInSet = 64;

    // The text is not used. Throws when a channel's event cannot be made.
    explicit UDPConnection(const std::string& unused = std::string());
    // Stops and joins the thread, then Shutdown, then closes the socket.
    ~UDPConnection() override;

    bool Connect(const sockaddr_in& address) override;
    bool Connect(const IPv4Address& address, uint16_t port) override;
    bool Connect(const char* hostName, uint16_t port) override;
    void Shutdown() override;
    void Disconnect(const sockaddr_in& address) override;
    void Disconnect(const IPv4Address& address, uint16_t port) override;
    void Disconnect(const char* hostName, uint16_t port) override;
    bool Open(uint16_t port) override;
    bool Send(const void* data, uint32_t length, const IPv4Address& address, uint16_t port) override;
    bool Receive(void* buffer, uint32_t& length, IPv4Address& address, uint16_t& port) override;
    bool IsConnected(const sockaddr_in& address) override;
    bool IsConnected(const IPv4Address& address, uint16_t port) override;
    bool TakeConnectedFlag(const IPv4Address& address, uint16_t port) override;
    int AddToFdSet(fd_set* set) override;

    // Hooks, called under the lock; they must not call back into the connection. A delivered reliable
    // message (a long one reassembled) and an unreliable one: queued for Receive.
    virtual void OnReliableData(const MessageRecord& message);
    virtual void OnUnreliableData(const MessageRecord& message);
    // After every change of a peer's state; peer is null when the peer is gone.
    virtual void OnPeerEvent(const sockaddr_in& address, PeerState* peer);
    // A run of sequence numbers the peer acknowledged, reported in order. Does nothing here.
    virtual void OnAcked(CompactSet acknowledged, const sockaddr_in& address);
    // Forwards to DoSelect.
    virtual int Select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout);
    virtual ssize_t SendTo(int socket, const void* buffer, size_t length, int flags, const sockaddr* to,
                           socklen_t toLength);
    virtual ssize_t RecvFrom(int socket, void* buffer, size_t length, int flags, sockaddr* from,
                             socklen_t* fromLength);
    virtual int DoSelect(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout);

    // Starts the connection's thread; false when it cannot be started or already runs.
    bool StartThread();
    // Sends a plain datagram once to a known peer (connected or not); false for an unknown peer or a
    // message longer than a datagram can carry.
    bool SendUnreliable(const void* data, uint32_t length, const sockaddr_in& address);
    bool SendUnreliableTo(const void* data, uint32_t length, const IPv4Address& address, uint16_t port);
    // The debug lines go to the line queue (true) or nowhere (false).
    void SetLogging(bool on);
    // Copies of the queued debug lines numbered at least first.
    std::vector<LogLine> GetLog(uint32_t first);
    // The state of every peer as text, each line (but the blank ones) starting with the prefix.
    std::string DumpState(const std::string& prefix);
    // The peer's reference count, 0 for an unknown peer.
    uint32_t RefCount(const IPv4Address& address, uint16_t port);

    // The thread's work for callers without it: maintenance when 100 ms have passed, then every waiting
    // datagram.
    void Tick();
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

    // Cuts the message into chunks, queues them and sends what the pass's budget allows. False, with
    // nothing queued, when the peer is not connected and keyed, the message is longer than
    // kMaxReliableMessage, or its numbers would land on datagrams still unacknowledged.
    bool SendReliable(const void* data, uint32_t length, const sockaddr_in& destination);
    // First transmissions of queued datagrams, as far as the budget allows.
    void FlushSendWindow(PeerState* peer, const sockaddr_in& destination);
    // The wait before a retransmission, in 100-ms ticks, from the peer's round trip.
    static int32_t RetransmitTicksForPing(const PeerState* peer);
    // One maintenance pass: the 100-ms part, then the once-a-second part when due.
    void Maintain();
    // Asks the thread to stop and waits for it; nothing when it does not run.
    void StopThread();
    // Writes one line to the current debug stream.
    void WriteLogLine(const std::string& text);

    ResourceLockImpl lock_;
    int socket_ = -1;
    // Received messages waiting for the user, unreliable ones first.
    Channel unreliable_;
    Channel reliable_;

private:
    using PeerTable = std::map<sockaddr_in, std::unique_ptr<PeerState>, SocketAddressLess>;

    // When the next maintenance pass falls due. The thread keeps its own; Tick uses tickSchedule_.
    struct MaintenanceSchedule {
        uint32_t next = 0;     // millisecond tick of the next pass
        bool started = false;  // no pass has run yet
    };

    static void ThreadProc(ThreadImpl* thread);

    PeerState& AddPeer(const sockaddr_in& address);
    // Removes the record, counts it as deleted and tells OnPeerEvent; gives the next entry.
    PeerTable::iterator ForgetPeer(PeerTable::iterator entry);
    // Forgets the peer when nobody wants it.
    void ForgetUnwanted(const sockaddr_in& address);
    // Forgets the peers that nobody wants, longest unwanted first, until at most `keep` are left.
    void TrimStrangers(size_t keep);
    bool MakeSocket();
    void NewKeyPair(PeerState& peer);
    // Keys the send cipher, then the receive cipher, with the shared secret; false when either refuses.
    bool KeyCiphers(PeerState& peer);
    // Drops both key pairs and the secret and makes a new own pair.
    void DropKeys(PeerState& peer);

    bool SendUnreliable(const std::string& message, PeerState* peer, const sockaddr_in& destination);
    void SendAcknowledgements(PeerState& peer, const sockaddr_in& address);
    void Retransmit(PeerState& peer, const sockaddr_in& address);
    // A pass when none has run yet or its time is reached; the next falls 100 ms after this one.
    void MaintainWhenDue(MaintenanceSchedule& schedule);
    void MaintainSecond(int64_t now);
    void PingWalk(int64_t now);

    // A verified control datagram (for a wrapped ping, the ping inside it).
    void HandleControl(uint8_t datagramClass, const unsigned char* data, size_t length, const sockaddr_in& from,
                       PeerState* peer);
    void HandleCon(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandleAck(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandleRst(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandleSeq(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandlePng(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandlePak(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandleCont(const sockaddr_in& from, PeerState* peer);
    void HandleProbe(const sockaddr_in& from, PeerState* peer);
    void HandleEcho(const sockaddr_in& from, PeerState* peer);
    void HandleDiscReq(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);
    void HandleDisc(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer);

    // Reliable and unreliable data from a peer.
    void HandleData(uint8_t datagramClass, const unsigned char* data, size_t length, const sockaddr_in& from,
                    PeerState* peer);
    // Decrypts and delivers the waiting messages that are next in line.
    void DeliverInOrder(PeerState* peer, const sockaddr_in& from);
    // Fragments of a long message; false when the class is no fragment and no long message is open.
    bool HandleFragment(uint8_t innerClass, PeerState* peer, MessageRecord& message, const sockaddr_in& source);

    // Wall-clock second after which the once-a-second part runs next.
    int64_t nextSecond_ = 0;
    const std::string iv_ = kInitialisationVector;
    std::unique_ptr<Crypto::DiffieHellmanHostImpl> dh_;
    uint32_t publicLength_ = 0;
    std::unique_ptr<Crypto::HashHostCRC> crc_;
    Nullstream nullstream_;
    Queuestream queuestream_;
    std::ostream* log_ = &queuestream_;
    uint32_t peersCreated_ = 0;
    uint32_t peersDeleted_ = 0;
    uint64_t nextSerial_ = 0;
    PeerTable peers_;
    ThreadImpl thread_{&UDPConnection::ThreadProc};
    MaintenanceSchedule tickSchedule_;
};

}  // namespace ZELNet
