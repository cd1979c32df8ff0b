/*
 * Tests a playback device that writes frames into a 20-frame looping ring on a virtual sound card.
 * It keeps a queue counter, a next play position and a next write position, and feeds each placed
 * frame to an echo reference hub. PlaybackFixture installs the card and hub globally, registers
 * output 4 with reader 1, sets the jitter depth to 2 and clones the device. Tests call Init first,
 * then drive PlayTick and PlayOutput against scripted cursors or a stepped clock. They check
 * positions, ring bytes, hub availability and logs.
 */
#include "audio/card/dx_output_device.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/output_lane_link.h"
#include "audio/processing/resampler.h"
#include "dsp/convert.h"
#include "foundation/memory_file.h"
#include "platform/virtual_sound_card.h"
#include "tests/audio/device_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using platform::VirtualSoundCard;

struct PlaybackFixture {
    zeltest::SteppedClock clock;
    VirtualSoundCard card;
    platform::SoundSystem* previous = platform::SetSoundSystem(&card);
    EchoReferenceHub hub;
    zeltest::FakeEngine engine;
    OutputLaneLink lane{&engine, 4, 2};
    platform::SoundDeviceId soundId = card.AddPlaybackDevice("Speakers", 2);
    DXOutputDevice templ{"Speakers", soundId, 1, kDeviceTypeGenericOutput | kDeviceTypeStereoSpeakers, nullptr};
    std::unique_ptr<OutputDevice, void (*)(OutputDevice*)> device{templ.Clone(), [](OutputDevice* d) { d->Destroy(); }};

    PlaybackFixture() {
        SetEchoReferenceHub(&hub);
        hub.RegisterOutput(lane.outputId);
        hub.AddReader(1);
        engine.jitterDepth = 2;
    }
    ~PlaybackFixture() {
        // The device is destroyed first, while the hub and the card are still installed, and only
        // then are the globals restored.
        device.reset();
        SetEchoReferenceHub(nullptr);
        platform::SetSoundSystem(previous);
    }
    DXOutputDevice& Dx() { return *static_cast<DXOutputDevice*>(device.get()); }
    // 2880 samples per channel at 2 bytes each, which is 11520 bytes for stereo.
    uint32_t F() { return Dx().FrameBytes(); }
    std::string Logged(int32_t level) { return zeltest::LoggedText(*engine.logger, level); }
    std::shared_ptr<platform::VirtualRing> Ring() { return card.Buffers(soundId).at(0); }
};

// Each channel c fills [c*960, c*960 + 960) with a 500 Hz sine at 16 kHz, peak 0.25, shifted by c
// radians. The phase runs on from index * 960, so consecutive indices join smoothly.
std::vector<float> ToneFrame(uint32_t channels, int index) {
    std::vector<float> frame(960 * channels);
    for (uint32_t c = 0; c < channels; ++c) {
        for (int i = 0; i < 960; ++i) {
            frame[c * 960 + i] = float(0.25 * std::sin(2 * M_PI * 500.0 * double(index * 960 + i) / 16000.0 + c));
        }
    }
    return frame;
}

// After Init the counter holds 2 frames, the jitter depth. nextPlayPos is frame 1 and nextWritePos
// is frame 3, which is play position plus counter.
TEST(DXOutputDevice, InitQueuesTheJitterDepthAndRefusesASecondInit) {
    PlaybackFixture f;
    EXPECT_FALSE(f.device->IsLive());
    EXPECT_EQ(f.device->Init(&f.lane, 1, 2), kDeviceUnknownSubDevice);
    ASSERT_EQ(f.device->Init(&f.lane, 0, 2), 0);
    EXPECT_EQ(f.F(), 2880u * 2 * 2);
    EXPECT_EQ(f.Dx().Counter(), 2 * f.F());
    EXPECT_EQ(f.Dx().NextPlayPos(), f.F());
    EXPECT_EQ(f.Dx().NextWritePos(), 3 * f.F());
    EXPECT_EQ(f.Ring()->Size(), 20 * f.F());
    EXPECT_EQ(f.device->Init(&f.lane, 0, 2), kDeviceInitTwice);
    EXPECT_EQ(f.device->GetSampleRate(), 48000u);
}

