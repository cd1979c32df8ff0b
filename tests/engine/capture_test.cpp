#include "tests/engine/engine_rig.h"

#include "codec/codec_manager.h"
#include "protocol/audio_packet.h"
#include "protocol/nat_reply.h"
#include "protocol/no_audio.h"

#include <gtest/gtest.h>

namespace {

// A started engine that counts as connected to the peer (the peer answered its keep-alive).
struct CaptureRig : EngineRig {
    CaptureRig() {
        engine->SetID(1234, 0);
        engine->Lanes().AddInput(1, nullptr);
        EXPECT_EQ(engine->Start(), ENGINE_OK);
        Tick();
        peer.Take();
        Packet::NatReply reply;
        reply.ID = 1234;
        reply.GsName = "game";
        reply.ASName = "audio";
        peer.SendTo(enginePort(), reply.Encode(false));
        Tick();
        EXPECT_TRUE(engine->GetGSConnected());
        peer.Take();
    }

    // One frame through one tick; what reached the peer, keep-alives and pings left out.
    std::vector<std::string> Step(bool voice, float peak = 0.5f) {
        Frame(1, peak, voice);
        Tick();
        return peer.TakeTypes({0x00, 0x38, 0x02, 0x39});
    }
};

TEST(CaptureToPackets, VoiceFramesBecomeAudioPacketsThePeerCanDecode) {
    CaptureRig rig;
    const uint16_t seq0 = rig.engine->Sender().Sequence();
    auto got = rig.Step(true, 0.5f);
    ASSERT_EQ(got.size(), 1u);
    auto h = ReadAudioHeader(got[0]);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, 0x00);
    EXPECT_EQ(h->targets, std::vector<uint8_t>{0});
    EXPECT_EQ(h->seq, seq0);
    EXPECT_FALSE(h->flagWord);
    EXPECT_EQ(h->codec, 21);
    EXPECT_EQ(h->volume, static_cast<uint8_t>(static_cast<int>(0.5f * 255.0f)));
    EXPECT_EQ(rig.engine->Link().Live().own_level, h->volume);

    // The payload decodes with the codec it names into a frame of about the same loudness.
    Packet::Audio packet(got[0]);
    Codec* decoder = CodecManager::Instance()->CreateCodec(packet.payload.codec_id);
    ASSERT_NE(decoder, nullptr);
    packet.payload.codec = decoder;
    uint32_t count = 0;
    auto samples = packet.payload.GetSamples(count, true);
    ASSERT_EQ(count, 960u);
    double energy = 0;
    for (uint32_t i = 0; i < count; ++i) energy += (*samples)[i] * (*samples)[i];
    const double rms = std::sqrt(energy / count);
    EXPECT_GT(rms, 0.5 / std::sqrt(2.0) * 0.5);
    EXPECT_LT(rms, 0.5 / std::sqrt(2.0) * 1.5);
    CodecManager::Instance()->DestroyCodec(decoder);
    EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::OUT_AUDIO), 1u);

    // A loud frame is normalised: the level byte saturates at 255.
    got = rig.Step(true, 3.0f);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ReadAudioHeader(got[0])->volume, 255);
}

TEST(CaptureToPackets, SilentFramesUseASequenceNumberAndSendNothing) {
    CaptureRig rig;
    const uint16_t seq0 = rig.engine->Sender().Sequence();
    EXPECT_TRUE(rig.Step(false).empty());
    EXPECT_EQ(rig.engine->Sender().Sequence(), static_cast<uint16_t>(seq0 + 1));
    EXPECT_EQ(rig.engine->Link().Live().own_level, 0);
    auto got = rig.Step(true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ReadAudioHeader(got[0])->seq, static_cast<uint16_t>(seq0 + 1));
    // Without silence suppression every frame counts as voice.
    rig.engine->SetSilenceSuppression(false);
    EXPECT_EQ(rig.Step(false).size(), 1u);
}

TEST(CaptureToPackets, SequenceNumbersWrap) {
    CaptureRig rig;
    rig.engine->Sender().SetSequence(65534);
    std::vector<uint16_t> seqs;
    for (int i = 0; i < 3; ++i) {
        auto got = rig.Step(true);
        ASSERT_EQ(got.size(), 1u);
        seqs.push_back(ReadAudioHeader(got[0])->seq);
    }
    EXPECT_EQ(seqs, (std::vector<uint16_t>{65534, 65535, 0}));
}

