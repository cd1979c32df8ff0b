// Sending on the voice socket or as capsules, and receiving datagrams and capsules.
#include "engine/wend_engine.h"

#include "net/network_socket.h"
#include "net/socket_address.h"
#include "protocol/audio_mono.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/capsule.h"
#include "protocol/codec.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"
#include "engine/deferred_callbacks.h"
#include "engine/received_types.h"

#include <cerrno>
#include <new>

namespace {

// Logged by both Send overloads when there is neither a capsule callback nor a usable socket
// address.
constexpr const char* kNoDestination = "Neither audio server address nor encapsulation is set: cannot send packet\n";

// A zeroed address whose family is 0 rather than AF_INET: the sockaddr Send refuses it unless
// encapsulating, and process_capsules hands it to dispatch as the source of every capsule, since
// capsules carry no sender.
sockaddr_in NoAddress() {
    sockaddr_in address{};
    address.sin_family = 0;
    return address;
}

}  // namespace

// Takes the address and port in host byte order. In peer-to-peer mode only audio packets go out;
// any other type returns 0, not the -1 of a failure, without sending or logging. Otherwise the
// call forwards to the sockaddr overload, which does the encoding, counting and error handling.
int32_t WendEngine::Send(uint32_t address, uint16_t port, Packet::Packet& packet) {
    ScopedLock main(&mainLock_);
    if (sender_.PeerToPeer() && packet.GetType() != Packet::Audio::kType) return 0;
    sockaddr_in destination{};
    // When encapsulating, the address is stored with family 0 and the capsule path never reads it,
    // so a zero address is accepted here.
    if (encapsulating_) {
        destination = NoAddress();
        destination.sin_port = htons(port);
        destination.sin_addr.s_addr = htonl(address);
    } else if (address == 0) {
        if (logger_) logger_->Error("WendEngine::Send", "%s", kNoDestination);
        return -1;
    } else {
        destination = ZELNet::SocketAddress(IPv4Address::FromU32(address), port);
    }
    return Send(destination, packet);
}

// Returns the number of bytes handed on, or -1. With a capsule callback set, the packet is wrapped
// and encoded and the game's function is queued through DeferCallback with the capsule bytes, so
// the result is the capsule's length and no outgoing traffic is counted; otherwise the packet goes
// to the voice socket.
int32_t WendEngine::Send(const sockaddr_in& address, Packet::Packet& packet) {
    ScopedLock main(&mainLock_);
    try {
        if (encapsulating_) {
            Packet::Capsule capsule;
            capsule.SetLogger(logger_.get());
            capsule.Wrap(packet);
            const std::string& bytes = capsule.Encode(lengthPrefixed_);
            const int32_t length = static_cast<int32_t>(bytes.size());
            DeferCallback(std::make_unique<DeferredCapsuleCallback>(capsuleFunction_, bytes.data(), length,
                                                                    capsuleUser_));
            return length;
        }
        // Reached only without encapsulation; a family-0 address such as NoAddress stops here.
        if (address.sin_family != AF_INET) {
            if (logger_) logger_->Error("WendEngine::Send", "%s", kNoDestination);
            return -1;
        }
        if (!socket_) {
            if (logger_) logger_->Error("WendEngine::Send", "No voice socket: cannot send packet\n");
            return -1;
        }
        // The same lengthPrefixed_ flag sets the framing here and in every parse in this file.
        const std::string& bytes = packet.Encode(lengthPrefixed_);
        const int32_t sent = socket_->SendTo(bytes.data(), static_cast<uint32_t>(bytes.size()), address);
        // A failed send returns the socket's own negative value rather than -1 and is not counted
        // as outgoing traffic.
        if (sent < 0) {
            if (logger_) logger_->Error("WendEngine::Send", "Sending packet failed (reason %d)\n", errno);
            return sent;
        }
        // Outgoing traffic counts the encoded size, and only after a successful socket send.
        link_.AddNetOut(static_cast<int32_t>(bytes.size()));
        return sent;
    } catch (const Packet::Exception& e) {
        if (logger_) logger_->Critical("WendEngine::Send", "Exception: %s: %s", e.what.c_str(), e.detail.c_str());
    } catch (const CodecFail& e) {
        if (logger_) {
            logger_->Critical("WendEngine::Send", "Codec Exception: %s: %s", e.category.c_str(), e.message.c_str());
        }
    } catch (...) {
        if (logger_) logger_->Critical("WendEngine::Send", "Unknown Exception\n");
    }
    return -1;
}

