// The engine's state dump for support, and the collection of its in-memory audio logs.
#include "engine/wend_engine.h"

#include "audio/files/audio_log_recorder.h"
#include "foundation/clock_time.h"
#include "foundation/log_text.h"
#include "foundation/memory_file.h"
#include "net/network_socket.h"
#include "platform/clock.h"
#include "protocol/codec.h"

#include <time.h>

#include <cstdio>

namespace {

// Milliseconds from a counter's last change to now, 0 for a counter never counted. Wide enough for an engine
// that runs for years.
long long MsAgo(uint32_t count, const TimeValue& stamp, const TimeValue& now) {
    // A counter never counted has a zero stamp, so it reports 0 instead of the time since that
    // stamp. The seconds are widened before the multiply. For example, a stamp of 10 s 900000 us
    // and a now of 12 s 100000 us give (2000000 - 900000 + 100000) / 1000 = 1200 ms.
    if (count == 0) return 0;
    return ((static_cast<long long>(now.tv_sec) - stamp.tv_sec) * 1000000 - stamp.tv_usec + now.tv_usec) / 1000;
}

// A zero whole gives 0.0 rather than dividing by zero; 3 of 200 gives 1.5.
double Percent(uint32_t part, uint32_t whole) { return whole == 0 ? 0.0 : part * 100.0 / whole; }

// "<UTC %Y-%m-%d_%H-%M-%S>_<owner>_ICEClient.txt"
std::string DumpFileName(EngineOwnerId owner) {
    // The name uses system time in UTC. If gmtime_r fails, the stamp stays empty and the name
    // starts with the underscore.
    TimeValue utc;
    TimeNowFromSystemTime(&utc);
    const time_t seconds = static_cast<time_t>(utc.tv_sec);
    tm parts{};
    char stamp[100] = "";
    if (gmtime_r(&seconds, &parts) != nullptr) strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &parts);
    // snprintf cuts the name to fit 200 bytes, terminator included.
    char name[200];
    snprintf(name, sizeof name, "%s_%ld_ICEClient.txt", stamp, static_cast<long>(owner));
    return name;
}

// Pairs a counter with its line format. Each format takes the count (%u) and then the milliseconds
// since its last change (%lld), in that order.
struct CounterLine {
    PacketCounters::Counter counter;
    const char* format;
};

// Lines are printed in table order. The loss and out-of-order counters are left out here because
// they get lines with percentages below.
constexpr CounterLine kCounterLines[] = {
    {PacketCounters::OUT_PING, "\t\tout ping:  %u (last %lld ms ago)\n"},
    {PacketCounters::OUT_PINGREPLY, "\t\tout pingreply: %u (last %lld ms ago)\n"},
    {PacketCounters::OUT_NAT, "\t\tout nat:   %u (last %lld ms ago)\n"},
    {PacketCounters::OUT_AUDIO, "\t\tout audio: %u (last %lld ms ago)\n"},
    {PacketCounters::OUT_TAUDIO, "\t\tout taudio:%u (last %lld ms ago)\n"},
    {PacketCounters::IN_PING, "\t\tin ping:   %u (last %lld ms ago)\n"},
    {PacketCounters::IN_PINGREPLY, "\t\tin pingreply:  %u (last %lld ms ago)\n"},
    {PacketCounters::IN_NATREPLY, "\t\tin natreply:   %u (last %lld ms ago)\n"},
    {PacketCounters::IN_AUDIO, "\t\tin audio:  %u (last %lld ms ago)\n"},
    {PacketCounters::IN_AUDIOP, "\t\tin audiop: %u (last %lld ms ago)\n"},
    {PacketCounters::IN_AUDIOM, "\t\tin audiom: %u (last %lld ms ago)\n"},
    {PacketCounters::IN_TAUDIO, "\t\tin taudio: %u (last %lld ms ago)\n"},
    {PacketCounters::IN_REDIR, "\t\tin redir:  %u (last %lld ms ago)\n"},
    {PacketCounters::REJECTED_AUDIOM, "\t\trejected audiom:  %u (last %lld ms ago)\n"},
    {PacketCounters::REJECTED_AUDIOP, "\t\trejected audiop:  %u (last %lld ms ago)\n"},
    {PacketCounters::REJECTED_UNKNOWN, "\t\trejected unknown:  %u (last %lld ms ago)\n"},
};

}  // namespace