// StartPlay answers true after a failed Init and false once the retried Init succeeds. Clearing
// the failure with result 0 lets the same device initialise.
TEST(DXOutputDevice, FailedInitLeavesTheDeviceNotLiveSoARetryWorks) {
    struct Case {
        VirtualSoundCard::Call call;
        const char* message;
    } cases[] = {
        {VirtualSoundCard::kOpenPlayback, "Could not create DirectSound playback device - 80004005"},
        {VirtualSoundCard::kSetCooperativeLevel, "Failed to set Cooperative level to DSSCL_PRIORITY - 80004005"},
        {VirtualSoundCard::kCreateSoundBuffer, "Failed to Create output buffers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        PlaybackFixture f;
        f.card.SetFailure(c.call, platform::kSoundFailed);
        EXPECT_EQ(f.device->Init(&f.lane, 0, 2), kDeviceCreateFailed);
        EXPECT_NE(f.Logged(CRITICAL).find(c.message), std::string::npos);
        EXPECT_FALSE(f.device->IsLive());
        EXPECT_TRUE(f.device->StartPlay());
        f.card.SetFailure(c.call, 0);
        EXPECT_EQ(f.device->Init(&f.lane, 0, 2), 0);
        EXPECT_FALSE(f.device->StartPlay());
    }
}

TEST(DXOutputDevice, PlayTickFollowsThePlayCursor) {
    PlaybackFixture f;
    ASSERT_EQ(f.device->Init(&f.lane, 0, 2), 0);
    const uint32_t F = f.F();
    // Mark frame 17 so that its silencing shows.
    f.Ring()->WriteBytes(17 * F, std::vector<uint8_t>(F, 0x55));

    // Play cursor 100 lies in frame 0, before nextPlayPos, so the tick changes nothing and only
    // logs.
    f.card.ScriptPositions(0 + 100, 100 + 2000);  // frame 0, nextPlayPos F: in good position
    EXPECT_EQ(f.device->PlayTick(), 0);
    EXPECT_NE(f.Logged(DEBUG).find("Not play sample 2"), std::string::npos);
    EXPECT_EQ(f.Dx().NextPlayPos(), F);
    EXPECT_EQ(f.Dx().Counter(), 2 * F);

    // Retiring frame 1 moves nextPlayPos to frame 2, drops the counter by one frame and zeroes the
    // marked frame 17.
    f.card.ScriptPositions(F + 100, F + 2100);  // entered frame 1: retire it
    EXPECT_EQ(f.device->PlayTick(), 0);
    EXPECT_EQ(f.Dx().NextPlayPos(), 2 * F);
    EXPECT_EQ(f.Dx().Counter(), F);
    const auto bytes = f.Ring()->Bytes();
    EXPECT_TRUE(std::all_of(bytes.begin() + 17 * F, bytes.begin() + 18 * F, [](uint8_t b) { return b == 0; }));

    // The emptied message gives positions in frames. Realignment takes nextPlayPos from the
    // cursor's frame and queues 3 frames.
    f.card.ScriptPositions(19 * F + 100, 19 * F + 2100);  // neither case: emptied, realigned
    EXPECT_EQ(f.device->PlayTick(), 0);
    EXPECT_NE(f.Logged(DEBUG).find("Buffer emptied - playc 19 nextplaypos 2 counter 1"), std::string::npos);
    EXPECT_EQ(f.Dx().NextPlayPos(), 19 * F);
    EXPECT_EQ(f.Dx().Counter(), 3 * F);
}

TEST(DXOutputDevice, PlayTickAtTheRingsEndAndOverfullQueue) {
    PlaybackFixture f;
    ASSERT_EQ(f.device->Init(&f.lane, 0, 2), 0);
    const uint32_t F = f.F();
    // Walk nextPlayPos round to frame 0: a rendered frame and a retired frame at every step.
    for (uint32_t k = 1; k < 20; ++k) {
        // Each tick retires frame k and each placement adds one frame back, so the counter stays
        // at 2 frames.
        f.card.ScriptPositions(k * F, k * F + 100);
        ASSERT_EQ(f.device->PlayTick(), 0);
        ASSERT_EQ(f.Dx().NextPlayPos(), ((k + 1) % 20) * F) << k;
        f.card.ScriptPositions(k * F + 10, k * F + 110);
        ASSERT_TRUE(f.device->PlayOutput(ToneFrame(2, int(k)).data(), 1920)) << k;
    }
    ASSERT_EQ(f.Dx().NextPlayPos(), 0u);
    // With nextPlayPos at 0, a cursor in frame 19 counts as behind it across the wrap, so nothing
    // is retired.
    f.card.ScriptPositions(19 * F + 500, 19 * F + 600);
    const uint32_t counter = f.Dx().Counter();
    EXPECT_EQ(f.device->PlayTick(), 0);
    EXPECT_NE(f.Logged(DEBUG).find("Not play sample 1"), std::string::npos);
    EXPECT_EQ(f.Dx().Counter(), counter);

    // A queue above 14 frames with the cursor in good position is realigned.
    PlaybackFixture g;
    // Init queues 2 frames and 13 placements add 13, giving 15. Above 14, the tick cuts the queue
    // back to 3 frames.
    ASSERT_EQ(g.device->Init(&g.lane, 0, 2), 0);
    for (int i = 0; i < 13; ++i) {
        g.card.ScriptPositions(100, 200);
        ASSERT_TRUE(g.device->PlayOutput(ToneFrame(2, i).data(), 1920)) << i;
    }
    ASSERT_EQ(g.Dx().Counter(), 15 * g.F());
    g.card.ScriptPositions(100, 200);
    EXPECT_EQ(g.device->PlayTick(), 0);
    EXPECT_NE(g.Logged(DEBUG).find("Counter over max_counter"), std::string::npos);
    EXPECT_EQ(g.Dx().Counter(), 3 * g.F());
}

TEST(DXOutputDevice, ResetRealignsAroundThePlayCursorAndTellsTheHub) {
    PlaybackFixture f;
    ASSERT_EQ(f.device->Init(&f.lane, 0, 2), 0);
    const uint32_t F = f.F();
    // The play cursor's frame 5 becomes nextPlayPos and 3 frames are queued, so the next write is
    // frame 8. Latency is the distance from the cursor to frame 8 at 960 samples a frame: (34560 -
    // 1000) / 11520 * 960 truncates to 2796. The hub reader then holds 2476.
    f.card.ScriptPositions(5 * F + 1000, 6 * F + 10);
    const int32_t latency = f.device->reset_buffers();
    EXPECT_EQ(f.Dx().NextPlayPos(), 5 * F);
    EXPECT_EQ(f.Dx().Counter(), 3 * F);
    EXPECT_EQ(f.Dx().NextWritePos(), 8 * F);
    EXPECT_EQ(latency, int32_t(std::trunc((3.0 * F - 1000) / F * 960)));
    EXPECT_EQ(f.engine.zeroedOutputs, std::vector<uint32_t>{4});
    EchoReferenceHub::ReaderPosition position;
    ASSERT_TRUE(f.hub.GetReaderPosition(4, 1, &position));
    EXPECT_EQ(position.available, uint32_t(latency - 320));

    // A write cursor close behind the ring's end counts past it.
    f.card.ScriptPositions(19 * F + 10, 2 * F - 10);
    f.device->reset_buffers();
    // That is 22 frames modulo 20, frame 2.
    EXPECT_EQ(f.Dx().NextWritePos(), (19 * F + 3 * F) % (20 * F));
    // With the play cursor in frame 19, write position 2 is logged as a warning yet the frame is
    // still accepted.
    f.card.ScriptPositions(19 * F + 10, 7 * F);
    ASSERT_TRUE(f.device->PlayOutput(ToneFrame(2, 0).data(), 1920));
    EXPECT_NE(f.Logged(WARNING).find("Bad writepos - creative XFi USB error - ignored: writepos: 2.00\tplayc: 19.00\t"),
              std::string::npos)
        << f.Logged(WARNING);
}

// One rendered frame placed against each failure of the card and each cursor position that forces a
// realignment. With the jitter depth 2 the frame is due at frame 3; every play cursor below lies 10 bytes
// into a frame, so every realignment queues 3 frames and tells the hub the same latency.
TEST(DXOutputDevice, PlacingAFrameAgainstCardFailuresAndStrayCursors) {
    constexpr uint32_t F = 2880 * 2 * 2;
    // writec 3.04 is 3F + 500 bytes, since 500 / 11520 is 0.04 of a frame.
    const std::string badPos =
        "Write would be in bad pos. (probably just empty which is ok): writepos: 3.00\tplayc: 2.00\twritec: 3.04\t"
        "counter: 2.00";
    // The numbers are nextWritePos 34560 and play cursor 57610, with 34560 + 230400 - 57610 =
    // 207350 checked against the 2-frame queue, 23040.
    char reorder[160];
    std::snprintf(reorder, sizeof reorder, "Resetting buffers because nextwrite (%u) < = (%u) && %u + 20 * %u - %u > %u",
                  3 * F, 5 * F + 10, 3 * F, F, 5 * F + 10, 2 * F);
    struct Case {
        const char* name;
        std::function<void(PlaybackFixture&)> arrange;
        uint32_t play, write;
        int32_t level;
        std::string logged;
        bool placed;          // what PlayOutput answers: the frame counts as played
        int writtenAt;        // frame whose bytes now hold it, -1: the ring stays silent
        bool realigned;
        bool hubFed;
        uint32_t counter, nextWrite;  // in frames, afterwards
    } cases[] = {
        {"in place", [](PlaybackFixture&) {}, 10, 200, DEBUG, "writepos: 3.00", true, 3, false, true, 3, 4},
        {"lock fails", [](PlaybackFixture& f) { f.card.SetFailure(VirtualSoundCard::kLock, platform::kSoundFailed); },
         10, 200, ERROR, "Failed to lock play buffer - 80004005", false, -1, true, false, 3, 3},
        {"lock lends too little", [](PlaybackFixture& f) { f.card.SetShortLock(true); }, 10, 200, ERROR,
         "Failed to lock play buffer properly (wrong size) - 11518 + 0 != 11520", false, -1, true, false, 3, 3},
        {"unlock fails", [](PlaybackFixture& f) { f.card.SetFailure(VirtualSoundCard::kUnlock, platform::kSoundFailed); },
         10, 200, ERROR, "Failed to unlock play buffer - 80004005", true, 3, false, false, 3, 4},
        {"write position between the cursors", [](PlaybackFixture&) {}, 2 * F + 10, 3 * F + 500, WARNING, badPos, false,
         -1, true, false, 3, 5},
        {"play cursor past the write position", [](PlaybackFixture&) {}, 5 * F + 10, 5 * F + 600, DEBUG, reorder, true,
         8, true, true, 4, 9},
    };
    // Failed or short locks and a write position between the cursors drop the frame and realign
    // from the play cursor's frame. A failed unlock keeps the frame in frame 3 but does not feed
    // the hub. A play cursor in frame 5 realigns first, to write frame 8, and then places the
    // frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackFixture f;
        ASSERT_EQ(f.device->Init(&f.lane, 0, 2), 0);
        ASSERT_EQ(f.F(), F);
        EchoReferenceHub::ReaderPosition before, after;
        ASSERT_TRUE(f.hub.GetReaderPosition(4, 1, &before));
        c.arrange(f);
        f.card.ScriptPositions(c.play, c.write);
        EXPECT_EQ(f.device->PlayOutput(ToneFrame(2, 0).data(), 1920), c.placed);
        EXPECT_NE(f.Logged(c.level).find(c.logged), std::string::npos) << f.Logged(c.level);
        EXPECT_EQ(f.Dx().Counter(), c.counter * F);
        EXPECT_EQ(f.Dx().NextWritePos(), c.nextWrite * F);
        const auto bytes = f.Ring()->Bytes();
        for (uint32_t frame = 0; frame < 20; ++frame) {
            const bool silent = std::all_of(bytes.begin() + frame * F, bytes.begin() + (frame + 1) * F,
                                            [](uint8_t b) { return b == 0; });
            EXPECT_EQ(silent, int(frame) != c.writtenAt) << "frame " << frame;
        }
        EXPECT_EQ(f.engine.zeroedOutputs, c.realigned ? std::vector<uint32_t>{4} : std::vector<uint32_t>{});
        // A realignment restarts the hub's ring at the new latency; a frame that reached the card adds 960.
        const uint32_t latency = uint32_t(std::trunc((3.0 * F - 10) / F * 960));
        ASSERT_TRUE(f.hub.GetReaderPosition(4, 1, &after));
        EXPECT_EQ(after.available, (c.realigned ? latency - 320 : before.available) + (c.hubFed ? 960 : 0));
    }
}