// A non-null function turns encapsulation on and replaces the server address with an empty
// IPv4Address, keeping the port.
EngineResult WendEngine::SetCapsuleCallback(CapsuleFunction function, void* user) {
    ScopedLock main(&mainLock_);
    capsuleFunction_ = function;
    capsuleUser_ = user;
    encapsulating_ = function != nullptr;
    // A later switch back leaves the engine without a server until one is set.
    if (function) link_.SetServer(IPv4Address(), link_.ServerPort());
    return ENGINE_OK;
}

EngineResult WendEngine::SetPeerToPeer(bool on) {
    ScopedLock main(&mainLock_);
    sender_.SetPeerToPeer(on);
    return ENGINE_OK;
}

// Runs without mainLock_: the capsule is parsed in the caller's thread and only the queue push
// takes statsLock_. The bytes are copied into a string first, so the caller's buffer is not needed
// after return. A null pointer, a length of zero or less, or any parse exception gives
// ENGINE_BAD_DATA with nothing queued.
EngineResult WendEngine::ReceiveCapsule(const void* bytes, int32_t length) {
    if (!bytes || length <= 0) return ENGINE_BAD_DATA;
    std::unique_ptr<Packet::Capsule> capsule;
    try {
        capsule = std::make_unique<Packet::Capsule>(std::string(static_cast<const char*>(bytes),
                                                                static_cast<size_t>(length)),
                                                    lengthPrefixed_);
    } catch (const Packet::Exception& e) {
        if (logger_) {
            logger_->Error("WendEngine::ReceiveCapsule", "Exception: %s: %s", e.what.c_str(), e.detail.c_str());
        }
        return ENGINE_BAD_DATA;
    } catch (...) {
        if (logger_) logger_->Error("WendEngine::ReceiveCapsule", "Unknown Exception");
        return ENGINE_BAD_DATA;
    }
    // statsLock_ guards capsules_, which process_capsules drains from the front.
    ScopedLock stats(&statsLock_);
    capsules_.push_back(std::move(capsule));
    return ENGINE_OK;
}

size_t WendEngine::QueuedCapsules() {
    ScopedLock stats(&statsLock_);
    return capsules_.size();
}

// Takes at most one capsule per call, oldest first, and returns whether it took one; when the
// engine is not running it returns false and leaves the queue untouched. The capsule is moved out
// under statsLock_ and dispatched after the lock is released, so ReceiveCapsule is not held up by
// packet handling.
bool WendEngine::process_capsules() {
    if (!running_) return false;
    std::unique_ptr<Packet::Capsule> capsule;
    {
        ScopedLock stats(&statsLock_);
        if (capsules_.empty()) return false;
        capsule = std::move(capsules_.front());
        capsules_.pop_front();
        // Incoming traffic counts the inner packet's size, not the capsule's.
        link_.AddNetIn(static_cast<int32_t>(capsule->inner.size()));
    }
    // The type is read before the inner bytes are moved into dispatch.
    const uint8_t type = capsule->InnerType();
    dispatch(type, std::move(capsule->inner), NoAddress(), true);
    return true;
}

// Polls the voice socket with a zero timeout and reads at most one datagram. Returns false when
// nothing is waiting, on a wait error, or when the buffer cannot be allocated; true once a receive
// was tried, even a failed one.
bool WendEngine::process_packets() {
    if (!running_ || !socket_) return false;
    const int32_t ready = socket_->WaitReadable(0);
    if (ready == 0) return false;
    if (ready < 0) {
        if (logger_) logger_->Error("WendEngine::process_packets", "Socket error\n");
        return false;
    }
    // One buffer for every datagram of the engine's life.
    if (receiveBuffer_.size() < NetworkSocket::kReceiveBufferSize) {
        // If the allocation fails the size stays short, so the next call tries again.
        try {
            receiveBuffer_.resize(NetworkSocket::kReceiveBufferSize);
        } catch (const std::bad_alloc&) {
            if (logger_) {
                logger_->Critical("WendEngine::process_packets", "Unable to create packet recv buffer (%u bytes)\n",
                                  static_cast<unsigned>(NetworkSocket::kReceiveBufferSize));
            }
            return false;
        }
    }
    const int32_t n = socket_->RecvFrom(receiveBuffer_.data());
    if (n < 0) {
        if (logger_) logger_->Warning("WendEngine::process_packets", "Recvfrom socket error - %d\n", errno);
        return true;
    }
    // Counted before the type is known, so rejected and unknown datagrams also count as incoming
    // traffic.
    link_.AddNetIn(n);
    // Copied out so the shared buffer can be reused by the next call while the handler owns its
    // bytes.
    std::string bytes(reinterpret_cast<const char*>(receiveBuffer_.data()), static_cast<size_t>(n));
    // Only the type is peeked here; the full parse happens in dispatch once the type is accepted.
    const uint8_t type = Packet::Packet::PeekType(bytes, lengthPrefixed_);
    dispatch(type, std::move(bytes), socket_->GetLastSource(), false);
    return true;
}

