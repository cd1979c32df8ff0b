// Captured frames to packets on the part alone, sending into a recording transport: where each sending mode
// sends, the no-audio run, sequence numbers, talk targets, the capture codec and the voice font's notice.
#include "engine/voice_sender.h"

#include "codec/codec_manager.h"
#include "engine/server_link.h"
#include "engine/talker_table.h"
#include "foundation/logger.h"
#include "foundation/resource_lock.h"
#include "protocol/audio_packet.h"
#include "protocol/client_info.h"
#include "protocol/nat_reply.h"
#include "protocol/no_audio.h"
#include "tests/engine/recorded_link.h"
#include "tests/foundation/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint16_t kLoopbackPort = 6100;

struct SenderFixture : RecordedLink {
    // Declared before sender because the sender's initialiser takes a reference to it, and members
    // are built in declaration order.
    TalkerTable talkers{config, statsLock};
    VoiceSender sender{config, &logger, CodecManager::Instance(), out, link, talkers, statsLock};
    const IPv4Endpoint server{IPv4Address(10, 0, 0, 1), 4000};

    // An empty game-server name in the NAT reply leaves the link without a game server, which
    // decides whether plain voice goes out.
    explicit SenderFixture(bool gameServer = true) {
        link.SetServer(server.address, server.port);
        link.SetID(1234, 0);
        Packet::NatReply reply;
        reply.ID = 1234;
        reply.GsName = gameServer ? "gs" : "";
        link.OnNatReply(reply);
    }
    // One frame through both halves, as the tick takes it.
    void Frame(bool voice, float peak = 0.5f) {
        // A 960-sample sine whose largest absolute value is close to the requested peak.
        auto samples = std::make_unique<float[]>(960);
        for (int i = 0; i < 960; ++i) samples[i] = peak * std::sin(0.17f * static_cast<float>(i));
        CaptureFrame frame{1, std::move(samples), 960, static_cast<uint8_t>(voice ? 1 : 0), 0, peak};
        bool sendAsVoice = false;
        // Prepare and Send run in the order the tick runs them; Prepare decides whether the frame
        // goes as voice.
        ASSERT_TRUE(sender.Prepare(frame, sendAsVoice));
        sender.Send(frame, sendAsVoice, kLoopbackPort);
    }
    uint32_t Counted() const { return link.Counted(PacketCounters::OUT_AUDIO); }
};

