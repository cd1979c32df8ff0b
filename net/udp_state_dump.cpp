// The text of the connection's state dump.

#include "net/udp_connection.h"
#include "platform/clock.h"

#include <time.h>

#include <sstream>

namespace ZELNet {

// Holds lock_ for the whole dump so the peer table and the created/deleted counters come from one
// consistent moment. Each peer adds six lines: flags, timers, sequence numbers, ping data, the
// sending and waiting queues, then the confirm and sent sets.
std::string UDPConnection::DumpState(const std::string& prefix) {
    ScopedLock hold(&lock_);
    const int64_t now = platform::WallSeconds();
    std::ostringstream out;

    const time_t when = static_cast<time_t>(now);
    tm local{};
    // Starts as a lone line end, so if the local time cannot be converted or formatted, the header
    // still ends its line.
    char date[64] = "\n";
    // asctime's form ends with its own line end.
    if (localtime_r(&when, &local) == nullptr || asctime_r(&local, date) == nullptr) date[0] = '\n', date[1] = 0;
    out << prefix << "UDP state dump at " << date;
    out << prefix << "\n";
    out << prefix << "knownhosts (" << peers_.size() << ") - " << peersCreated_ << " created, " << peersDeleted_
        << " deleleted.\n\n";

    for (const auto& [address, record] : peers_) {
        const PeerState& p = *record;
        // Each state flag prints as its letter when set or as an underscore when clear, e.g. "C_"
        // for connected but not reconnected.
        out << prefix << AddressText(address) << ":\t" << (p.connected ? 'C' : '_') << (p.reconnected ? 'R' : '_')
            << " - refcount: " << p.refcount << " retrys: " << int{p.retrys} << "\n";
        // Printed relative to now, e.g. disconnect_time 1005 with now 1000 shows 5; a stored 0
        // prints as 0 rather than a large negative offset.
        out << prefix << "\tdisconnect_time: " << (p.disconnect_time != 0 ? p.disconnect_time - now : 0) << " "
            << (p.WFA ? "WFA " : "") << (p.SRC ? "SRC " : "") << (p.SNPT ? "SNPT " : "") << (p.GPTT ? "GPTT " : "")
            << "\n";
        out << prefix << "\tsend seq: " << p.send_seq << " recv seq: " << p.recv_seq
            << " free send spots: " << p.free_send_spots << " recent_hash_fails: " << p.recent_hash_fails << "\n";
        // Widened to unsigned so a one-byte index prints as a number rather than a character.
        out << prefix << "\tping index: " << unsigned{p.ping_index} << " ping time: " << p.ping_time
            << " ping max: " << p.ping_max << " recvd paks: " << p.recvd_paks
            << " ping_sent_time size: " << p.ping_sent_time.size() << "\n";
        out << prefix << "\tsending size: " << p.sending.size() << " - ";
        // Print writes the set's contents straight onto the same stream, so the line prefix is
        // added only before the next label.
        p.sending_set.Print(out);
        out << "\n" << prefix << "\twaiting size: " << p.waiting.size() << " - ";
        p.waiting_set.Print(out);
        out << "\n" << prefix << "\tconfirms: ";
        p.confirms.Print(out);
        out << "\n" << prefix << "\tsent: ";
        p.sent.Print(out);
        out << "\n" << prefix << "\tremote_confirmed: ";
        p.remote_confirmed.Print(out);
        out << "\n\n";
    }
    out << "\n\n";
    return out.str();
}

}  // namespace ZELNet