TEST(CaptureToPackets, MutingFadesOverTenFramesThenSendsThreeNoAudio) {
    CaptureRig rig;
    rig.engine->SetTalkTargets({});
    std::vector<std::string> all;
    std::vector<uint8_t> volumes;
    for (int i = 0; i < 16; ++i) {
        for (auto& d : rig.Step(true)) all.push_back(d);
    }
    // Nine audio packets fading out (the change itself arms a countdown that they use up); the tenth frame
    // completes the fade and counts as silence, the announced set is emptied and three NoAudio packets with
    // no targets follow.
    ASSERT_EQ(all.size(), 12u);
    for (int i = 0; i < 9; ++i) {
        auto h = ReadAudioHeader(all[i]);
        ASSERT_TRUE(h) << i;
        EXPECT_EQ(h->targets, std::vector<uint8_t>{0});
        volumes.push_back(h->volume);
    }
    for (int i = 1; i < 9; ++i) EXPECT_LT(volumes[i], volumes[i - 1]) << i;
    uint16_t lastAudioSeq = ReadAudioHeader(all[8])->seq;
    for (int i = 9; i < 12; ++i) {
        Packet::NoAudio na(all[i]);
        EXPECT_EQ(na.client_id, 1234u);
        EXPECT_TRUE(na.talking_set.empty());
        // A NoAudio carries the number the next audio packet will carry.
        EXPECT_EQ(na.seq_no, static_cast<uint16_t>(lastAudioSeq + 2 + (i - 9)));
    }
    EXPECT_TRUE(rig.engine->Sender().AnnouncedTargets().empty());
    EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::OUT_AUDIO), 12u);

    // Unmuting: the next frame is sent again at once, announcing the new targets.
    rig.engine->SetTalkTargets({2, 1});
    auto got = rig.Step(true);
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(ReadAudioHeader(got[0])->targets, (std::vector<uint8_t>{1, 2}));
}

TEST(CaptureToPackets, ATargetChangeSendsNoAudioOnSilenceWithTheActiveSet) {
    CaptureRig rig;
    rig.engine->SetTalkTargets({3, 5});
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) for (auto& d : rig.Step(false)) got.push_back(d);
    ASSERT_EQ(got.size(), 3u);
    for (auto& d : got) EXPECT_EQ(Packet::NoAudio(d).talking_set, (std::vector<uint8_t>{3, 5}));
}

TEST(CaptureToPackets, TalkingFlagsSelectTheTypeAndCarryTheDictionaryWord) {
    CaptureRig rig;
    AskForTalkingFlags(*rig.engine);
    auto got = rig.Step(true);
    ASSERT_EQ(got.size(), 1u);
    auto h = ReadAudioHeader(got[0]);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, 0x38);
    ASSERT_TRUE(h->flagWord);
    EXPECT_EQ(*h->flagWord & 0x100u, 0u);  // no revert request
    rig.engine->SetTalkTargets({});
    for (int i = 0; i < 12; ++i) rig.Step(false);
    rig.engine->SetTalkTargets({4});
    got = rig.Step(false);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(got[0][1]), 0x39);
    EXPECT_TRUE(Packet::NoAudio(got[0]).using_talking_flags);
}

TEST(CaptureToPackets, PeerToPeerAndLoopbackModes) {
    {
        // A server that never answered: peer-to-peer audio still goes there, and no NoAudio ever does, nor
        // a keep-alive or a ping.
        EngineRig rig;
        rig.engine->SetID(8, 0);
        rig.engine->Lanes().AddInput(1, nullptr);
        rig.engine->SetPeerToPeer(true);
        ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
        rig.engine->SetTalkTargets({});
        size_t audio = 0;
        for (int i = 0; i < 14; ++i) {
            rig.Frame(1, 0.5f, true);
            rig.Tick();
            for (auto& d : rig.peer.Take()) {
                EXPECT_EQ(static_cast<uint8_t>(d[1]), Packet::Audio::kType);
                ++audio;
            }
        }
        EXPECT_EQ(audio, 9u);
        EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::OUT_AUDIO), 0u);
        EXPECT_EQ(rig.engine->SendNat(), 0);
        EXPECT_TRUE(rig.peer.Take().empty());
    }
    {
        CaptureRig rig;
        rig.engine->SetLoopback(true);
        rig.engine->SetLocalPort(rig.enginePort());
        const uint32_t before = rig.engine->Link().Counted(PacketCounters::OUT_AUDIO);
        EXPECT_TRUE(rig.Step(true).empty());
        EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::OUT_AUDIO), before);
        // The copy reached the engine's own socket.
        rig.Tick();
        EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::IN_AUDIO), 1u);
    }
    {
        // Nothing set the port: the socket bound to port 0 took one of its own, and the copy goes there.
        EngineRig rig;
        ASSERT_NE(rig.enginePort(), 0);
        rig.engine->SetID(1234, 0);
        rig.engine->Lanes().AddInput(1, nullptr);
        rig.engine->SetLoopback(true);
        ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
        rig.Frame(1, 0.5f, true);
        rig.Tick();
        rig.Tick();
        EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::IN_AUDIO), 1u);
        EXPECT_EQ(rig.engine->Link().Counted(PacketCounters::OUT_AUDIO), 0u);
        EXPECT_TRUE(rig.peer.TakeTypes({0x00, 0x38}).empty());
    }
}

