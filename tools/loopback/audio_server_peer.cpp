/*
 * Runs the loopback audio server on one background thread that alternates between draining
 * incoming datagrams and, once per frame period, sending every registered listener its message.
 * HandleDatagram registers engines whose NAT keep-alive names a player of the room directory,
 * answers pings and queues each sender's voice frames. SendFrame then forgets stale engines, takes
 * at most one frame per talker for the period and builds one positional-audio message per listener
 * from the other talkers of its room. All listener state lives in State and is touched only by
 * that thread; callers share only the counts, under countsMutex_. The constructor binds the socket
 * before starting the thread, and the destructor joins the thread before closing the socket.
 */
#include "tools/loopback/audio_server_peer.h"

#include "foundation/byte_buffer.h"
#include "net/socket_address.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/client_info.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/no_audio.h"
#include "protocol/packet_exception.h"
#include "protocol/ping.h"
#include "protocol/synced_dictionary.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zelpeers {

namespace {

using Clock = std::chrono::steady_clock;

// Talkers beyond this many still appear in the talker section but carry no stream.
constexpr size_t kMaxStreams = 3;         // the stream channels a client engine plays
// With the default 60 ms period this caps a talker's backlog at 240 ms.
constexpr size_t kMaxQueuedFrames = 4;    // a talker further ahead than this loses its oldest frames
// An engine not heard from for this long is forgotten at the next period, even while its player
// stays in the directory.
constexpr auto kListenerTimeout = std::chrono::seconds(20);
// Valid bearings are 0 to 359, so this value cannot be mistaken for one.
constexpr uint16_t kNoDirection = 361;

// The arrival time lets SendFrame tell whether a lone frame has waited a whole period.
struct QueuedFrame {
    std::unique_ptr<Packet::Audio> audio;
    Clock::time_point arrived;
};

// One registered client engine: a listener and, when it talks, a talker.
struct Listener {
    uint64_t engine_id = 0;
    Clock::time_point last_heard;
    // As a talker.
    std::deque<QueuedFrame> frames;
    // True from the start of a talk spurt until the queue runs dry; while true, one frame is taken
    // each period.
    bool talking = false;
    std::unique_ptr<Packet::Audio> current;  // this period's frame
    // As a listener.
    uint16_t seq = 0;
    // Whether the last message carried streams, so that exactly one stream-less message follows a
    // spurt.
    bool streams_last = false;
    WendPrivate::synced_dictionary dictionary;
    std::map<uint64_t, uint8_t> channels;  // talker id to stream channel
    // Flipped each time a channel is handed to a new talker; its current value goes out with every
    // stream on that channel.
    std::array<bool, kMaxStreams> reset_toggle{};
};

// The dictionary report of an audio or no-audio message: a confirmation or a revert request.
void TakeDictionaryReport(WendPrivate::synced_dictionary& dictionary, uint8_t version, bool revert) {
    // Whichever call throws, the exception is caught here, so the rest of the audio or no-audio
    // datagram is still handled.
    try {
        if (revert) {
            dictionary.revert(version);
        } else {
            dictionary.confirm(version);
        }
    } catch (const WendPrivate::synced_dictionary::DictionaryException&) {
        // The dictionary has started afresh; the next message tells the listener with version 0.
    }
}

}  // namespace

// Listeners are keyed by UDP address; started anchors the echo's orbit angle.
struct AudioServerPeer::State {
    std::map<IPv4Endpoint, Listener> listeners;
    Clock::time_point started = Clock::now();
};

