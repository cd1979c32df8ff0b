// Peers coming into being, the CON/ACK handshake, keying of both ciphers and resets.

#include "foundation/clock_time.h"
#include "net/datagram.h"
#include "net/udp_connection.h"

#include <cstdlib>

namespace ZELNet {

namespace {

// Counters are 8 bits and wrap; a distance of exactly 100 is never newer.
bool IsNewerCounter(uint8_t proposed, uint8_t stored) {
    const int distance = std::abs(int(proposed) - int(stored));
    return (distance > 100 && proposed < stored) || (distance < 100 && proposed > stored);
}

}  // namespace

void UDPConnection::NewKeyPair(PeerState& peer) {
    peer.own_private_key.clear();
    peer.own_public_key.clear();
    dh_->GenerateKeyPair(peer.own_private_key, peer.own_public_key);
}

bool UDPConnection::KeyCiphers(PeerState& peer) {
    try {
        return peer.send_cipher.SetKey(peer.shared_secret, iv_) && peer.recv_cipher.SetKey(peer.shared_secret, iv_);
    } catch (...) {
        return false;
    }
}

void UDPConnection::DropKeys(PeerState& peer) {
    peer.remote_public_key.clear();
    peer.shared_secret.clear();
    NewKeyPair(peer);
}

void UDPConnection::SendHello(PeerState* peer, uint8_t datagramClass, const sockaddr_in& destination) {
    if (!peer) return;
    if (datagramClass == kCON) {
        ++peer->conn_count;
        peer->WFA = true;
        peer->SRC = true;
    }
    SendControl(MakeHello(datagramClass, peer->own_public_key, peer->conn_count), datagramClass, destination);
}

void UDPConnection::ResetAddress(const sockaddr_in& address) { ResetPeer(address, FindPeer(address)); }

void UDPConnection::ResetPeer(const sockaddr_in& address, PeerState* peer) {
    if (!peer) {
        SendDatagramLiteral(" RST", *this, socket_, kRST, address);
        return;
    }
    DropKeys(*peer);
    peer->Clear();
    peer->connected = false;
    if (peer->refcount > 0) {
        SendHello(peer, kCON, address);
        peer->SRC = true;
    } else if (!peer->SRC) {
        SendDatagramLiteral(" RST", *this, socket_, kRST, address);
        peer->SRC = true;
    }
    OnPeerEvent(address, peer);
}

bool UDPConnection::ConnectPeer(const sockaddr_in& address, PeerState* peer, bool probe) {
    if (socket_ < 0) MakeSocket();
    const IPv4Endpoint endpoint = IPv4Endpoint::FromSockAddr(address);
    if (endpoint.port == 0 || endpoint.address == IPv4Address()) return false;
    if (!peer) {
        peer = &AddPeer(address);
        peer->refcount = 1;
        NewKeyPair(*peer);
        peer->SNPT = true;
        if (probe)
            SendControl(MakeZeroByteDatagram(), kPROBE, address);
        else
            SendHello(peer, kCON, address);
        return true;
    }
    peer->disconnect_time = 0;
    if (peer->refcount == 0) {
        peer->refcount = 1;
        if (!peer->connected && !peer->WFA) {
            peer->Clear();
            SendHello(peer, kCON, address);
        } else {
            SendControl(MakeZeroByteDatagram(), kCONT, address);
            peer->SNPT = true;
        }
    } else {
        ++peer->refcount;
    }
    return true;
}

void UDPConnection::HandleCon(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer) {
    Hello hello;
    if (!ParseHello(data, length, kCON, publicLength_, hello)) return;
    const uint8_t proposed = hello.counter;
    if (!peer) {
        TrimStrangers(kMaxStrangerPeers - 1);
        peer = &AddPeer(from);
    } else if (peer->connected && proposed == peer->conn_count && !peer->remote_public_key.empty() &&
               hello.publicValue == peer->remote_public_key) {
        // A copy of the CON that opened this connection, duplicated or held up on the way: answered again,
        // and the connection and its queues stay as they are.
        SendHello(peer, kACK, from);
        return;
    } else if (proposed < peer->conn_count && proposed != static_cast<uint8_t>(peer->conn_count + 1)) {
        // (The counter after 255 is 0: answering it with our 255 would make the other end adopt 255 and
        // propose 0 again, for ever.)
        if (peer->connected) {
            // An older counter from a connected peer: tell it ours with a ping, so it catches up.
            SendControl(MakePing(peer->conn_count, peer->ping_index), kPNG, from);
            peer->ping_sent_time[peer->ping_index] = GetTickMs();
            ++peer->ping_index;
            return;
        }
        if (peer->refcount > 0) return;
    }

    const bool newer = IsNewerCounter(proposed, peer->conn_count);
    bool keyed = false;
    if (newer && hello.publicValue == peer->remote_public_key) {
        // Same agreement, new connection: restart both key streams from the secret we have.
        if (!KeyCiphers(*peer)) return;
        keyed = true;
    }
    peer->conn_count = proposed;
    peer->Clear();

    if (hello.publicValue != peer->remote_public_key) {
        // A peer that already had our public value keeps it while it had no remote value of ours yet.
        if (!peer->remote_public_key.empty() || peer->own_public_key.empty()) NewKeyPair(*peer);
        peer->remote_public_key = hello.publicValue;
        dh_->Agree(peer->own_private_key, hello.publicValue, peer->shared_secret);
        if (peer->shared_secret.size() != dh_->AgreedValueLength() || !KeyCiphers(*peer)) {
            // Refused: nothing to talk with. A peer nobody wants is forgotten rather than kept for good.
            peer->connected = false;
            ForgetUnwanted(from);
            return;
        }
        peer->reconnected = true;
        keyed = true;
    }

    if (peer->WFA && !newer) {
        // Both ends sent a CON with the same counter: each waits for the other's ACK.
        peer->connected = false;
    } else {
        peer->connected = true;
        peer->reconnected = true;
        peer->ping_index = 0;
        peer->ping_time = PeerState::kUnknownPingTime;
        peer->ping_max = 0;
        peer->recv_seq = 0;
        if (!keyed && !KeyCiphers(*peer)) {
            peer->connected = false;
            peer->reconnected = false;
            ForgetUnwanted(from);
            return;
        }
        peer->ping_sent_time.clear();
        peer->WFA = false;
    }
    SendHello(peer, kACK, from);
    OnPeerEvent(from, peer);
}

void UDPConnection::HandleAck(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer) {
    Hello hello;
    if (!ParseHello(data, length, kACK, publicLength_, hello)) return;
    if (!peer) {
        ResetAddress(from);
        return;
    }
    if (hello.counter != peer->conn_count) return;
    bool keyChanged = false;
    if (hello.publicValue != peer->remote_public_key) {
        peer->connected = false;
        peer->remote_public_key = hello.publicValue;
        keyChanged = true;
    }
    if (peer->connected) {
        peer->WFA = false;
        return;
    }
    if (!keyChanged) {
        // The other end restarted its key streams when it accepted our CON, so ours restart too; without a
        // usable secret (an agreement that failed earlier) there is no connection to report.
        if (!KeyCiphers(*peer)) return;
        peer->connected = true;
        peer->reconnected = true;
        peer->WFA = false;
        OnPeerEvent(from, peer);
        return;
    }
    peer->connected = true;
    peer->ping_index = 0;
    peer->ping_time = PeerState::kUnknownPingTime;
    peer->ping_max = 0;
    peer->recv_seq = 0;
    peer->ping_sent_time.clear();
    dh_->Agree(peer->own_private_key, hello.publicValue, peer->shared_secret);
    if (!KeyCiphers(*peer)) {
        peer->connected = false;
        return;
    }
    // Reported only now: a failed keying must not look like a reconnection.
    peer->reconnected = true;
    if (peer->WFA) peer->Clear();
    peer->WFA = false;
    OnPeerEvent(from, peer);
}

void UDPConnection::HandleRst(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer) {
    if (!MatchesLiteral(data, length, "RST") || !peer) return;
    peer->retrys = 0;
    peer->connected = false;
    // A peer waiting for its own ACK keeps its queues and keys.
    if (!peer->WFA) {
        peer->Clear();
        NewKeyPair(*peer);
    }
    if (peer->refcount > 0 && !peer->SRC) SendHello(peer, kCON, from);
    OnPeerEvent(from, peer);
}

}  // namespace ZELNet