TEST(CaptureToPackets, FramesAreDroppedWhenNotSendable) {
    CaptureRig rig;
    WendEngine& e = *rig.engine;
    // Paused lane sending: the level drops to zero and nothing is sent.
    e.Lanes().AddInput(2, nullptr).pause_send_audio = true;
    rig.engine->QueueCapturedAudio(2, SineFrame(0.5f), 1, 0, 0.5f);
    rig.Tick();
    EXPECT_TRUE(rig.peer.TakeTypes({0x00}).empty());
    // A lane in microphone-test playback is refused and its frames dropped.
    e.Captured().SetPlaybackLanes({1});
    EXPECT_FALSE(rig.engine->AcceptsCaptureFrom(1));
    EXPECT_TRUE(rig.engine->AcceptsCaptureFrom(2));
    const uint16_t seq = e.Sender().Sequence();
    EXPECT_TRUE(rig.Step(true).empty());
    EXPECT_EQ(e.Sender().Sequence(), seq);
    e.Captured().SetPlaybackLanes({});
    EXPECT_EQ(rig.Step(true).size(), 1u);
}

TEST(CaptureToPackets, MicrophoneRecordingTakesWholeFramesUpToItsLimit) {
    CaptureRig rig;
    MicRecording& rec = rig.engine->Tests().Recording(1);
    rec.recording = true;
    rec.max_samples = 1500;
    for (int i = 0; i < 3; ++i) rig.Step(true);
    EXPECT_EQ(rec.samples.size(), 1920u);  // the second frame passes the limit by less than a frame
}

TEST(CaptureQueue, HoldsTenFramesAndWarnsOnceWhenItDropsTheOldest) {
    EngineRig rig;
    WendEngine& e = *rig.engine;
    e.Lanes().AddInput(1, nullptr);
    for (int i = 0; i < 15; ++i) rig.Frame(1, 0.01f * static_cast<float>(i + 1), true);
    EXPECT_EQ(e.Captured().Size(), 10u);
    EXPECT_EQ(rig.log.Count("Capture queue full"), 1u);
    // The kept frames are the newest: once started, the first one sent has the level of frame 6.
    rig.engine->SetID(1, 0);
    rig.engine->SetAlwaysSend(true);
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);
    rig.Tick();
    auto got = rig.peer.TakeTypes({0x00});
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(ReadAudioHeader(got[0])->volume, static_cast<uint8_t>(static_cast<int>(0.06f * 255.0f)));
    EXPECT_EQ(rig.log.Count("Too much queue capture data; size = 10"), 1u);
    // After the tick emptied the queue, a new overflow warns again.
    for (int i = 0; i < 11; ++i) rig.Frame(1, 0.1f, true);
    EXPECT_EQ(rig.log.Count("Capture queue full"), 2u);
}

TEST(CaptureCodec, UnknownCodecIsRefusedAndAKnownOneUsedFromTheNextFrame) {
    CaptureRig rig;
    EXPECT_EQ(rig.engine->setCodec(99), ENGINE_NO_CODEC_RATE);
    EXPECT_EQ(rig.engine->GetCodecId(), 21);
    EXPECT_EQ(rig.log.Count("Unable to find suitable rate for selected codec"), 1u);
    EXPECT_EQ(rig.engine->setCodec(20), ENGINE_OK);
    auto got = rig.Step(true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ReadAudioHeader(got[0])->codec, 20);
}

TEST(GainFade, MutedFramesFadeLinearlyThenZeroAndUnmutingRampsBack) {
    GainFader fader{960, 10, 1.0f, 1.0f / 9600.0f, 0};
    std::vector<float> frame(960);
    for (int k = 0; k < 12; ++k) {
        std::fill(frame.begin(), frame.end(), 1.0f);
        const bool done = WendEngine::GainFade(frame.data(), fader, true);
        EXPECT_EQ(done, k >= 9) << k;
        if (k < 10) {
            // Sample i of frame k is scaled by 1 - (960k + i)/9600.
            EXPECT_NEAR(frame[0], 1.0f - static_cast<float>(k) / 10.0f, 1e-3f) << k;
            EXPECT_NEAR(frame[959], 1.0f - (960.0f * static_cast<float>(k) + 959.0f) / 9600.0f, 1e-3f) << k;
        } else {
            EXPECT_EQ(frame[0], 0.0f);
            EXPECT_EQ(frame[959], 0.0f);
        }
    }
    EXPECT_EQ(fader.gain, 0.0f);
    std::fill(frame.begin(), frame.end(), 1.0f);
    EXPECT_FALSE(WendEngine::GainFade(frame.data(), fader, false));
    EXPECT_EQ(frame[0], 0.0f);
    EXPECT_NEAR(frame[480], 0.5f, 1e-3f);
    EXPECT_EQ(fader.gain, 1.0f);
    EXPECT_EQ(fader.count, 0);
    // At full gain an unmuted frame is left alone.
    std::fill(frame.begin(), frame.end(), 0.25f);
    WendEngine::GainFade(frame.data(), fader, false);
    EXPECT_EQ(frame[100], 0.25f);
}

}  // namespace