// The main lock is held for the whole dump, the lanes section included, so the parts cannot change
// between lines. The caller owns the returned file. "Ms ago" values use the tick clock, while the
// file name uses system time.
std::unique_ptr<MemoryFile> WendEngine::DumpState() {
    ScopedLock main(&mainLock_);
    TimeValue now;
    TimeNowFromTicks(&now);
    auto file = std::make_unique<MemoryFile>();
    file->Open(DumpFileName(owner_).c_str());
    MemoryFile& f = *file;

    f.Printf("Start client state dump (time = %u):\n=============================\n",
             static_cast<unsigned>(platform::WallSeconds()));
    f.Printf("CE version: %d-%d-%d\n", 1, 4, 0);
    f.Printf("CE config:\n");
    const IPv4Address server = link_.Server();
    const IPv4Address previous = link_.PreviousServer();
    f.Printf("\tserver:   %u.%u.%u.%u:%u\n", server.a(), server.b(), server.c(), server.d(), link_.ServerPort());
    f.Printf("\toldserver:%u.%u.%u.%u:%u\n", previous.a(), previous.b(), previous.c(), previous.d(),
             link_.PreviousPort());
    // One snapshot of the statistics supplies the local port, the server names and the stats
    // section, so those values agree with each other.
    const EngineStats live = link_.Live();
    f.Printf("\tplayername: %s, id: %llu, ", LogText(link_.Name()).c_str(),
             static_cast<unsigned long long>(link_.PlayerId()));
    f.Printf("localport: %u\n", live.local_port);
    f.Printf("\tcodec: %u, transmit_rate:%u, alws: %u, PP: %u, lo: %u, silence: %u\n", sender_.CodecId(),
             config_.transmit_rate, sender_.AlwaysSend() ? 1u : 0u, sender_.PeerToPeer() ? 1u : 0u,
             sender_.Loopback() ? 1u : 0u, sender_.SilenceSuppression() ? 1u : 0u);
    f.Printf("\tpref_chans: 0x3%u\n", config_.pref_chans * 3);
    f.Printf("\tnat_interval: %u, nat_count: %u, ping_interval: %u, ping_count: %u\n", config_.nat_interval,
             config_.nat_count, config_.ping_interval, config_.ping_count);
    f.Printf("\tencapsulating: %u\n", encapsulating_ ? 1u : 0u);
    f.Printf("\tcallbacks: capsule: %p\n", reinterpret_cast<void*>(capsuleFunction_));
    f.Printf("\tlogger: %p, audiologging %u\n", static_cast<void*>(logger_.get()),
             laneTable_.AudioLogging() ? 1u : 0u);

    f.Printf("\nCE states:\n");
    f.Printf("\trunning: %u\n", running_ ? 1u : 0u);
    // The socket section appears only once Configure has given the engine a socket.
    if (socket_) socket_->Dump(&f);
    f.Printf("\tas_connected: %u, gs_connected:%u, as name: '%s', gs name: '%s'\n", link_.AsConnected() ? 1u : 0u,
             link_.GsConnected() ? 1u : 0u, LogText(live.as_name).c_str(), LogText(live.gs_name).c_str());
    f.Printf("\ttalking into: ");
    for (uint8_t target : sender_.ActiveTargets()) f.Printf("%u ", target);
    // Both flags are ORed over every input lane's microphone test, so one lane recording is enough
    // to print micrec as 1.
    bool micRecording = false;
    bool micPlaying = false;
    for (const auto& [lane, test] : tests_.State().mic) {
        micRecording = micRecording || test.recording;
        micPlaying = micPlaying || test.playing;
    }
    f.Printf(", in silence: %u, in test (micrec/mic/spk): %u/%u/%u\n", jitter_.InSilence() ? 1u : 0u,
             micRecording ? 1u : 0u, micPlaying ? 1u : 0u, tests_.State().speaker.empty() ? 0u : 1u);
    const ListenerRotation& rotation = rotation_.Active();
    f.Printf("\tclient side rotation: yaw %d pitch %d roll %d rspeed %.4f, npspeed %.4f\n", rotation.yaw,
             rotation.pitch, rotation.roll, static_cast<double>(rotation.roll_speed),
             static_cast<double>(rotation.direction_speed));
    const uint32_t size = jitter_.Depth();
    // The packets are widened to 64 bits before the multiply, then truncated to whole seconds. If
    // the period were 20 ms, 1500 packets would give 30.
    const auto seconds = [](uint32_t packets) {
        return static_cast<unsigned>(uint64_t{packets} * JitterBuffer::kPacketPeriodMs / 1000);
    };
    // Below the largest depth, the line gives the jitter limit the current depth covers and how
    // long the jitter must stay under it before the depth drops.
    if (size < kMaxJitterDepth) {
        f.Printf("\tmin_buffer_size = %u (jitter consistently less than %u ms in the last %u sec)\n", size,
                 JitterBuffer::MaxJitterMs(size), seconds(JitterBuffer::DownRunPackets(size)));
    } else {
        // The text names the largest size with the limit of the size below it.
        f.Printf("\tmin_buffer_size = %u (jitter at least once above %u ms in the last %u sec)\n", kMaxJitterDepth,
                 JitterBuffer::MaxJitterMs(kMaxJitterDepth - 1),
                 seconds(JitterBuffer::DownRunPackets(kMaxJitterDepth)));
    }
    // The capture codec id is printed first (0 when none is built). Then comes the number of
    // receive channels, followed by each channel decoder's id, with 0 for a channel that has no
    // decoder.
    const Codec* captureCodec = sender_.CaptureCodec();
    f.Printf("\trcd: %u ", captureCodec ? static_cast<unsigned>(captureCodec->GetId()) : 0u);
    f.Printf("\n");
    f.Printf("\tpcd: %u ", static_cast<unsigned>(decoders_.Count()));
    for (uint32_t channel = 0; channel < decoders_.Count(); ++channel) {
        const Codec* decoder = decoders_.Decoder(channel);
        f.Printf(" %u ", decoder ? static_cast<unsigned>(decoder->GetId()) : 0u);
    }
    f.Printf("\n");

    f.Printf("\nCE Stats:\n");
    f.Printf("\tping:%d\n", live.ping);
    f.Printf("\tnetin:%d\n", live.netin);
    f.Printf("\tnetout:%d\n", live.netout);
    // "in" is the last received sequence number, and "out" is the voice sender's own sequence.
    f.Printf("\tseq (in-out): %u-%u\n", jitter_.LastSeq(), sender_.Sequence());
    f.Printf("\tpacket counters:\n");
    const auto& counts = link_.Counters().counts;
    const auto& times = link_.Counters().times;
    for (const CounterLine& line : kCounterLines) {
        f.Printf(line.format, counts[line.counter], MsAgo(counts[line.counter], times[line.counter], now));
    }
    // Ping loss is pings sent minus replies received, as a share of pings sent.
    const uint32_t pings = counts[PacketCounters::OUT_PING];
    const uint32_t pingLoss = pings - counts[PacketCounters::IN_PINGREPLY];
    f.Printf("\t\tloss (ping) :  %u (%.2f%%)\n", pingLoss, Percent(pingLoss, pings));
    // Audio loss and out-of-order shares are taken over positional and mono audio received only.
    // Plain and test audio are not in the whole.
    const uint32_t audioIn = counts[PacketCounters::IN_AUDIOM] + counts[PacketCounters::IN_AUDIOP];
    const uint32_t loss = counts[PacketCounters::LOSS_AUDIO];
    f.Printf("\t\tloss (audio):  %u (%.2f%%) (last %lld ms ago)\n", loss, Percent(loss, audioIn),
             MsAgo(loss, times[PacketCounters::LOSS_AUDIO], now));
    const uint32_t late = counts[PacketCounters::OUT_OF_ORDER_AUDIO];
    f.Printf("\t\tout of order (audio):  %u (%.2f%%) (last %lld ms ago)\n", late, Percent(late, audioIn),
             MsAgo(late, times[PacketCounters::OUT_OF_ORDER_AUDIO], now));

    // Written last, still under the main lock.
    DumpLanes(f);
    return file;
}