// Looks the type up in the received-type table, filters it by origin, then parses the bytes as the
// matching packet class and calls its handle_packet overload. Packet and codec exceptions are
// logged and swallowed here; any other exception leaves dispatch.
void WendEngine::dispatch(uint8_t type, std::string bytes, const sockaddr_in& source, bool fromCapsule) {
    const char* tag = fromCapsule ? "WendEngine::process_capsules" : "WendEngine::process_packets";
    // For a capsule this comes from NoAddress and is not used afterwards.
    const IPv4Endpoint from = IPv4Endpoint::FromSockAddr(source);
    const ReceivedType* entry = FindReceivedType(type);
    if (fromCapsule) {
        // Capsules come through the game and carry no address to check.
        if (entry && !entry->inCapsule) entry = nullptr;
    } else if (entry) {
        // Players' own voices come straight from peers only in peer-to-peer and loopback modes.
        const bool peerAudio = sender_.PeerToPeer() || sender_.Loopback();
        // A datagram refused by the sender check returns here, without the REJECTED_UNKNOWN count
        // or the log below.
        if (!link_.SenderAllowed(type, link_.FromServer(from), peerAudio, from, tag)) return;
    }
    // entry is null for a type missing from the table or for a known type not allowed in a
    // capsule; both capsule cases log the same UNKNOWN line.
    if (!entry) {
        if (fromCapsule) {
            if (logger_) logger_->Critical(tag, "Not processing UNKNOWN capsule (type %x)\n", type);
            return;
        }
        // Only datagrams are counted as rejected-unknown; capsules are just logged.
        link_.Count(PacketCounters::REJECTED_UNKNOWN);
        if (logger_) {
            logger_->Error(tag, "Not processing UNKNOWN packet from %s:%u (type %x)\n",
                           from.address.ToString().c_str(), from.port, type);
        }
        return;
    }
    if (logger_) logger_->Debug(tag, "%s", entry->debugLine);
    try {
        // Each case moves the bytes into the packet class's parsing constructor, so a malformed
        // packet throws before its handler runs.
        switch (entry->handler) {
        case ReceivedHandler::Audio: {
            Packet::Audio packet(std::move(bytes), lengthPrefixed_);
            handle_packet(packet);
            break;
        }
        case ReceivedHandler::DummyAudio: {
            Packet::DummyAudio packet(std::move(bytes), lengthPrefixed_);
            // A DummyAudio is passed on as its Audio base, so it takes the plain audio handler.
            handle_packet(static_cast<Packet::Audio&>(packet));
            break;
        }
        case ReceivedHandler::TestAudio: {
            Packet::TestAudio packet(std::move(bytes), lengthPrefixed_);
            handle_packet(packet);
            break;
        }
        case ReceivedHandler::AudioPos: {
            Packet::AudioPos packet(std::move(bytes), lengthPrefixed_);
            handle_packet(packet);
            break;
        }
        case ReceivedHandler::AudioMono: {
            Packet::AudioMono packet(std::move(bytes), lengthPrefixed_);
            handle_packet(packet);
            break;
        }
        // Only the Ping handler also receives the source address; for a capsule that is NoAddress.
        case ReceivedHandler::Ping:
            handle_packet(Packet::Ping(std::move(bytes), lengthPrefixed_), source);
            break;
        case ReceivedHandler::PingReply:
            handle_packet(Packet::PingReply(std::move(bytes), lengthPrefixed_));
            break;
        case ReceivedHandler::NatReply:
            handle_packet(Packet::NatReply(std::move(bytes), lengthPrefixed_));
            break;
        case ReceivedHandler::Redirect:
            handle_packet(Packet::Redirect(std::move(bytes), lengthPrefixed_));
            break;
        }
    } catch (const Packet::Exception& e) {
        if (logger_) logger_->Critical(tag, "Exception: %s: %s", e.what.c_str(), e.detail.c_str());
    } catch (const CodecFail& e) {
        if (logger_) logger_->Critical(tag, "Codec Exception: %s: %s", e.category.c_str(), e.message.c_str());
    }
}
