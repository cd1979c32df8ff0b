/*
 * Tests a capture device that reads a looping capture ring on a virtual sound card block by block
 * and hands each block to a recording lane as 320 samples. Each CaptureFixture installs the
 * virtual card as the sound system for its own lifetime and clones a device from a template. Tests
 * script the card's capture and read cursors, or feed it samples and step a clock, and then call
 * Init, StartRec and RecTick in that order. Card calls can be made to fail one at a time.
 */
#include "audio/card/dx_input_device.h"
#include "audio/card/microphone_volume.h"
#include "foundation/memory_file.h"
#include "platform/capture_mixer.h"
#include "platform/virtual_sound_card.h"
#include "tests/audio/device_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using platform::VirtualSoundCard;

// Byte length of one block, the step in which the read offset moves. T is a ring of 20 blocks,
// 38400 bytes, so the offset wraps from block 19 back to 0.
constexpr uint32_t B = 1920;
constexpr uint32_t T = 20 * B;

// Members initialise in declaration order. The card exists before it is installed, previous keeps
// the replaced system for the destructor, and soundId exists before templ, which device clones.
// The tests only clone the template and never initialise it.
struct CaptureFixture {
    zeltest::SteppedClock clock;
    VirtualSoundCard card;
    platform::SoundSystem* previous = platform::SetSoundSystem(&card);
    platform::SoundDeviceId soundId = card.AddCaptureDevice("USB Mic");
    DXInputDevice templ{"USB Mic", soundId, 2};
    // The custom deleter releases each clone through Destroy.
    std::unique_ptr<InputDevice, void (*)(InputDevice*)> device{templ.Clone(), [](InputDevice* d) { d->Destroy(); }};
    zeltest::RecordingLane lane;

    ~CaptureFixture() { platform::SetSoundSystem(previous); }
    DXInputDevice& Dx() { return *static_cast<DXInputDevice*>(device.get()); }
    std::string Logged(int32_t level) { return zeltest::LoggedText(*lane.logger, level); }
    // Moves the read offset block by block with scripted cursors.
    void TakeBlocks(uint32_t blocks) {
        // Each pass aims at the next block boundary after the offset. Capture sits half a block
        // past it and the read cursor sits exactly on it, which ends the current block. A boundary
        // of 0 puts the read cursor on T - 1 instead.
        for (uint32_t i = 0; i < blocks; ++i) {
            const uint32_t read = (Dx().ReadOffset() + B) % T;
            card.ScriptPositions((read + B / 2) % T, read == 0 ? T - 1 : read);
            ASSERT_EQ(device->RecTick(), 0);
        }
    }
};