namespace {

// Labels for render type numbers; anything outside 1 to 5 prints as "unknown".
const char* RenderTypeName(uint32_t renderType) {
    switch (renderType) {
        case 1: return "MONO";
        case 2: return "5.1";
        case 3: return "KH";
        case 4: return "KVS";
        case 5: return "7.1";
        default: return "unknown";
    }
}

// Labels for room modes; anything outside 0 to 2 prints as "unknown".
const char* RoomModeName(uint32_t roomMode) {
    switch (roomMode) {
        case 0: return "Normal";
        case 1: return "Cavern";
        case 2: return "Small room";
        default: return "unknown";
    }
}

}  // namespace

// The device manager's parts are printed only when one exists. The engine's own lane fields are
// always printed.
void WendEngine::DumpLanes(MemoryFile& f) {
    if (lanes_) lanes_->DumpDevices(&f);
    f.Printf("\nLanes in use:\n");
    // Each input lane gets the device manager's description, followed by the engine's send-paused
    // flag.
    for (const auto& [id, entry] : laneTable_.Inputs()) {
        if (lanes_) lanes_->DumpInputLane(entry.lane, &f);
        f.Printf("\t - pause_send_audio: %u\n", entry.pause_send_audio ? 1u : 0u);
    }
    for (const auto& [id, entry] : laneTable_.Outputs()) {
        f.Printf("\tOutput lane %d: ", static_cast<int>(id));
        if (lanes_) lanes_->PrintOutputStatus(id, &f);
        f.Printf("\t - channels: %u, volume: %6.4f, muted: %u\n", entry.channels, static_cast<double>(entry.volume),
                 entry.muted ? 1u : 0u);
        f.Printf("\t - render type: %s; room mode: %s\n", RenderTypeName(entry.render_type),
                 RoomModeName(entry.room_mode));
        f.Printf("\t - forwarding: ");
        // Flags are printed in slot order with equal-width words, so columns line up across lanes.
        for (bool flag : entry.forwarding) f.Printf(flag ? "yes " : "no  ");
        if (entry.forwarding.empty()) f.Printf("(empty)");
        f.Printf("\n");
    }
}

// Appends to out without clearing it and returns the same vector, so logs from several engines can
// be gathered into one list.
std::vector<std::unique_ptr<MemoryFile>>& WendEngine::CollectAudioLogs(std::vector<std::unique_ptr<MemoryFile>>& out) {
    ScopedLock main(&mainLock_);
    auto collect = [&out](int32_t recorderId) {
        // Id 0 would select every recorder of the process, not this engine's.
        if (recorderId == 0) return;
        for (auto& log : ::CollectAudioLogs(recorderId)) out.push_back(std::move(log));
    };
    // Render hosts record under the owner's identity, input lanes under their lane id.
    collect(static_cast<int32_t>(owner_));
    // Input lanes record under their lane ids, so each held input lane contributes its own logs.
    for (const auto& [id, entry] : laneTable_.Inputs()) collect(static_cast<int32_t>(id));
    return out;
}