AudioServerPeer::AudioServerPeer(RoomDirectory& directory, Options options, PeerLog log)
    : directory_(directory), options_(std::move(options)), log_(std::move(log)), state_(std::make_unique<State>()) {
    // Non-blocking, so ReceiveAll's recvfrom loop ends with an error once the queue is empty.
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) throw std::runtime_error("cannot make the audio server's socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options_.port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(socket_);
        throw std::runtime_error("cannot bind the audio server to 127.0.0.1:" + std::to_string(options_.port));
    }
    // With port 0 the kernel picks a free port; getsockname above reads it back, so Port() reports
    // the real one.
    port_ = ntohs(local.sin_port);
    // Started last, since Run uses socket_ and state_ at once.
    thread_ = std::thread([this] { Run(); });
}

AudioServerPeer::~AudioServerPeer() {
    // Run checks stop_ at least every 20 ms, the longest poll wait, so the join below finishes
    // promptly.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
}

AudioServerPeer::Counts AudioServerPeer::GetCounts() const {
    // Returns a copy taken under the lock, never a live view.
    std::lock_guard hold(countsMutex_);
    return counts_;
}

// Examples from (0,0): to (0,5) gives 0; to (-5,0) gives atan2(5,0) = 90; to (5,0) gives -90,
// which becomes 270.
uint16_t AudioServerPeer::Bearing(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
    const double dx = static_cast<double>(toX) - fromX;
    const double dy = static_cast<double>(toY) - fromY;
    if (dx == 0 && dy == 0) return kNoDirection;
    // Yaw grows turning left, so a source on the left (-x) lies at +90.
    double degrees = std::atan2(-dx, dy) * 180.0 / M_PI;
    long rounded = std::lround(degrees);
    // The % operator keeps the dividend's sign, so -90 % 360 is -90; adding 360 and taking % again
    // yields 270, and 180 stays 180.
    rounded = ((rounded % 360) + 360) % 360;
    return static_cast<uint16_t>(rounded);
}

void AudioServerPeer::Report(const std::string& line) const {
    if (log_) log_("audio server: " + line);
}

void AudioServerPeer::SendTo(const std::string& bytes, const IPv4Endpoint& to) {
    const sockaddr_in address = to.ToSockAddr();
    ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void AudioServerPeer::Run() {
    auto next = Clock::now() + options_.frame;
    while (!stop_) {
        const auto now = Clock::now();
        if (now >= next) {
            SendFrame(now);
            next += options_.frame;
            // After a stall, start the periods again from now rather than sending a burst.
            if (next < now) next = now + options_.frame;
            // Loops back to reread the clock, so a waiting datagram never delays a frame that is
            // due.
            continue;
        }
        // Truncating to milliseconds could wake just short of the deadline, hence the extra
        // millisecond: 59.6 ms left truncates to 59, so it waits 60.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        pollfd readable{socket_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(std::min<long>(wait + 1, 20))) > 0) ReceiveAll();
    }
}

void AudioServerPeer::ReceiveAll() {
    // 65536 bytes holds any UDP datagram, so none is cut short.
    std::string buffer(65536, '\0');
    for (;;) {
        sockaddr_in source{};
        socklen_t length = sizeof source;
        const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&source),
                                     &length);
        if (n < 0) return;
        const IPv4Endpoint from = IPv4Endpoint::FromSockAddr(source);
        // A malformed datagram is logged and dropped; the loop goes on with the rest.
        try {
            HandleDatagram(buffer.substr(0, static_cast<size_t>(n)), from);
        } catch (const Packet::Exception& e) {
            Report("dropped a datagram from " + ZELNet::AddressText(from) + ": " + e.what + " " + e.detail);
        } catch (const BB_Exception& e) {
            Report("dropped a datagram from " + ZELNet::AddressText(from) + ": " + e.what + " " + e.detail);
        }
    }
}

