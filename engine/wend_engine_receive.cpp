// Received audio: the handlers of each audio packet type and the decoding of every stream into its lane.
#include "engine/wend_engine.h"

#include "protocol/audio_mono.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/codec.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace {

// Plain and test audio play as one positional stream straight ahead of the listener.
Packet::AudioPos Repack(const Packet::Audio& packet) {
    // Only the sequence and the payload carry over; the other stream fields keep their defaults.
    Packet::AudioPos pos;
    pos.seq_no = packet.seq_no;
    pos.CliAng = 0;
    Packet::AudioStreamPos stream;
    stream.payload.CopyFrom(packet.payload);
    stream.ChanAng = 0;
    pos.streams.push_back(std::move(stream));
    return pos;
}

}  // namespace

void WendEngine::handle_packet(Packet::Audio& packet) {
    ScopedLock main(&mainLock_);
    link_.Count(PacketCounters::IN_AUDIO);
    // Plain audio is always counted, but it plays only in loopback or peer-to-peer mode.
    if (!sender_.Loopback() && !sender_.PeerToPeer()) return;
    Packet::AudioPos pos = Repack(packet);
    handle_packet(pos);
}

void WendEngine::handle_packet(Packet::TestAudio& packet) {
    ScopedLock main(&mainLock_);
    link_.Count(PacketCounters::IN_TAUDIO);
    Packet::AudioPos pos = Repack(packet);
    // Test audio plays even while a test runs, and is passed as a test packet; because it is
    // repacked as positional, jitter is not measured for it.
    handle_audio_packet(pos, true, rotation_.Active().direction_speed, rotation_.Active().roll_speed);
}

void WendEngine::handle_packet(Packet::AudioPos& packet) {
    ScopedLock main(&mainLock_);
    link_.Count(PacketCounters::IN_AUDIOP);
    if (tests_.AnyTest()) return;
    // An incoming angle of 361 is replaced by 0 and is not overridden by the listener's yaw. Any
    // other angle gives way to the active yaw when that yaw is not negative.
    if (packet.CliAng == 361) {
        packet.CliAng = 0;
    } else if (rotation_.Active().yaw >= 0) {
        packet.CliAng = static_cast<uint16_t>(rotation_.Active().yaw);
    }
    handle_audio_packet(packet, false, rotation_.Active().direction_speed, rotation_.Active().roll_speed);
}

void WendEngine::handle_packet(Packet::AudioMono& packet) {
    ScopedLock main(&mainLock_);
    link_.Count(PacketCounters::IN_AUDIOM);
    if (tests_.AnyTest()) return;
    // Mono streams get zero rotation speeds, so the scaling by speed below never applies to them.
    handle_audio_packet(packet, false, 0.0f, 0.0f);
}

template <typename AudioPacket>
void WendEngine::handle_audio_packet(AudioPacket& packet, bool test, float directionSpeed, float rollSpeed) {
    constexpr bool kPositional = std::is_same_v<AudioPacket, Packet::AudioPos>;
    constexpr const char* kTag = "WendEngine::handle_audio_packet";
    ScopedLock main(&mainLock_);
    if (seq_check(packet.seq_no)) return;
    if (packet.streams.empty()) {
        jitter_.SetInSilence(true);
        addSilentSampleAll();
        return;
    }
    jitter_.SetInSilence(false);
    const float maxSpeed = config_.max_rotation_speed;
    const float b = std::min(directionSpeed, maxSpeed);
    const float e = std::min(rollSpeed, maxSpeed);
    // Records which channels decoded in this packet, for the forgetting step after the loop.
    uint32_t received = 0;  // bit per channel
    bool failed = false;
    for (auto& stream : packet.streams) {
        const uint8_t channel = stream.channel;
        if (channel >= ChannelDecoders::kMaxChannels) {
            if (logger_) {
                logger_->Error(kTag, "Channel (%u) is higher than max channel (%u)\n", channel,
                               ChannelDecoders::kMaxChannels);
            }
            continue;
        }
        if (stream.payload.sample_rate != config_.transmit_rate) {
            if (logger_) {
                logger_->Error(kTag, "Codec sample rate (%u) is not what we expected (%u)\n", stream.payload.sample_rate,
                               config_.transmit_rate);
            }
            continue;
        }
        const uint32_t lane = laneTable_.LaneFor(stream.payload.flags);
        uint32_t count = 0;
        auto samples = extract_audio(channel, stream.payload, stream.second_payload.get(), stream.reset_toggle, count);
        if (!samples) continue;
        received |= 1u << channel;
        float x = 0.0f;
        // Without position data, a stream sits straight ahead at distance 1.
        float y = 1.0f;
        if constexpr (kPositional) RelativeDirection(packet, stream, &x, &y);
        const float r2 = x * x + y * y;
        // Pulls the source in by how fast the listener turns. With a maximum of 10, direction
        // speed 0, roll 5 and (x,y) = (0,1), f = 1 × (0 + 0.5 × 1) ÷ 1 = 0.5, giving (0, 0.5). The
        // same speeds leave (1,0) unchanged. No scaling happens with zero roll speed or a zero
        // maximum.
        if (e != 0.0f && maxSpeed > 0.0f && r2 > 0.0f) {
            const float f = ((maxSpeed - b) / maxSpeed) * (x * x + ((maxSpeed - e) / maxSpeed) * y * y) / r2;
            x *= f;
            y *= f;
        }
        count = std::min(count, static_cast<uint32_t>(samples->size()));
        const float* block = samples->data();
        if (stream.payload.flags & 0x01) {
            scratch_.assign(block, block + count);
            // Flag 0x01 adds noise to a copy in `scratch_`. (500 − rand()%1000) lies in −499..500,
            // so each sample moves by about ±0.015; the decoder's own samples are untouched.
            for (float& s : scratch_) s += static_cast<float>(500 - std::rand() % 1000) / 1000.0f * 0.03f;
            block = scratch_.data();
        }
        // Flag 0x02 places the stream at the origin, which playback renders with full spread.
        if (stream.payload.flags & 0x02) x = y = 0.0f;
        if (addSample(lane, channel, block, count, x, y)) {
            if (logger_) logger_->Error(kTag, "Adding sample failed\n");
            failed = true;
            break;
        }
        // Stored so that concealment can later replay this channel into the same lane at the same
        // position.
        decoders_.SetState(channel, {x, y, lane});
    }
    // Jitter is measured for every packet except positional test audio.
    if (!kPositional || !test) adjust_jitter_buffers(packet.seq_no);
    if (!failed) {
        for (uint32_t channel = 0; channel < decoders_.Count(); ++channel) {
            // Channels with no stream in this packet are forgotten, but only when every stream was
            // added without failure.
            if (!(received & (1u << channel))) decoders_.Forget(channel);
        }
    }
    talker_step(packet.dictseq, packet.talkers, packet.dict_changes, packet.empty_talking_flags);
    FlushOutput(!failed);
}

template void WendEngine::handle_audio_packet(Packet::AudioPos&, bool, float, float);
template void WendEngine::handle_audio_packet(Packet::AudioMono&, bool, float, float);
