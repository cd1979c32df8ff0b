// The audio-test operations, carried out by the tests part under the main lock; the ticks feed the frames due
// into the receive path (or, for a microphone test through the server, send them).
#include "engine/wend_engine.h"

#include "engine/ice_error.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/codec.h"

// The start number wraps in 16 bits: a last received number of 65300 gives the test a first frame
// numbered 264.
bool WendEngine::StartSpeakerTest(uint32_t outputLaneId, int32_t type, ICECompletionFunction completion, void* user) {
    ScopedLock main(&mainLock_);
    // Far from the last received number, so the first frame starts a new stream for the sequence check.
    return tests_.StartSpeaker(outputLaneId, type, completion, user, static_cast<uint16_t>(jitter_.LastSeq() + 500));
}

void WendEngine::StopSpeakerTest(uint32_t outputLaneId, int32_t code) {
    ScopedLock main(&mainLock_);
    tests_.StopSpeaker(outputLaneId, code);
}

void WendEngine::StopTestsOnLostLanes(int32_t code) {
    ScopedLock main(&mainLock_);
    tests_.StopOffLanes(laneTable_, code);
}

// Takes no lock itself, because the tick calls it while holding the main lock. Each due frame goes
// through the same receive path as network audio, with the test flag set and the listener's
// current turning speeds, so it is spatialised like a real talker.
void WendEngine::spktest_tick() {
    tests_.SpeakerTick(laneTable_, sender_.CodecId(), [this](Packet::AudioPos& packet) {
        handle_audio_packet(packet, true, rotation_.Active().direction_speed, rotation_.Active().roll_speed);
    });
}

void WendEngine::StartMicRecording(uint32_t inputLaneId) {
    ScopedLock main(&mainLock_);
    tests_.StartRecording(inputLaneId);
}

void WendEngine::StopMicRecording(uint32_t inputLaneId) {
    ScopedLock main(&mainLock_);
    tests_.StopRecording(inputLaneId);
}

// False only when the engine holds no such input lane; otherwise the tests part starts recording
// and the call succeeds.
bool WendEngine::StartMicTestRecord(uint32_t inputLaneId) {
    ScopedLock main(&mainLock_);
    if (!laneTable_.HasInput(inputLaneId)) return false;
    tests_.StartMicRecord(inputLaneId);
    return true;
}

// The input lane is checked first, so a call naming two unknown lanes reports the missing input
// lane.
EngineResult WendEngine::StartMicTestPlay(uint32_t inputLaneId, uint32_t outputLaneId, int32_t serverEcho,
                                          ICECompletionFunction completion, void* user) {
    ScopedLock main(&mainLock_);
    if (!laneTable_.HasInput(inputLaneId)) return ENGINE_NO_INPUT_LANE;
    if (!laneTable_.HasOutput(outputLaneId)) return ENGINE_NO_OUTPUT_LANE;
    return tests_.StartMicPlay(inputLaneId, outputLaneId, serverEcho, completion, user);
}

// Called from the tick with the main lock held. It does nothing when no frame of
// samples_per_packet samples is due for this lane.
void WendEngine::mictest_tick(uint32_t inputLaneId, MicRecording& recording) {
    constexpr const char* kTag = "WendEngine::mictest_tick";
    const uint32_t n = config_.input_format.samples_per_packet;
    std::shared_ptr<std::vector<float>> samples = tests_.TakeMicFrame(inputLaneId, recording, n);
    if (!samples) return;
    Codec* codec = sender_.EnsureCodec(false);
    if (!codec) {
        if (logger_) logger_->Critical(kTag, "Failed to create codec for mic test: %u\n", sender_.CodecId());
        // StopMicTest takes the main lock again on the tick's thread; the lock is recursive, so
        // this does not block.
        StopMicTest(inputLaneId, ICE_AUDIO_TEST_FAILED);
        return;
    }
    Packet::TestAudio packet;
    packet.SetLogger(logger_.get());
    codec->SetRate(config_.transmit_rate);
    packet.payload.codec = codec;
    packet.payload.codec_id = codec->GetId();
    packet.payload.SetSamples(std::move(samples), n, true);
    packet.payload.sample_rate = config_.transmit_rate;
    // Post-increment: the recording's own counter numbers its frames, apart from the voice
    // sender's sequence.
    packet.seq_no = recording.next_seq++;
    packet.payload.ApplyGain(1.0f);

    // A server echo of 0 loops the packet straight into the local receive path. Any other value
    // sends it to the audio server and counts it as outgoing test audio.
    if (tests_.ServerEcho(inputLaneId) == 0) {
        handle_packet(packet);
    } else {
        Send(link_.Server().ToU32(), link_.ServerPort(), packet);
        link_.Count(PacketCounters::OUT_TAUDIO);
    }
}

void WendEngine::StopMicTest(uint32_t inputLaneId, int32_t code) {
    ScopedLock main(&mainLock_);
    tests_.StopMic(inputLaneId, code);
}

void WendEngine::RenameInputLane(uint32_t oldLaneId, uint32_t newLaneId) {
    ScopedLock main(&mainLock_);
    tests_.RenameInput(oldLaneId, newLaneId);
}

void WendEngine::RenameTestOutputLane(uint32_t oldLaneId, uint32_t newLaneId) {
    ScopedLock main(&mainLock_);
    tests_.RenameOutput(oldLaneId, newLaneId);
}