void AudioServerPeer::HandleDatagram(const std::string& bytes, const IPv4Endpoint& from) {
    // NAT keep-alives and pings are accepted from any address; everything after the first switch
    // needs a registered sender.
    const uint8_t type = Packet::Packet::PeekType(bytes, false);
    auto& listeners = state_->listeners;
    const auto known = listeners.find(from);
    // GetCounts reads the counts from other threads, so every update takes the mutex.
    auto count = [this](auto f) {
        std::lock_guard hold(countsMutex_);
        f(counts_);
    };
    switch (type) {
        case Packet::Nat::kType: {
            const Packet::Nat nat(bytes);
            const auto player = directory_.FindByEngineId(nat.ID);
            if (!player) {
                count([](Counts& c) { ++c.nat_ignored; });
                return;
            }
            count([](Counts& c) { ++c.nat; });
            // One address per engine: a player that comes back from elsewhere moves.
            for (auto it = listeners.begin(); it != listeners.end();) {
                // Erases the engine's entries at other addresses; the entry at `from` itself, if
                // any, is kept.
                it = (it->second.engine_id == nat.ID && !(it->first == from)) ? listeners.erase(it) : std::next(it);
            }
            // try_emplace keeps an existing entry's queue, dictionary and channels when the same
            // address renews its keep-alive.
            auto [entry, added] = listeners.try_emplace(from);
            entry->second.engine_id = nat.ID;
            entry->second.last_heard = Clock::now();
            // Logged on first registration only, not on every keep-alive.
            if (added) {
                Report("player " + std::to_string(player->game_player_id) + " (\"" + nat.Name + "\") talks from " +
                       ZELNet::AddressText(from));
            }
            Packet::NatReply reply;
            reply.ID = nat.ID;
            reply.Rate = 16000;
            // Voices pass through undecoded, so the reply simply confirms the client's own codec.
            reply.Codec = nat.Codec;
            reply.ASName = options_.server_name;
            reply.GsName = options_.game_server_name;
            SendTo(reply.Encode(false), from);
            return;
        }
        case Packet::Ping::kType: {
            const Packet::Ping ping(bytes);
            Packet::PingReply reply;
            // The client's timestamp goes back unchanged.
            reply.timestamp = ping.timestamp;
            count([](Counts& c) { ++c.pings; });
            SendTo(reply.Encode(false), from);
            return;
        }
        // Ignored whoever sends them, and not counted as rejected.
        case Packet::PingReply::kType:
        case Packet::ClientInfo::kType:
            return;
        default:
            break;
    }
    if (known == listeners.end()) {
        count([](Counts& c) { ++c.rejected; });
        return;
    }
    Listener& sender = known->second;
    // Any packet from a registered address refreshes it against kListenerTimeout.
    sender.last_heard = Clock::now();
    switch (type) {
        case Packet::Audio::kType:
        case Packet::Audio::kTypeWithFlags:
        case Packet::DummyAudio::kType:
        case Packet::DummyAudio::kTypeWithFlags: {
            auto audio = std::make_unique<Packet::Audio>(bytes);
            // The dictionary fields count only when the packet uses talking flags.
            if (audio->using_talking_flags) {
                TakeDictionaryReport(sender.dictionary, audio->dictionary_sequence, audio->dictionary_revert_request);
            }
            count([](Counts& c) { ++c.audio_in; });
            // Dummy audio keeps the dictionary in step but carries no voice.
            if (type == Packet::DummyAudio::kType || type == Packet::DummyAudio::kTypeWithFlags) return;
            // Pushing then trimming drops the oldest: a fifth frame arriving while four wait
            // pushes out the first.
            sender.frames.push_back({std::move(audio), Clock::now()});
            while (sender.frames.size() > kMaxQueuedFrames) sender.frames.pop_front();
            return;
        }
        case Packet::NoAudio::kType:
        case Packet::NoAudio::kTypeWithFlags: {
            const Packet::NoAudio none(bytes);
            if (none.using_talking_flags) {
                TakeDictionaryReport(sender.dictionary, none.dictionary_sequence, none.dictionary_revert_request);
            }
            count([](Counts& c) { ++c.no_audio_in; });
            return;
        }
        case Packet::TestAudio::kType:
            count([](Counts& c) { ++c.test_audio_returned; });
            // Returned byte for byte to its sender.
            SendTo(bytes, from);
            return;
        default:
            count([](Counts& c) { ++c.rejected; });
    }
}