// A block is taken only once the read cursor has reached its end, counting the wrap. From offset
// B, read 2B - 2 leaves the block and read 2B takes it. From 18B with both cursors wrapped, blocks
// 18 and 19 are both finished, yet one tick moves the offset only to 19B.
TEST(DXInputDevice, CursorCasesTakeAtMostOneFinishedBlock) {
    struct Case {
        const char* what;
        uint32_t startBlock;
        uint32_t capture, read;
        bool taken;
        uint32_t offsetAfter;
    } cases[] = {
        {"finished block", 1, 3 * B, 2 * B, true, 2 * B},
        {"block still recording", 1, 2 * B, 2 * B - 2, false, B},
        {"last block after the read position wrapped", 19, B, B / 2, true, 0},
        {"capture wrapped, read not yet", 18, B / 2, 19 * B + 10, true, 19 * B},
        {"both wrapped behind the offset", 18, B / 2, B / 4, true, 19 * B},
        {"capture wrapped before the offset's block ended", 18, B / 2, 18 * B + 100, false, 18 * B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureFixture f;
        ASSERT_EQ(f.device->Init(&f.lane, 0), 0);
        ASSERT_EQ(f.device->StartRec(), 0);
        f.TakeBlocks(c.startBlock);
        ASSERT_EQ(f.Dx().ReadOffset(), c.startBlock * B);
        // Counting starts here so the blocks taken while reaching startBlock are left out.
        const size_t before = f.lane.deliveries.size();
        f.card.ScriptPositions(c.capture, c.read);
        ASSERT_EQ(f.device->RecTick(), 0);
        EXPECT_EQ(f.lane.deliveries.size() - before, c.taken ? 1u : 0u);
        EXPECT_EQ(f.Dx().ReadOffset(), c.offsetAfter);
        // This holds for every delivery, including those made inside TakeBlocks.
        for (uint32_t count : f.lane.deliveries) ASSERT_EQ(count, 320u);
    }
}

// Subdevice 1 is refused before any buffer exists. Open and buffer failures each map to their own
// result and critical log line. After a buffer failure, StartRec logs that no buffer exists.
TEST(DXInputDevice, InitAndStartFailuresAnswerTheirResults) {
    {
        CaptureFixture f;
        EXPECT_EQ(f.device->Init(&f.lane, 1), kDeviceUnknownSubDevice);
        EXPECT_TRUE(f.card.Buffers(f.soundId).empty());
        EXPECT_EQ(f.device->StartRec(), kDeviceCaptureStartFailed);
    }
    {
        CaptureFixture f;
        f.card.SetFailure(VirtualSoundCard::kOpenCapture, platform::kSoundNoDevice);
        EXPECT_EQ(f.device->Init(&f.lane, 0), kDeviceCreateFailed);
        EXPECT_NE(f.Logged(CRITICAL).find("Could not create DirectSound capture device - 88780078"), std::string::npos);
    }
    {
        CaptureFixture f;
        f.card.SetFailure(VirtualSoundCard::kCreateCaptureBuffer, platform::kSoundOutOfMemory);
        EXPECT_EQ(f.device->Init(&f.lane, 0), kDeviceCaptureBufferFailed);
        EXPECT_NE(f.Logged(CRITICAL).find("Failed to create capture buffer - 8007000E"), std::string::npos);
        EXPECT_NE(f.Logged(CRITICAL).find("Failed to create capture buffers"), std::string::npos);
        EXPECT_EQ(f.device->StartRec(), kDeviceCaptureStartFailed);
        EXPECT_NE(f.Logged(ERROR).find("Calling StartRec without capturebuffer"), std::string::npos);
    }
    {
        CaptureFixture f;
        ASSERT_EQ(f.device->Init(&f.lane, 0), 0);
        // The failure is injected after a successful Init, so only the start call fails.
        f.card.SetFailure(VirtualSoundCard::kStart, platform::kSoundFailed);
        EXPECT_EQ(f.device->StartRec(), kDeviceCaptureStartFailed);
        EXPECT_NE(f.Logged(ERROR).find("Error starting capture - 80004005"), std::string::npos);
    }
}

// After one block, cursors 3B and 2B would let the tick take block 1. Each case makes one call
// fail, or, with kCallCount injecting nothing, has Lock lend 1918 bytes, two short of a block. A
// failed position query or unlock keeps the offset at B.
TEST(DXInputDevice, TickFailuresDeliverNothing) {
    struct Case {
        VirtualSoundCard::Call call;
        bool shortLock;
        int32_t result;
        const char* message;
        uint32_t offsetAfter;
    } cases[] = {
        {VirtualSoundCard::kGetCurrentPosition, false, kDevicePositionFailed, "Failed to GetCurrentPosition on rec buffer - 80004005", B},
        {VirtualSoundCard::kLock, false, kDeviceCaptureLockFailed, "Failed to lock rec buffer - 80004005", 0},
        {VirtualSoundCard::kCallCount, true, kDeviceCaptureLockFailed, "Failed to lock rec buffer properly (wrong size) - 1918 + 0", 0},
        {VirtualSoundCard::kUnlock, false, kDeviceCaptureLockFailed, "Failed to unlock rec buffer - 80004005", B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CaptureFixture f;
        ASSERT_EQ(f.device->Init(&f.lane, 0), 0);
        ASSERT_EQ(f.device->StartRec(), 0);
        f.TakeBlocks(1);
        const size_t before = f.lane.deliveries.size();
        f.card.ScriptPositions(3 * B, 2 * B);
        if (c.shortLock) f.card.SetShortLock(true);
        if (c.call != VirtualSoundCard::kCallCount) f.card.SetFailure(c.call, platform::kSoundFailed);
        EXPECT_EQ(f.device->RecTick(), c.result);
        EXPECT_EQ(f.lane.deliveries.size(), before);
        EXPECT_NE(f.Logged(ERROR).find(c.message), std::string::npos) << f.Logged(ERROR);
        EXPECT_EQ(f.Dx().ReadOffset(), c.offsetAfter);  // a failed lock restarts capture from the start
    }
}

TEST(DXInputDevice, ToneAt48kComesOutAt16kWithItsAmplitude) {
    CaptureFixture f;
    std::vector<int16_t> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(16384.0 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0)));
    f.card.FeedCapture(f.soundId, tone);
    ASSERT_EQ(f.device->Init(&f.lane, 0), 0);
    ASSERT_EQ(f.device->StartRec(), 0);
    for (int tick = 0; tick < 90; ++tick) {
        f.clock.clock.AdvanceMs(10);
        ASSERT_EQ(f.device->RecTick(), 0);
    }
    ASSERT_GE(f.lane.deliveries.size(), 40u);
    // Past the filter's start-up, the output is the tone at 16 kHz: 0.5 peak times the pass-band gain.
    const std::vector<float>& out = f.lane.samplesSeen;
    double power = 0;
    int crossings = 0;
    // The window holds 12480 samples, which is 780 periods of 16 samples.
    const size_t from = 320, to = 320 * 40;
    for (size_t i = from; i < to; ++i) {
        power += double(out[i]) * out[i];
        if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
    }
    // A sine's mean square is peak squared over two, so this recovers the peak, expected 0.496
    // within 0.01.
    const double amplitude = std::sqrt(2 * power / double(to - from));
    EXPECT_NEAR(amplitude, 0.5 * 0.992, 0.5 * 0.02);
    EXPECT_NEAR(double(crossings), double(to - from) / 8.0, 2.0);  // 1 kHz: two crossings every 16 samples
}

