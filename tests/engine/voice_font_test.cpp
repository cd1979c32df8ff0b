/*
 * Runs the engine's voice font path end to end. FontRig starts an engine with player id 77, one
 * input and always-send, and throws away the start-up traffic. One test checks that each
 * SetVoiceFont or SetCustomVoiceFont call sends one ClientInfo carrying the chosen preset, even
 * when the call returns false. The other tests compare the level byte in sent audio headers with
 * the same frames run through a separate VoiceFontProcessor, or left unprocessed when the preset
 * is zero.
 */
#include "tests/engine/engine_rig.h"

#include "codec/voice_font_processor.h"
#include "protocol/client_info.h"
#include "protocol/nat_reply.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct FontRig : EngineRig {
    FontRig() {
        engine->SetID(77, 0);
        engine->Lanes().AddInput(1, nullptr);
        engine->SetAlwaysSend(true);
        EXPECT_EQ(engine->Start(), ENGINE_OK);
        Tick();
        // Discards the packets sent at start so each test sees only its own traffic.
        peer.Take();
    }
};

TEST(VoiceFont, EveryChangeIsAnnouncedToTheServer) {
    FontRig rig;
    struct Case {
        int preset;  // -1: custom factors
        bool result;
        uint32_t announced;
    };
    // Preset 4 is refused yet still announced as 4; custom factors are announced as 0xFFFFFFFF.
    const Case cases[] = {{2, true, 2}, {4, false, 4}, {0, true, 0}, {-1, true, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        const bool r = c.preset < 0 ? rig.engine->SetCustomVoiceFont(1.2f, 0.9f)
                                    : rig.engine->SetVoiceFont(static_cast<uint32_t>(c.preset));
        EXPECT_EQ(r, c.result) << c.preset;
        auto got = rig.peer.TakeTypes({Packet::ClientInfo::kType});
        ASSERT_EQ(got.size(), 1u) << c.preset;
        Packet::ClientInfo info(got[0]);
        EXPECT_EQ(info.player_id, 77u);
        EXPECT_EQ(info.voice_font, c.announced);
    }
}

// The level byte the engine sends for a frame: the peak, capped at 1.0, times 255.
uint8_t LevelOf(const float* samples) {
    // Scans the 960 samples of one frame; a 0.5 peak gives 127.5, truncated to 127, and any peak
    // above 1.0 gives 255.
    float m = 0.0f;
    for (int i = 0; i < 960; ++i) m = std::max(m, std::fabs(samples[i]));
    return static_cast<uint8_t>(static_cast<int32_t>(std::min(m, 1.0f) * 255.0f) & 0xFF);
}

TEST(VoiceFont, ShiftsVoicedFramesAndRestartsAfterSilence) {
    FontRig rig;
    ASSERT_TRUE(rig.engine->SetVoiceFont(2));
    VoiceFontProcessor reference;
    reference.SetPreset(2);
    // The same frames through a processor of our own: reset at the start and after the silent frame.
    const float peaks[] = {0.4f, 0.6f, 0.0f, 0.5f};
    const bool voiced[] = {true, true, false, true};
    // The reference starts fresh and restarts after the silent frame, as the engine's processor
    // must for the levels to match.
    bool reset = true;
    std::vector<uint8_t> expected;
    for (int k = 0; k < 4; ++k) {
        if (!voiced[k]) {
            reset = true;
            // The silent frame adds no expected level, and the engine sends no audio packet for
            // it, so both lists hold three entries.
            continue;
        }
        auto in = SineFrame(peaks[k], 180.0f);
        std::vector<float> out(960);
        reference.Process(in.get(), out.data(), 960, reset);
        reset = false;
        expected.push_back(LevelOf(out.data()));
    }
    std::vector<uint8_t> sent;
    for (int k = 0; k < 4; ++k) {
        // The voice flag decides whether the engine treats the frame as voiced; the last argument
        // repeats the frame's peak.
        rig.engine->QueueCapturedAudio(1, SineFrame(peaks[k], 180.0f), voiced[k] ? 1 : 0, 0, peaks[k]);
        rig.Tick();
        for (auto& d : rig.peer.TakeTypes({0x00})) sent.push_back(ReadAudioHeader(d)->volume);
    }
    EXPECT_EQ(sent, expected);
    // The shifted frames differ from what the microphone gave.
    EXPECT_NE(expected[0], static_cast<uint8_t>(static_cast<int32_t>(0.4f * 255.0f)));
}

TEST(VoiceFont, PresetZeroLeavesTheVoiceAlone) {
    FontRig rig;
    rig.engine->SetVoiceFont(3);
    // Going back to preset 0 after another preset must leave later frames unshifted, so the level
    // equals that of the raw sine.
    rig.engine->SetVoiceFont(0);
    rig.engine->QueueCapturedAudio(1, SineFrame(0.5f), 1, 0, 0.5f);
    rig.Tick();
    auto got = rig.peer.TakeTypes({0x00});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ReadAudioHeader(got[0])->volume, LevelOf(SineFrame(0.5f).get()));
}

}  // namespace
