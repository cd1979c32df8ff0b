// Captured frames to audio and no-audio packets, talk targets and the capture codec.
#include "engine/wend_engine.h"

#include "codec/codec_manager.h"
#include "dsp/memory.h"
#include "net/network_socket.h"
#include "protocol/audio_packet.h"
#include "protocol/no_audio.h"

#include <cstring>

void WendEngine::QueueCapturedAudio(uint32_t laneId, std::unique_ptr<float[]> samples, uint8_t voiceFlag,
                                    uint8_t overloadFlag, float level) {
    ScopedLock capture(&captureLock_);
    // An engine that records but does not tick would otherwise grow without limit.
    if (captureQueue_.size() >= kMaxQueuedFrames) {
        captureQueue_.erase(captureQueue_.begin());
        if (!captureOverflowLogged_ && logger_) {
            logger_->Warning("WendEngine::QueueCapturedAudio",
                             "Capture queue full (%u frames): dropping the oldest frames\n",
                             static_cast<unsigned>(kMaxQueuedFrames));
        }
        captureOverflowLogged_ = true;
    }
    captureQueue_.push_back(CaptureFrame{laneId, std::move(samples), kFrameSamples, voiceFlag, overloadFlag, level});
}

bool WendEngine::GainFade(float* samples, GainFader& fader, bool muted) {
    if (muted) {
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
    if (fader.gain < 1.0f) {
        const float increment = (1.0f - fader.gain) / static_cast<float>(fader.length);
        for (int32_t i = 0; i < fader.length; ++i) {
            samples[i] *= fader.gain;
            fader.gain += increment;
        }
        fader.gain = 1.0f;
    }
    fader.count = 0;
    return false;
}

EngineResult WendEngine::SetTalkTargets(TalkTargets targets) {
    ScopedLock stats(&statsLock_);
    pendingTargets_ = std::move(targets);
    targetsChanged_ = true;
    return ENGINE_OK;
}

// Runs in the tick under the stats lock.
void WendEngine::ApplyTalkTargetChange() {
    if (!targetsChanged_) return;
    activeTargets_ = pendingTargets_;
    noAudioCountdown_ = kNoAudioRun;
    if (!activeTargets_.empty()) announcedTargets_ = activeTargets_;
    targetsChanged_ = false;
}

EngineResult WendEngine::setCodec(uint8_t codecId) {
    ScopedLock main(&mainLock_);
    for (uint32_t rate : codecManager_->GetRates(codecId)) {
        if (rate >= 8000) {
            codecId_ = codecId;
            return ENGINE_OK;
        }
    }
    if (logger_) logger_->Critical("WendEngine::setCodec", "Unable to find suitable rate for selected codec\n");
    return ENGINE_NO_CODEC_RATE;
}

void WendEngine::audio_capture(CaptureFrame& frame) {
    ScopedLock main(&mainLock_);
    if (!running_ || paused_ || micPlaybackLanes_.count(frame.lane) != 0) return;
    auto lane = inputLanes_.find(frame.lane);
    if (lane != inputLanes_.end() && lane->second.pause_send_audio) {
        ScopedLock stats(&statsLock_);
        liveStats_.own_level = 0;
        voiceFontReset_ = true;
        return;
    }
    bool voice = frame.voice != 0 || !silenceSuppression_;
    {
        ScopedLock stats(&statsLock_);
        liveStats_.capture_level = frame.level;
        liveStats_.loud = frame.loud;
    }
    if (!captureCodec_ || captureCodec_->GetId() != codecId_) {
        if (captureCodec_) codecManager_->DestroyCodec(captureCodec_);
        captureCodec_ = codecManager_->CreateCodec(codecId_);
        if (!captureCodec_) {
            if (logger_) logger_->Critical("WendEngine::audio_capture", "Failed to create Codec %u\n", codecId_);
            return;
        }
    }
    if (GainFade(frame.samples.get(), fader_, activeTargets_.empty())) voice = false;
    ApplyVoiceFont(frame);
    for (auto& [id, recording] : micRecordings_) {
        if (recording.recording &&
            (recording.max_samples == 0 || recording.samples.size() < recording.max_samples)) {
            recording.samples.insert(recording.samples.end(), frame.samples.get(),
                                     frame.samples.get() + frame.count);
        }
    }
    if (voice && !announcedTargets_.empty()) {
        SendAudioFrame(frame);
    } else {
        SendSilentFrame();
    }
}

void WendEngine::SendAudioFrame(CaptureFrame& frame) {
    Packet::Audio packet;
    packet.SetLogger(logger_.get());
    captureCodec_->SetRate(config_.transmit_rate);
    packet.payload.codec = captureCodec_;
    packet.payload.sample_rate = config_.transmit_rate;
    auto samples = std::make_shared<std::vector<float>>(frame.samples.get(), frame.samples.get() + frame.count);
    frame.samples.reset();
    packet.payload.SetSamples(std::move(samples), frame.count, true);
    packet.seq_no = outSeq_++;
    packet.using_talking_flags = talkingFlagsWanted_;
    packet.dictionary_sequence = dictionary_.next_version();
    packet.dictionary_revert_request = dictionary_.out_of_step();
    packet.payload.ApplyGain(1.0f);
    const uint8_t level = static_cast<uint8_t>(static_cast<int32_t>(packet.payload.peak * 255.0f) & 0xFF);
    packet.TalkingVolume = level;
    {
        ScopedLock stats(&statsLock_);
        liveStats_.own_level = level;
    }
    packet.talking_set.assign(announcedTargets_.begin(), announcedTargets_.end());

    const uint32_t server = serverAddress_.ToU32();
    if (peerToPeer_) Send(server, serverPort_, packet);
    if (loopback_) {
        // The port the socket is bound to, as the statistics report it: the stored one stays 0 until
        // something sets it.
        Send(IPv4Address(127, 0, 0, 1).ToU32(), socket_ ? socket_->GetBoundPort() : liveStats_.local_port, packet);
        return;
    }
    if ((gsConnected_ || alwaysSend_) && !peerToPeer_) {
        Send(server, serverPort_, packet);
        counters_.Count(PacketCounters::OUT_AUDIO);
        if (noAudioCountdown_ > 0) --noAudioCountdown_;
    }
}

void WendEngine::SendSilentFrame() {
    if (activeTargets_.empty() && !announcedTargets_.empty()) {
        noAudioCountdown_ = kNoAudioRun;
        announcedTargets_.clear();
    }
    ++outSeq_;
    {
        ScopedLock stats(&statsLock_);
        liveStats_.own_level = 0;
    }
    voiceFontReset_ = true;
    if (noAudioCountdown_ > 0 && (gsConnected_ || alwaysSend_) && !peerToPeer_) {
        Packet::NoAudio packet;
        packet.SetLogger(logger_.get());
        packet.client_id = playerId_;
        packet.seq_no = outSeq_;
        packet.using_talking_flags = talkingFlagsWanted_;
        packet.dictionary_sequence = dictionary_.next_version();
        packet.dictionary_revert_request = dictionary_.out_of_step();
        packet.talking_set.assign(activeTargets_.begin(), activeTargets_.end());
        Send(serverAddress_.ToU32(), serverPort_, packet);
        counters_.Count(PacketCounters::OUT_AUDIO);
        --noAudioCountdown_;
    }
}