// Reads the directory once per period; every listener's message this period is built from that one
// snapshot.
void AudioServerPeer::SendFrame(Clock::time_point now) {
    auto& listeners = state_->listeners;
    std::map<uint64_t, PlayerRecord> players;
    for (PlayerRecord& p : directory_.Players()) players.emplace(p.EngineId(), std::move(p));

    // Forget engines whose player left or that fell silent.
    for (auto it = listeners.begin(); it != listeners.end();) {
        // An engine goes when its player is no longer in the directory or it has been silent past
        // kListenerTimeout.
        const bool gone = !players.count(it->second.engine_id) || now - it->second.last_heard > kListenerTimeout;
        if (gone) Report("forgot the engine at " + ZELNet::AddressText(it->first));
        it = gone ? listeners.erase(it) : std::next(it);
    }

    // This period's frame of every talker. A talk spurt starts once two frames wait, or one has waited a whole
    // period, so that arrival jitter does not break it up; it ends when the talker's queue runs dry.
    for (auto& [endpoint, l] : listeners) {
        // Cleared every period, so a frame is never forwarded twice.
        l.current.reset();
        // With a 60 ms period, one frame that arrived 30 ms ago waits; a period later it has
        // waited a full period and the spurt starts. Two waiting frames start it at once.
        if (!l.talking) l.talking = l.frames.size() >= 2 || (!l.frames.empty() && now - l.frames.front().arrived >= options_.frame);
        if (l.talking && l.frames.empty()) l.talking = false;
        if (l.talking) {
            l.current = std::move(l.frames.front().audio);
            l.frames.pop_front();
        }
    }

    // Example: at 40 degrees per second, 10 s after start the orbit is 400 mod 360 = 40.
    const double seconds = std::chrono::duration<double>(now - state_->started).count();
    const uint16_t orbit = static_cast<uint16_t>(std::fmod(seconds * options_.orbit_degrees_per_second, 360.0));

    for (auto& [endpoint, m] : listeners) {
        // Cannot throw: listeners whose engine is missing from the snapshot were erased above.
        const PlayerRecord& me = players.at(m.engine_id);
        struct Source {
            uint64_t id;
            const Packet::Audio* audio;
            uint16_t angle;
            float gain;
        };
        std::vector<Source> sources;
        // Counts every other member of the room, silent or muted too, so the echo plays only when
        // the listener is truly alone.
        size_t roomMates = 0;
        for (const auto& [otherEndpoint, other] : listeners) {
            if (&other == &m) continue;
            const PlayerRecord& them = players.at(other.engine_id);
            if (them.wend_room_id != me.wend_room_id) continue;
            ++roomMates;
            if (!other.current || me.muted.count(them.game_player_id)) continue;
            // Without both positions the talker has no direction.
            const uint16_t angle = me.has_position && them.has_position ? Bearing(me.x, me.y, them.x, them.y)
                                                                         : kNoDirection;
            const auto emphasis = me.emphasis.find(them.game_player_id);
            // A talker without emphasis gets the factor 1.
            sources.push_back({them.game_player_id, other.current.get(), angle,
                               emphasis == me.emphasis.end() ? 1.0f : emphasis->second});
        }
        const uint16_t listenerAngle = me.has_position ? me.yaw : kNoDirection;
        const uint64_t echo = EchoTalkerId(me.game_player_id);
        // The echo needs the listener alone in its room, a frame of its own this period and its
        // echo id not muted.
        if (options_.echo_lone_player && roomMates == 0 && m.current && !me.muted.count(echo)) {
            // Example: listener yaw 350 and orbit 40 give (350 + 40) % 360 = 30.
            const uint16_t base = listenerAngle == kNoDirection ? 0 : listenerAngle;
            const auto emphasis = me.emphasis.find(echo);
            sources.push_back({echo, m.current.get(), static_cast<uint16_t>((base + orbit) % 360),
                               emphasis == me.emphasis.end() ? 1.0f : emphasis->second});
        }
        // Loudest first; stable_sort keeps listener-map order among equal volumes, so the first
        // kMaxStreams are the ones streamed.
        std::stable_sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
            return a.audio->TalkingVolume > b.audio->TalkingVolume;
        });

        // With no sources this period, a message goes out only if the last one carried streams.
        if (sources.empty() && !m.streams_last) continue;

        Packet::AudioPos out;
        out.seq_no = m.seq++;
        out.CliAng = listenerAngle;
        const size_t streamed = std::min(sources.size(), kMaxStreams);
        // Talkers keep their stream channel while they talk; a channel given to another talker resets its decoder.
        for (auto it = m.channels.begin(); it != m.channels.end();) {
            // Frees the channels of talkers that stopped or fell behind the streamed few.
            const bool kept = std::any_of(sources.begin(), sources.begin() + static_cast<long>(streamed),
                                          [&](const Source& s) { return s.id == it->first; });
            it = kept ? std::next(it) : m.channels.erase(it);
        }
        for (size_t i = 0; i < streamed; ++i) {
            const Source& s = sources[i];
            auto channel = m.channels.find(s.id);
            if (channel == m.channels.end()) {
                // Picks the lowest unused channel; the map holds only talkers streamed this
                // period, at most two besides this one, so free stays below kMaxStreams.
                uint8_t free = 0;
                while (std::any_of(m.channels.begin(), m.channels.end(), [&](const auto& e) { return e.second == free; }))
                    ++free;
                channel = m.channels.emplace(s.id, free).first;
                m.reset_toggle[free] = !m.reset_toggle[free];
            }
            Packet::AudioStreamPos stream;
            stream.channel = channel->second;
            stream.reset_toggle = m.reset_toggle[channel->second];
            stream.ChanAng = s.angle;
            // Codec bytes are copied as they came; the flags are cleared and the gain is rescaled
            // below.
            stream.payload.CopyFrom(s.audio->payload);
            stream.payload.flags = 0;
            // Example: payload gain 1000 with emphasis 1.5 becomes 1500; the result is held to the
            // uint16 range.
            const double gain = std::clamp(std::round(s.audio->payload.gain * static_cast<double>(s.gain)), 0.0, 65535.0);
            stream.payload.gain = static_cast<uint16_t>(gain);
            out.streams.push_back(std::move(stream));
        }
        // Every talker heard this period is named, also those beyond the streamed three.
        for (const Source& s : sources) {
            // A talker for whom no short id comes back is left out of this message.
            const auto assigned = m.dictionary.lookup_or_assign(s.id);
            if (!assigned.short_id) continue;
            // A known short id gets a plain level entry; a new one is sent as a dictionary change
            // carrying its long id.
            if (assigned.known) {
                Packet::Talker t;
                t.talker = *assigned.short_id;
                t.level = s.audio->TalkingVolume;
                out.talkers.push_back(t);
            } else {
                Packet::TalkerDictChange c;
                c.talker = *assigned.short_id;
                c.long_id = s.id;
                c.level = s.audio->TalkingVolume;
                out.dict_changes.push_back(c);
            }
        }
        out.dictseq = m.dictionary.next_version();
        out.empty_talking_flags = out.talkers.empty() && out.dict_changes.empty();
        // Decides whether the next silent period still sends one stream-less message.
        m.streams_last = !out.streams.empty();
        {
            std::lock_guard hold(countsMutex_);
            ++counts_.messages_out;
            counts_.streams_out += static_cast<uint32_t>(out.streams.size());
        }
        SendTo(out.Encode(false), endpoint);
    }
}

}  // namespace zelpeers
