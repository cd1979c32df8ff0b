// Captured frames: queued by the capture path, turned into packets by the tick; talk targets and the
// capture codec.
#include "engine/wend_engine.h"

#include "net/network_socket.h"

void WendEngine::QueueCapturedAudio(uint32_t laneId, std::unique_ptr<float[]> samples, uint8_t voiceFlag,
                                    uint8_t overloadFlag, float level) {
    captured_.Push(CaptureFrame{laneId, std::move(samples), kFrameSamples, voiceFlag, overloadFlag, level});
}

bool WendEngine::GainFade(float* samples, GainFader& fader, bool muted) {
    return VoiceSender::GainFade(samples, fader, muted);
}

EngineResult WendEngine::SetTalkTargets(TalkTargets targets) {
    sender_.SetTalkTargets(std::move(targets));
    return ENGINE_OK;
}

EngineResult WendEngine::setCodec(uint8_t codecId) {
    ScopedLock main(&mainLock_);
    return sender_.SetCodec(codecId);
}

void WendEngine::audio_capture(CaptureFrame& frame) {
    ScopedLock main(&mainLock_);
    // A frame dropped unsent leaves nothing of the player's voice to report.
    if (!running_ || paused_ || !captured_.Accepts(frame.lane)) {
        link_.SetOwnLevel(0);
        return;
    }
    const InputLaneEntry* lane = laneTable_.Input(frame.lane);
    if (lane && lane->pause_send_audio) {
        link_.SetOwnLevel(0);
        sender_.ResetVoiceFont();
        return;
    }
    // A frame queued before its lane was given up no longer tells the microphone's level.
    if (lane) link_.SetCaptureLevels(frame.level, frame.loud);
    bool voice = false;
    if (!sender_.Prepare(frame, voice)) {
        link_.SetOwnLevel(0);
        return;
    }
    tests_.Record(frame.samples.get(), frame.count);
    // The port the socket is bound to, as the statistics report it: the stored one stays 0 until something
    // sets it.
    const uint16_t loopbackPort = !sender_.Loopback() ? 0 : socket_ ? socket_->GetBoundPort() : link_.LocalPort();
    sender_.Send(frame, voice, loopbackPort);
}
