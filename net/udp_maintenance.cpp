// The connection's thread and its maintenance passes: every 100 ms acknowledgements and transmissions within
// the budget; once a second lost peers, due disconnects, pings and probes.

#include "foundation/clock_time.h"
#include "net/datagram.h"
#include "net/sequence_number.h"
#include "net/udp_connection.h"
#include "platform/clock.h"

namespace ZELNet {

namespace {

constexpr uint32_t kMaintenanceMs = 100;
constexpr uint32_t kSelectTimeoutUs = 100000;

}  // namespace

bool UDPConnection::StartThread() { return thread_.Start(this); }

void UDPConnection::StopThread() {
    thread_.RequestStop();
    thread_.Join();
}

void UDPConnection::ThreadProc(ThreadImpl* thread) {
    auto* self = static_cast<UDPConnection*>(thread->GetArgument());
    // The socket appears with Open or the first Connect and stays until the connection is deleted.
    int socket = -1;
    while (!thread->StopRequested()) {
        {
            ScopedLock hold(&self->lock_);
            socket = self->socket_;
        }
        if (socket >= 0) break;
        platform::SleepMs(kMaintenanceMs);
    }

    uint32_t timeoutUs = kSelectTimeoutUs;
    MaintenanceSchedule schedule;
    while (!thread->StopRequested()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval timeout{0, static_cast<suseconds_t>(timeoutUs)};
        // Without the lock, so that callers are never held up by the wait.
        const int selected = self->DoSelect(socket + 1, &readable, nullptr, nullptr, &timeout);

        ScopedLock hold(&self->lock_);
        self->MaintainWhenDue(schedule);
        if (selected >= 0)
            while (self->ReceiveOne()) {
            }
        const int32_t left = static_cast<int32_t>(schedule.next - GetTickMs());
        timeoutUs = left <= 0 || left > static_cast<int32_t>(kMaintenanceMs) ? kSelectTimeoutUs
                                                                             : static_cast<uint32_t>(left) * 1000;
    }
}

void UDPConnection::Tick() {
    ScopedLock hold(&lock_);
    MaintainWhenDue(tickSchedule_);
    while (ReceiveOne()) {
    }
}

void UDPConnection::MaintainWhenDue(MaintenanceSchedule& schedule) {
    // Due once its time is reached: the thread's select wakes when the time left has run out, and waiting
    // for a later tick would stretch every other pass to 200 ms.
    const uint32_t now = GetTickMs();
    if (schedule.started && !TickReached(now, schedule.next)) return;
    Maintain();
    schedule.next = now + kMaintenanceMs;
    schedule.started = true;
}

void UDPConnection::Maintain() {
    ScopedLock hold(&lock_);
    if (socket_ < 0 || peers_.empty()) return;
    for (auto& [address, peer] : peers_) {
        peer->SRC = false;
        SendAcknowledgements(*peer, address);
        peer->free_send_spots = kSendSpotsPerPass;
        Retransmit(*peer, address);
    }
    const int64_t now = platform::WallSeconds();
    // Due once the clock reaches the next-second time, set one second ahead, so it runs every second. A
    // next-second time far ahead means the clock was set back.
    if (now >= nextSecond_ || nextSecond_ > now + 5) {
        nextSecond_ = now + 1;
        MaintainSecond(now);
    }
}

void UDPConnection::MaintainSecond(int64_t now) {
    for (auto it = peers_.begin(); it != peers_.end();) {
        const sockaddr_in address = it->first;
        PeerState& peer = *it->second;
        if (peer.retrys > kMaxRetrys) {
            // Lost: forgotten when nobody wants it, otherwise new keys and probes until it answers.
            peer.connected = false;
            peer.retrys = 0;
            if (peer.refcount == 0) {
                it = ForgetPeer(it);
                continue;
            }
            peer.Clear();
            peer.SRC = true;
            peer.SNPT = true;
            DropKeys(peer);
            peer.WFA = false;
            SendControl(MakeZeroByteDatagram(), kPROBE, address);
            OnPeerEvent(address, &peer);
        } else if (peer.disconnect_time != 0 && (now > peer.disconnect_time || peer.disconnect_time > now + 60)) {
            if (peer.sent.Count() > 0) {
                // Unacknowledged datagrams go first; a later second asks.
            } else if (peer.connected) {
                SendControl(MakeDisconnectRequest(true), kDISCREQ, address);
                peer.disconnect_time = now + 61;  // asked again while the peer stays connected
            } else {
                it = ForgetPeer(it);
                continue;
            }
        }
        ++it;
    }
    PingWalk(now);
}

void UDPConnection::PingWalk(int64_t now) {
    int sends = 0;
    for (auto it = peers_.begin(); it != peers_.end(); ++it) {
        const sockaddr_in& address = it->first;
        PeerState& peer = *it->second;
        if (peer.SNPT) {
            peer.SNPT = false;
            continue;
        }
        if (sends == kPingsPerWalk) {
            // The rest wait for the next 100-ms pass, which runs this part again; those served now sit
            // that walk out.
            for (auto served = peers_.begin(); served != it; ++served) served->second->SNPT = true;
            nextSecond_ = now - 1;
            return;
        }
        if (peer.connected) {
            if (peer.retrys == 0) {
                // Heard from since the last walk.
                peer.retrys = 1;
                continue;
            }
            peer.ping_sent_time[peer.ping_index] = GetTickMs();
            if (peer.retrys == 1)
                SendControl(MakePing(peer.conn_count, peer.ping_index), kPNG, address);
            else
                SendControl(MakeWrappedPing(peer.conn_count, peer.ping_index, WrappedPingRandom()), kWRAPPNG,
                            address);
            ++peer.ping_index;
            ++sends;
            ++peer.retrys;
        } else if (peer.refcount > 0) {
            ++sends;
            SendControl(MakeZeroByteDatagram(), kPROBE, address);
            peer.SRC = true;
            peer.WFA = false;
        }
    }
}

}  // namespace ZELNet
