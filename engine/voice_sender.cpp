// Captured frames to audio and no-audio packets.
#include "engine/voice_sender.h"

#include "codec/codec_manager.h"
#include "codec/voice_font_processor.h"
#include "dsp/memory.h"
#include "engine/packet_sender.h"
#include "engine/server_link.h"
#include "engine/talker_table.h"
#include "foundation/logger.h"
#include "foundation/resource_lock.h"
#include "protocol/audio_packet.h"
#include "protocol/client_info.h"
#include "protocol/no_audio.h"

VoiceSender::VoiceSender(const AudioConfig& config, Logger* logger, CodecManager* codecs, PacketSender& out,
                         ServerLink& link, TalkerTable& talkers, ResourceLock& statsLock)
    : config_(config),
      logger_(logger),
      codecs_(codecs),
      out_(out),
      link_(link),
      talkers_(talkers),
      statsLock_(statsLock),
      voiceFont_(std::make_unique<VoiceFontProcessor>()) {
    const int32_t length = static_cast<int32_t>(config_.input_format.samples_per_packet);
    if (length >= 1) {
        // A mute fades over 10 frames: gain drops by step after every sample, so with 480 samples
        // a frame the step is 1/4800 and the gain is 0.9 after one frame and 0 after ten.
        fader_ = {length, 10, 1.0f, 1.0f / static_cast<float>(length * 10), 0};
    } else {
        // With no packet length, the step is 0 and a mute holds gain 1 for its one step.
        fader_ = {1, 1, 1.0f, 0.0f, 0};
    }
}

VoiceSender::~VoiceSender() { DestroyCodec(); }

bool VoiceSender::GainFade(float* samples, GainFader& fader, bool muted) {
    if (muted) {
        // Once count reaches steps, later muted frames are zeroed and count stays at steps, so
        // every later muted frame also returns true.
        if (fader.count < fader.steps) {
            for (int32_t i = 0; i < fader.length; ++i) {
                samples[i] *= fader.gain;
                fader.gain -= fader.step;
            }
            fader.count += 1;
        } else {
            dspZeroF32(samples, fader.length);
        }
        if (fader.count == fader.steps) {
            fader.gain = 0.0f;
            return true;
        }
        return false;
    }
    // The unmute ramp runs from the current gain to 1 within one frame: from 0.4 over 480 samples
    // the increment is 0.00125.
    if (fader.gain < 1.0f) {
        const float increment = (1.0f - fader.gain) / static_cast<float>(fader.length);
        for (int32_t i = 0; i < fader.length; ++i) {
            samples[i] *= fader.gain;
            fader.gain += increment;
        }
        // Pins the gain at exactly 1 against rounding in the ramp.
        fader.gain = 1.0f;
    }
    // A later mute fades again from the start.
    fader.count = 0;
    return false;
}

bool VoiceSender::Prepare(CaptureFrame& frame, bool& voice) {
    // With silence suppression off, every frame counts as voice.
    voice = frame.voice != 0 || !silenceSuppression_;
    if (!EnsureCodec(true)) {
        if (logger_) logger_->Critical("WendEngine::audio_capture", "Failed to create Codec %u\n", codecId_);
        return false;
    }
    // A player with no active talk targets is muted; a fully faded frame is not sent as voice.
    if (GainFade(frame.samples.get(), fader_, active_.empty())) voice = false;
    if (voiceFont_->IsActive()) {
        // The voice font writes into a new buffer that replaces the frame's samples.
        auto shifted = std::make_unique<float[]>(frame.count);
        voiceFont_->Process(frame.samples.get(), shifted.get(), static_cast<int>(frame.count), voiceFontReset_);
        frame.samples = std::move(shifted);
        voiceFontReset_ = false;
    }
    return true;
}

void VoiceSender::Send(CaptureFrame& frame, bool voice, uint16_t loopbackPort) {
    if (voice && !announced_.empty()) {
        SendAudio(frame, loopbackPort);
    } else {
        SendSilence();
    }
}

void VoiceSender::SendAudio(CaptureFrame& frame, uint16_t loopbackPort) {
    Packet::Audio packet;
    packet.SetLogger(logger_);
    codec_->SetRate(config_.transmit_rate);
    packet.payload.codec = codec_;
    packet.payload.sample_rate = config_.transmit_rate;
    // The frame's samples are copied into the packet's shared buffer and the frame's own buffer is
    // released.
    auto samples = std::make_shared<std::vector<float>>(frame.samples.get(), frame.samples.get() + frame.count);
    frame.samples.reset();
    packet.payload.SetSamples(std::move(samples), frame.count, true);
    packet.seq_no = seq_++;
    packet.using_talking_flags = talkers_.FlagsWanted();
    packet.dictionary_sequence = talkers_.Dictionary().next_version();
    packet.dictionary_revert_request = talkers_.Dictionary().out_of_step();
    packet.payload.ApplyGain(1.0f);
    // The peak is scaled to a byte: a peak of 0.5 gives 127.
    const uint8_t level = static_cast<uint8_t>(static_cast<int32_t>(packet.payload.peak * 255.0f) & 0xFF);
    packet.TalkingVolume = level;
    link_.SetOwnLevel(level);
    // The announced targets stay in the packet after the active set empties, until SendSilence
    // clears them.
    packet.talking_set.assign(announced_.begin(), announced_.end());

    const uint32_t server = link_.Server().ToU32();
    // In peer-to-peer mode, one copy goes to the server uncounted and the counted send below is
    // skipped.
    if (peerToPeer_) out_.Send(server, link_.ServerPort(), packet);
    // The loopback copy returns before the counted send, so loopback frames are not counted as
    // sent audio.
    if (loopback_) {
        out_.Send(IPv4Address(127, 0, 0, 1).ToU32(), loopbackPort, packet);
        return;
    }
    if ((link_.GsConnected() || alwaysSend_) && !peerToPeer_) {
        out_.Send(server, link_.ServerPort(), packet);
        link_.Count(PacketCounters::OUT_AUDIO);
        if (noAudioCountdown_ > 0) --noAudioCountdown_;
    }
}