// An unplugged microphone's stream is dead for good, also once the microphone is back: only a clone opened anew
// captures again.
TEST(DXInputDevice, AnUnpluggedMicrophoneStaysGoneAndANewCloneCapturesOnceItIsBack) {
    CaptureFixture f;
    const std::vector<int16_t> loud(48000, 8000);
    f.card.FeedCapture(f.soundId, loud);
    ASSERT_EQ(f.device->Init(&f.lane, 0), 0);
    ASSERT_EQ(f.device->StartRec(), 0);
    // Counts the ticks whose RecTick returned an error. Each tick first steps the clock by 10 ms.
    const auto run = [&](InputDevice& device, int ticks) {
        int failed = 0;
        for (int tick = 0; tick < ticks; ++tick) {
            f.clock.clock.AdvanceMs(10);
            failed += device.RecTick() != 0;
        }
        return failed;
    };
    EXPECT_EQ(run(*f.device, 10), 0);
    EXPECT_FALSE(f.device->StreamGone());
    ASSERT_FALSE(f.lane.deliveries.empty());

    // After removal, all ten ticks fail on the position query and the stream is reported gone.
    f.card.RemoveDevice(f.soundId);
    const size_t delivered = f.lane.deliveries.size();
    EXPECT_EQ(run(*f.device, 10), 10);
    EXPECT_TRUE(f.device->StreamGone());
    EXPECT_NE(f.Logged(ERROR).find("Failed to GetCurrentPosition on rec buffer - 88780078"), std::string::npos);

    ASSERT_EQ(f.card.AddCaptureDevice("USB Mic"), f.soundId) << "back under the same identifier";
    f.card.FeedCapture(f.soundId, loud);
    EXPECT_EQ(run(*f.device, 10), 10);
    EXPECT_TRUE(f.device->StreamGone()) << "the old stream is not revived";
    EXPECT_EQ(f.device->StartRec(), kDeviceCaptureStartFailed);
    EXPECT_EQ(f.lane.deliveries.size(), delivered);

    // A fresh clone of the template, with its own lane, is opened from scratch.
    std::unique_ptr<InputDevice, void (*)(InputDevice*)> again{f.templ.Clone(), [](InputDevice* d) { d->Destroy(); }};
    zeltest::RecordingLane lane;
    ASSERT_EQ(again->Init(&lane, 0), 0);
    ASSERT_EQ(again->StartRec(), 0);
    EXPECT_EQ(run(*again, 10), 0);
    EXPECT_FALSE(again->StreamGone());
    ASSERT_FALSE(lane.samplesSeen.empty());
    // The fed value 8000 is about 0.244 of full scale, well above 0.1.
    EXPECT_GT(*std::max_element(lane.samplesSeen.begin(), lane.samplesSeen.end()), 0.1f) << "it captures what is fed";
}

// The mixer starts at (from + 0.5) / 100, so the whole-percent reading is from whether it rounds
// or truncates. A fraction of 0.5 lifts 30 to 50 and leaves 70, while 1.0 and 0.0 leave 10.
TEST(DXInputDevice, RaiseMinimumVolumeLiftsTheNamedMicrophone) {
    struct Case {
        float fraction;
        int32_t from, to;
    } cases[] = {{0.5f, 30, 50}, {0.5f, 70, 70}, {1.0f, 10, 10}, {0.0f, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        CaptureFixture f;
        platform::VirtualCaptureMixer mixer;
        platform::CaptureMixerSystem* previous = platform::SetCaptureMixerSystem(&mixer);
        mixer.AddDevice("USB Mic", (float(c.from) + 0.5f) / 100.0f);
        f.device->RaiseMinimumVolume(c.fraction);
        EXPECT_EQ(GetMicrophoneVolume("USB Mic"), c.to);
        // Restores the replaced mixer system before the local mixer goes out of scope.
        platform::SetCaptureMixerSystem(previous);
    }
}

TEST(DXInputDevice, StatusNamesTheBufferState) {
    CaptureFixture f;
    ASSERT_EQ(f.device->Init(&f.lane, 0), 0);
    ASSERT_EQ(f.device->StartRec(), 0);
    MemoryFile file;
    f.device->PrintStatus(file);
    const std::string status(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    // rfind from position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(status.rfind("Device 2: USB Mic  (type = CAPTURE) GUID dxid", 0), 0u);
    EXPECT_NE(status.find("status: 'capturing' 'looping'\r\n"), std::string::npos) << status;
    f.card.SetFailure(VirtualSoundCard::kGetStatus, platform::kSoundFailed);
    MemoryFile failed;
    f.device->PrintStatus(failed);
    const std::string text(reinterpret_cast<const char*>(failed.GetData()), failed.GetSize());
    // When the status query fails, the text carries the failing result in place of the flags.
    EXPECT_NE(text.find("GetStatus() failed: -2147467259"), std::string::npos) << text;
}

}  // namespace
