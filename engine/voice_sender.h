#pragma once
// Captured frames to audio packets for the audio server: the fade of a muted player, the voice font, the
// capture codec, sequence numbers, the talk targets and the few no-audio packets after talking stops, the
// sending modes (silence suppression, always-send, loopback, peer-to-peer) and the loopback copy.
//
// Guarded by the engine's main lock (see wend_engine.h), except the talk targets handed over by the game,
// which the stats lock it is handed guards, so that changing them never waits for the main lock.

#include "engine/audio_config.h"
#include "engine/engine_records.h"
#include "engine/engine_result.h"

#include <cstdint>
#include <memory>
#include <set>

class Codec;
class CodecManager;
class Logger;
class PacketSender;
class ResourceLock;
class ServerLink;
class TalkerTable;
class VoiceFontProcessor;

using TalkTargets = std::set<uint8_t>;

class VoiceSender {
public:
    // A talk-target change, the end of talking and a resynchronisation each let this many packets go out.
    static constexpr int32_t kNoAudioRun = 3;

    VoiceSender(const AudioConfig& config, Logger* logger, CodecManager* codecs, PacketSender& out,
                ServerLink& link, TalkerTable& talkers, ResourceLock& statsLock);
    ~VoiceSender();
    VoiceSender(const VoiceSender&) = delete;
    VoiceSender& operator=(const VoiceSender&) = delete;

    // Fades a muted player's frame over the fader's steps, then zeroes it; unmuting ramps back within one
    // frame. True once the frame is fully faded out.
    static bool GainFade(float* samples, GainFader& fader, bool muted);

    // The first half of a frame's way: the capture codec for the codec id, the fade, the voice font. False
    // (nothing more happens to the frame) when the codec cannot be made; voice says whether it is sent as
    // voice.
    bool Prepare(CaptureFrame& frame, bool& voice);
    // The second half: an audio packet for voice while targets are announced, otherwise a silent frame that
    // may send a no-audio packet. Each frame takes one sequence number. loopbackPort: where the loopback
    // copy goes on 127.0.0.1.
    void Send(CaptureFrame& frame, bool voice, uint16_t loopbackPort);

    // Talk targets: the game's set waits (under the stats lock) for the tick to apply it.
    void SetTalkTargets(TalkTargets targets);
    void ApplyTalkTargetChange();
    TalkTargets PendingTargets();
    const TalkTargets& ActiveTargets() const { return active_; }
    const TalkTargets& AnnouncedTargets() const { return announced_; }
    void RestartNoAudioRun() { noAudioCountdown_ = kNoAudioRun; }
    int32_t NoAudioCountdown() const { return noAudioCountdown_; }

    // The capture codec: a rate of at least 8000 Hz is needed, else 14; the codec follows at the next frame.
    EngineResult SetCodec(uint8_t codecId);
    // Takes an id unchecked: frames then fail to encode when the codec manager does not know it.
    void UseCodecId(uint8_t codecId) { codecId_ = codecId; }
    uint8_t CodecId() const { return codecId_; }
    Codec* CaptureCodec() const { return codec_; }
    // The capture codec, made with the codec id when there is none (or, with sameId, when it has another
    // id); null when it cannot be made.
    Codec* EnsureCodec(bool sameId);
    void ClearCodecMemories();
    void DestroyCodec();

    // Voice fonts: the audio server hears of the change first; a preset above 3 is then refused.
    bool SetVoiceFont(uint32_t preset);
    bool SetCustomVoiceFont(float pitch, float timbre);
    // The next frame shifted starts the voice font afresh.
    void ResetVoiceFont() { voiceFontReset_ = true; }

    uint16_t Sequence() const { return seq_; }
    // The number the next frame takes.
    void SetSequence(uint16_t next) { seq_ = next; }

    bool SilenceSuppression() const { return silenceSuppression_; }
    void SetSilenceSuppression(bool on) { silenceSuppression_ = on; }
    bool AlwaysSend() const { return alwaysSend_; }
    void SetAlwaysSend(bool on) { alwaysSend_ = on; }
    bool Loopback() const { return loopback_; }
    void SetLoopback(bool on) { loopback_ = on; }
    bool PeerToPeer() const { return peerToPeer_; }
    void SetPeerToPeer(bool on) { peerToPeer_ = on; }

private:
    void SendAudio(CaptureFrame& frame, uint16_t loopbackPort);
    void SendSilence();
    // Tells the audio server the player's voice font (a preset, or the custom mark).
    void AnnounceVoiceFont(uint32_t voiceFont);

    const AudioConfig& config_;
    Logger* logger_;
    CodecManager* codecs_;
    PacketSender& out_;
    ServerLink& link_;
    TalkerTable& talkers_;
    ResourceLock& statsLock_;

    GainFader fader_;
    std::unique_ptr<VoiceFontProcessor> voiceFont_;
    bool voiceFontReset_ = true;
    Codec* codec_ = nullptr;  // owned, through the codec manager
    uint8_t codecId_ = 21;
    uint16_t seq_ = 0;
    TalkTargets active_{0};
    TalkTargets announced_{0};
    int32_t noAudioCountdown_ = 0;
    bool silenceSuppression_ = true;
    bool alwaysSend_ = false;
    bool loopback_ = false;
    bool peerToPeer_ = false;

    TalkTargets pending_{0};  // stats lock
    bool targetsChanged_ = false;  // stats lock
};