TEST(VoiceSenderPart, EachSendingModeSendsVoiceWhereItShould) {
    const IPv4Endpoint loopback{IPv4Address(127, 0, 0, 1), kLoopbackPort};
    const IPv4Endpoint toServer{IPv4Address(10, 0, 0, 1), 4000};
    struct Case {
        const char* name;
        bool gameServer, alwaysSend, peerToPeer, loop;
        std::vector<IPv4Endpoint> to;
        bool counted;
    };
    // Peer-to-peer audio still goes to the server endpoint but is not counted as OUT_AUDIO; with
    // loopback as well, it goes to the server first and then to loopback.
    const Case cases[] = {
        {"connected", true, false, false, false, {toServer}, true},
        {"no game server", false, false, false, false, {}, false},
        {"always send", false, true, false, false, {toServer}, true},
        {"peer to peer", false, false, true, false, {toServer}, false},
        {"peer to peer while connected", true, true, true, false, {toServer}, false},
        {"loopback", true, false, false, true, {loopback}, false},
        {"loopback and peer to peer", true, false, true, true, {toServer, loopback}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SenderFixture f(c.gameServer);
        f.sender.SetAlwaysSend(c.alwaysSend);
        f.sender.SetPeerToPeer(c.peerToPeer);
        f.sender.SetLoopback(c.loop);
        f.Frame(true);
        std::vector<IPv4Endpoint> to;
        for (const auto& s : f.out.sent) {
            EXPECT_EQ(s.type, Packet::Audio::kType);
            to.push_back(s.to);
        }
        EXPECT_EQ(to, c.to);
        EXPECT_EQ(f.Counted(), c.counted ? 1u : 0u);
        // The sequence starts at zero here and advances once per frame, whatever the destination.
        EXPECT_EQ(f.sender.Sequence(), 1u) << "every frame takes a number";
    }
}

TEST(VoiceSenderPart, VoiceCarriesNumberTargetsAndLevel) {
    SenderFixture f;
    // Starting at 65535, the first voice frame carries 65535, the silent frame takes the wrapped
    // value 0, and the loud frame gets 1.
    f.sender.SetSequence(65535);
    f.Frame(true, 0.5f);
    f.Frame(false);
    f.Frame(true, 3.0f);
    const auto audio = f.out.OfType(Packet::Audio::kType);
    ASSERT_EQ(audio.size(), 2u);
    Packet::Audio first(audio[0].bytes);
    Packet::Audio second(audio[1].bytes);
    EXPECT_EQ(first.seq_no, 65535);
    EXPECT_EQ(second.seq_no, 1) << "the silent frame took 0";
    EXPECT_EQ(first.talking_set, std::vector<uint8_t>{0});
    // 0.5 × 255 = 127.5, truncated to 127.
    EXPECT_EQ(first.TalkingVolume, static_cast<uint8_t>(static_cast<int>(0.5f * 255.0f)));
    EXPECT_EQ(second.TalkingVolume, 255) << "a loud frame is normalised";
    // The link's own level follows the last frame: 255 after the loud one and 0 after silence.
    EXPECT_EQ(f.link.Live().own_level, 255);
    f.Frame(false);
    EXPECT_EQ(f.link.Live().own_level, 0);
    // A silent frame sends nothing unless a no-audio run is counting down.
    EXPECT_EQ(f.out.sent.size(), 2u) << "silence sends nothing while no run is armed";
    f.sender.SetSilenceSuppression(false);
    f.Frame(false);
    EXPECT_EQ(f.out.sent.size(), 3u) << "without suppression every frame is voice";
}

TEST(VoiceSenderPart, MutingFadesThenAnnouncesTheEmptySetThreeTimes) {
    SenderFixture f;
    // The new target set is only stored; the frame that follows still goes out with the old set
    // {0}.
    f.sender.SetTalkTargets({});
    f.Frame(true);
    EXPECT_EQ(f.sender.ActiveTargets(), TalkTargets{0}) << "the game's set waits for the tick";
    // Applying an empty set makes it active at once, but it is announced only by the no-audio run
    // that starts here.
    f.sender.ApplyTalkTargetChange();
    EXPECT_TRUE(f.sender.ActiveTargets().empty());
    EXPECT_EQ(f.sender.AnnouncedTargets(), TalkTargets{0}) << "an empty set is announced by silence";
    EXPECT_EQ(f.sender.NoAudioCountdown(), VoiceSender::kNoAudioRun);
    f.out.sent.clear();
    // The frame before this loop used sequence 0; the nine fading frames use 1 to 9, the tenth
    // takes 10 and sends the first no-audio packet carrying 11, and the next two carry 12 and 13.
    // Frames thirteen and fourteen send nothing.
    for (int i = 0; i < 14; ++i) f.Frame(true);
    // Nine fading frames go out as voice; the tenth completes the fade and counts as silence.
    ASSERT_EQ(f.out.OfType(Packet::Audio::kType).size(), 9u);
    const auto silent = f.out.OfType(Packet::NoAudio::kType);
    ASSERT_EQ(silent.size(), 3u);
    for (size_t i = 0; i < silent.size(); ++i) {
        Packet::NoAudio na(silent[i].bytes);
        EXPECT_TRUE(na.talking_set.empty());
        EXPECT_EQ(na.client_id, 1234u);
        EXPECT_EQ(na.seq_no, 11 + i) << "the number the next audio packet would carry";
    }
    EXPECT_TRUE(f.sender.AnnouncedTargets().empty());
    EXPECT_EQ(f.sender.NoAudioCountdown(), 0);

    // Unmuted, voice goes out at once with the new targets; peer to peer never sends a no-audio packet.
    f.sender.SetTalkTargets({4, 2});
    f.sender.ApplyTalkTargetChange();
    f.out.sent.clear();
    f.Frame(true);
    ASSERT_EQ(f.out.sent.size(), 1u);
    // Targets given as {4, 2} go out sorted.
    EXPECT_EQ(Packet::Audio(f.out.sent[0].bytes).talking_set, (std::vector<uint8_t>{2, 4}));
    f.sender.SetPeerToPeer(true);
    // A no-audio run is restarted, yet the silent frame in peer-to-peer mode still sends nothing.
    f.sender.RestartNoAudioRun();
    f.Frame(false);
    EXPECT_EQ(f.out.sent.size(), 1u);
}

TEST(VoiceSenderPart, TalkingFlagsChooseThePacketTypes) {
    SenderFixture f;
    std::vector<uint64_t> ids;
    std::vector<uint8_t> levels;
    // Asking for the flags arms the flags request that TakeFlagsRequest reports.
    f.talkers.Flags(ids, levels);
    ASSERT_TRUE(f.talkers.TakeFlagsRequest());
    f.Frame(true);
    // Restarts the no-audio run so that the silent frame sends a no-audio packet, here with the
    // flags type.
    f.sender.RestartNoAudioRun();
    f.Frame(false);
    ASSERT_EQ(f.out.sent.size(), 2u);
    EXPECT_EQ(f.out.sent[0].type, Packet::Audio::kTypeWithFlags);
    EXPECT_EQ(f.out.sent[1].type, Packet::NoAudio::kTypeWithFlags);
}

TEST(VoiceSenderPart, CodecsAndVoiceFonts) {
    SenderFixture f;
    // An id with no usable rate is refused, logged once, and the current codec id 21 is kept.
    EXPECT_EQ(f.sender.SetCodec(99), ENGINE_NO_CODEC_RATE);
    EXPECT_EQ(f.sender.CodecId(), 21);
    EXPECT_EQ(f.log.Count("Unable to find suitable rate for selected codec"), 1u);
    f.Frame(true);
    // The capture codec is created by the first frame, not by SetCodec.
    ASSERT_NE(f.sender.CaptureCodec(), nullptr);
    EXPECT_EQ(f.sender.CaptureCodec()->GetId(), 21);
    ASSERT_EQ(f.sender.SetCodec(20), ENGINE_OK);
    f.Frame(true);
    // A changed codec id replaces the capture codec at the next frame, and the payload carries the
    // new id.
    EXPECT_EQ(f.sender.CaptureCodec()->GetId(), 20) << "replaced at the next frame";
    EXPECT_EQ(Packet::Audio(f.out.sent.back().bytes).payload.codec_id, 20);

    // An id the codec manager cannot make stops the frame before it takes a number.
    f.sender.UseCodecId(99);
    EXPECT_EQ(f.sender.EnsureCodec(false)->GetId(), 20) << "any codec will do for a microphone test";
    auto samples = std::make_unique<float[]>(960);
    CaptureFrame frame{1, std::move(samples), 960, 1, 0, 0.0f};
    bool voice = false;
    const uint16_t seq = f.sender.Sequence();
    EXPECT_FALSE(f.sender.Prepare(frame, voice));
    EXPECT_EQ(f.log.Count("Failed to create Codec 99"), 1u);
    // The failed frame logs once and leaves the sequence untouched, so no number is spent on it.
    EXPECT_EQ(f.sender.Sequence(), seq);

    // The server hears of a voice font first; a preset beyond the table is then refused.
    f.out.sent.clear();
    // Preset 4 is refused, yet its notice still goes to the server, so three calls give three
    // ClientInfo notices.
    EXPECT_FALSE(f.sender.SetVoiceFont(4));
    EXPECT_TRUE(f.sender.SetVoiceFont(2));
    EXPECT_TRUE(f.sender.SetCustomVoiceFont(1.2f, 0.9f));
    const auto notices = f.out.OfType(Packet::ClientInfo::kType);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].to, f.server);
    EXPECT_EQ(Packet::ClientInfo(notices[0].bytes).voice_font, 4u);
    EXPECT_EQ(Packet::ClientInfo(notices[0].bytes).player_id, 1234u);
    EXPECT_EQ(Packet::ClientInfo(notices[2].bytes).voice_font, Packet::ClientInfo::kCustomVoiceFont);
}

}  // namespace