TEST(DXOutputDevice, FramesPlayedComeOutUpsampledAndContinuousAndReachTheHub) {
    PlaybackFixture f;
    f.lane.channels = 1;
    ASSERT_EQ(f.device->Init(&f.lane, 0, 1), 0);
    ASSERT_FALSE(f.device->StartPlay());
    const uint32_t F = f.F();
    std::vector<float> input;
    // Each pass places one frame and then runs six 10 ms ticks, 60 ms, the length of 2880 samples
    // at 48 kHz.
    for (int frame = 0; frame < 10; ++frame) {
        const auto samples = ToneFrame(1, frame);
        input.insert(input.end(), samples.begin(), samples.end());
        EchoReferenceHub::ReaderPosition before, after;
        f.hub.GetReaderPosition(4, 1, &before);
        const uint32_t writeAt = f.Dx().NextWritePos();
        const uint32_t cursor = f.Ring()->Cursor();
        ASSERT_TRUE(f.device->PlayOutput(samples.data(), 960)) << frame;
        // The hub has the frame at once, while the card plays it about the jitter depth (2 frames) later.
        f.hub.GetReaderPosition(4, 1, &after);
        // The hub is capped at 19200, twenty frames of 960.
        EXPECT_EQ(after.available, std::min<uint32_t>(before.available + 960, 19200));
        // The distance taken modulo the ring stays below 20 frames across a wrap. The frame must
        // land 1 to 3 frames ahead of the card's cursor.
        const uint32_t ahead = (writeAt + 20 * F - cursor) % (20 * F);
        EXPECT_GE(ahead, 1 * F) << frame;
        EXPECT_LE(ahead, 3 * F) << frame;
        EXPECT_EQ(writeAt % F, 0u);
        for (int tick = 0; tick < 6; ++tick) {
            f.clock.clock.AdvanceMs(10);
            ASSERT_EQ(f.device->PlayTick(), 0);
        }
    }
    // Another 600 ms of ticks lets the card play what is still queued.
    for (int tick = 0; tick < 60; ++tick) {
        f.clock.clock.AdvanceMs(10);
        f.device->PlayTick();
    }
    // What the card played holds the whole input, upsampled by an independent resampler, in one piece.
    Resampler reference;
    // std::search needs the whole reference run back to back, so a match shows that no frame was
    // dropped, repeated or broken at a join.
    ASSERT_TRUE(reference.Init(3, 1));
    std::vector<float> up(input.size() * 3);
    ASSERT_TRUE(reference.Process(input.data(), up.data(), int32_t(input.size())));
    std::vector<int16_t> expected(up.size());
    dspConvertF32ToS16(up.data(), expected.data(), int(up.size()), 1, -15);
    const std::vector<uint8_t> playedBytes = f.Ring()->TakePlayed();
    std::vector<int16_t> played(playedBytes.size() / 2);
    std::memcpy(played.data(), playedBytes.data(), played.size() * 2);
    auto at = std::search(played.begin(), played.end(), expected.begin(), expected.end());
    ASSERT_NE(at, played.end()) << "the upsampled frames are not in the played stream back to back";
    // Silence before it: the jitter depth queued at start.
    const size_t lead = size_t(at - played.begin());
    // Two frames of 2880 samples, within one frame either way.
    EXPECT_NEAR(double(lead), 2.0 * 2880, 2880.0);
    EXPECT_EQ(f.Logged(WARNING), "");
}

// StartPlay answers false on success. StopPlay returns nextPlayPos to frame 1, as after Init, and
// halts the ring.
TEST(DXOutputDevice, StatusNamesTheBufferState) {
    PlaybackFixture f;
    ASSERT_EQ(f.device->Init(&f.lane, 0, 2), 0);
    ASSERT_FALSE(f.device->StartPlay());
    MemoryFile file;
    f.device->PrintStatus(file);
    const std::string status(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    EXPECT_EQ(status.rfind("Device 1: Speakers  (type = GENERIC OUTPUT STEREOSPEAKERS), channels = 2, GUID dxod", 0), 0u)
        << status;
    EXPECT_NE(status.find("status: 'playing' 'looping' 'loc software'\r\n"), std::string::npos) << status;
    f.device->StopPlay();
    EXPECT_EQ(f.Dx().NextPlayPos(), f.F());
    EXPECT_FALSE(f.Ring()->IsRunning());
}

}  // namespace