void VoiceSender::SendSilence() {
    // Talking ended: a run of no-audio packets starts, and clearing announced_ keeps later voice
    // frames silent until a target change announces targets again.
    if (active_.empty() && !announced_.empty()) {
        noAudioCountdown_ = kNoAudioRun;
        announced_.clear();
    }
    // Every silent frame advances the sequence, whether or not a packet goes.
    ++seq_;
    link_.SetOwnLevel(0);
    voiceFontReset_ = true;
    // At most kNoAudioRun no-audio packets go per run, and only while connected (or
    // always-sending) and not peer-to-peer.
    if (noAudioCountdown_ > 0 && (link_.GsConnected() || alwaysSend_) && !peerToPeer_) {
        Packet::NoAudio packet;
        packet.SetLogger(logger_);
        packet.client_id = link_.PlayerId();
        packet.seq_no = seq_;
        packet.using_talking_flags = talkers_.FlagsWanted();
        packet.dictionary_sequence = talkers_.Dictionary().next_version();
        packet.dictionary_revert_request = talkers_.Dictionary().out_of_step();
        packet.talking_set.assign(active_.begin(), active_.end());
        out_.Send(link_.Server().ToU32(), link_.ServerPort(), packet);
        link_.Count(PacketCounters::OUT_AUDIO);
        --noAudioCountdown_;
    }
}

void VoiceSender::SetTalkTargets(TalkTargets targets) {
    ScopedLock stats(&statsLock_);
    pending_ = std::move(targets);
    targetsChanged_ = true;
}

void VoiceSender::ApplyTalkTargetChange() {
    ScopedLock stats(&statsLock_);
    if (!targetsChanged_) return;
    // A non-empty set is announced at once; an empty one leaves announced_ for SendSilence to
    // clear after the fade.
    active_ = pending_;
    noAudioCountdown_ = kNoAudioRun;
    if (!active_.empty()) announced_ = active_;
    targetsChanged_ = false;
}

TalkTargets VoiceSender::PendingTargets() {
    ScopedLock stats(&statsLock_);
    return pending_;
}

EngineResult VoiceSender::SetCodec(uint8_t codecId) {
    // The first rate of 8000 Hz or more accepts the id; Prepare's EnsureCodec(true) then replaces
    // a codec with another id.
    for (uint32_t rate : codecs_->GetRates(codecId)) {
        if (rate >= 8000) {
            codecId_ = codecId;
            return ENGINE_OK;
        }
    }
    if (logger_) logger_->Critical("WendEngine::setCodec", "Unable to find suitable rate for selected codec\n");
    return ENGINE_NO_CODEC_RATE;
}

Codec* VoiceSender::EnsureCodec(bool sameId) {
    // Without sameId, any existing codec is kept whatever its id.
    if (codec_ && (!sameId || codec_->GetId() == codecId_)) return codec_;
    DestroyCodec();
    codec_ = codecs_->CreateCodec(codecId_);
    return codec_;
}

void VoiceSender::ClearCodecMemories() {
    if (codec_) codec_->ClearMemories();
}

void VoiceSender::DestroyCodec() {
    if (codec_) codecs_->DestroyCodec(codec_);
    codec_ = nullptr;
}

bool VoiceSender::SetVoiceFont(uint32_t preset) {
    // The server hears of the font before the preset is checked, so a refused preset is still
    // announced.
    AnnounceVoiceFont(preset);
    return voiceFont_->SetPreset(preset);
}

bool VoiceSender::SetCustomVoiceFont(float pitch, float timbre) {
    AnnounceVoiceFont(Packet::ClientInfo::kCustomVoiceFont);
    return voiceFont_->SetCustom(pitch, timbre);
}

void VoiceSender::AnnounceVoiceFont(uint32_t voiceFont) {
    Packet::ClientInfo info;
    info.SetLogger(logger_);
    info.player_id = link_.PlayerId();
    info.voice_font = voiceFont;
    out_.Send(link_.Server().ToU32(), link_.ServerPort(), info);
}
