/*
 * Tests clip playback in the output-device base. PlayWav checks format and channel count, copies
 * the samples into a buffer from CreateWavBuffer and hands back an id. WavTick then advances each
 * playing clip until it posts completion. A finished buffer moves to a finished queue and is
 * reused, with its id, by a later clip of the same format. Completions reach the game's callback
 * only when the engine runs its deferred work. CountingClip finishes after playCount ticks, and
 * ClipDevice records how many buffers it made and the size last asked for.
 */
#include "audio/devices/output_device.h"
#include "audio/lanes/output_lane_link.h"
#include "foundation/memory_file.h"
#include "tests/audio/device_fakes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A clip that plays for a fixed number of ticks and posts its completion when it ends.
class CountingClip : public WavBuffer {
public:
    // Counts each buffer made through the caller's counter, so tests can tell reuse from a fresh
    // buffer.
    CountingClip(const WavFormat& format, OutputLaneLink* owner, int* made) : WavBuffer(format, owner) {
        *made += 1;
        bufferBytes_ = 100;
    }
    // A negative play count refuses to start, and a failed copy reports no memory; otherwise the
    // clip plays for playCount ticks. The remaining parameters are ignored.
    int32_t Play(const void* data, uint32_t size, uint32_t, int32_t playCount, float, WavCompletion callback,
                 void* userData) override {
        if (playCount < 0) return kDeviceClipStartFailed;
        if (!StoreClip(data, size)) return kDeviceNoMemory;
        callback_ = callback;
        userData_ = userData;
        ticksLeft_ = playCount;
        playing_ = 1;
        return kDeviceOk;
    }
    // A clip with playCount 2 posts its completion on the second WavTick; a clip that is not
    // playing never counts down.
    void Tick() override {
        if (playing_ && --ticksLeft_ <= 0) PostCompletion();
    }
    const std::vector<uint8_t>& Clip() const { return data_; }

private:
    int ticksLeft_ = 0;
};

class ClipDevice : public OutputDevice {
public:
    OutputDevice* Clone() override { return nullptr; }
    uint32_t GetSampleRate() override { return 16000; }
    bool StartPlay() override { return false; }
    void StopPlay() override {}
    bool PlayOutput(const float*, uint32_t) override { return true; }
    int32_t PlayTick() override { return 0; }
    int32_t reset_buffers() override { return 0; }
    WavBuffer* CreateWavBuffer(uint32_t bytes, const WavFormat& format, OutputLaneLink* owner) override {
        lastBytes = bytes;
        return new CountingClip(format, owner, &made);
    }
    // at() throws for an id not held in wavBuffers_, so a wrong id fails loudly instead of
    // inserting an empty slot.
    CountingClip* Playing(uint32_t id) { return static_cast<CountingClip*>(wavBuffers_.at(id).get()); }

    int made = 0;
    uint32_t lastBytes = 0;
};

struct DeviceClipFixture {
    zeltest::FakeEngine engine;
    OutputLaneLink lane{&engine, 5, 2};
    ClipDevice device;
    zeltest::ClipCompletions done;
    std::vector<int16_t> pcm = std::vector<int16_t>(64, 7);

    // The third argument sets the channel count, which GetChannels and the status line report as
    // 2.
    DeviceClipFixture() { device.Init(&lane, 0, 2); }
    // The 64 samples of value 7 are passed as 128 bytes.
    int32_t Play(uint32_t format, uint32_t rate, uint32_t channels, int32_t ticks, uint32_t* id) {
        return device.PlayWav(pcm.data(), uint32_t(pcm.size() * 2), format, rate, channels, ticks, 1.0f, id,
                              &zeltest::ClipCompletions::Record, &done);
    }
};

TEST(OutputDevice, FinishedClipBufferIsReusedWithItsIdAndCompletionComesOnce) {
    DeviceClipFixture f;
    uint32_t first = 0;
    ASSERT_EQ(f.Play(0, 16000, 1, 2, &first), 0);
    EXPECT_EQ(f.device.lastBytes, 2u * 1 * 16000 * 9);  // nine seconds of the clip's format
    f.device.WavTick();
    EXPECT_EQ(f.device.PlayingClipCount(), 1u);
    f.device.WavTick();
    EXPECT_EQ(f.device.PlayingClipCount(), 0u);
    EXPECT_EQ(f.device.FinishedClipCount(), 1u);
    EXPECT_TRUE(f.done.ids.empty());  // completion runs on the game's thread, through the engine
    f.engine.RunDeferred();
    EXPECT_EQ(f.done.ids, std::vector<uint32_t>{first});
    // A finished clip is no longer ticked, so a further WavTick posts no second completion.
    f.device.WavTick();
    f.engine.RunDeferred();
    EXPECT_EQ(f.done.ids.size(), 1u);

    uint32_t second = 0;
    ASSERT_EQ(f.Play(0, 16000, 1, 1, &second), 0);
    // Same format, rate and channel count: the finished buffer is taken back under its old id and
    // CreateWavBuffer is not called.
    EXPECT_EQ(second, first);
    EXPECT_EQ(f.device.made, 1);
    uint32_t other = 0;
    ASSERT_EQ(f.Play(1, 16000, 1, 1, &other), 0);  // another format: a new buffer
    EXPECT_NE(other, first);
    EXPECT_EQ(f.device.made, 2);
    // Format 1 asks 4 bytes per sample: 4 × 1 × 16000 × 9 = 576000.
    EXPECT_EQ(f.device.lastBytes, 4u * 16000 * 9);
}

// Passes 66 bytes, which is 33 samples. Stereo keeps whole frames only, so 32 samples (64 bytes)
// are stored, and the last one, value 31, sits at bytes 62 and 63.
TEST(OutputDevice, ClipSamplesAreCopiedSoTheGameMayFreeThem) {
    DeviceClipFixture f;
    auto game = std::make_unique<int16_t[]>(33);
    for (int i = 0; i < 33; ++i) game[i] = int16_t(i);
    uint32_t id = 0;
    ASSERT_EQ(f.device.PlayWav(game.get(), 66, 0, 16000, 2, 5, 1.0f, &id, &zeltest::ClipCompletions::Record, &f.done), 0);
    game.reset();
    const std::vector<uint8_t>& clip = f.device.Playing(id)->Clip();
    ASSERT_EQ(clip.size(), 64u);  // 33 samples of a stereo clip: 16 whole frames
    int16_t last;
    std::memcpy(&last, &clip[62], 2);
    EXPECT_EQ(last, 31);
}

// Each clip uses a different rate, so none reuses another's buffer and one WavTick finishes them
// all. The next PlayWav trims the finished queue to at most nine.
TEST(OutputDevice, FinishedQueueKeepsAtMostNine) {
    struct Case {
        int finished;
        size_t remaining;
    } cases[] = {{10, 9}, {12, 9}, {5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finished);
        DeviceClipFixture f;
        for (int i = 0; i < c.finished; ++i) {
            uint32_t id;
            ASSERT_EQ(f.Play(0, 8000 + uint32_t(i), 1, 1, &id), 0);
        }
        f.device.WavTick();
        ASSERT_EQ(f.device.FinishedClipCount(), size_t(c.finished));
        uint32_t id;
        ASSERT_EQ(f.Play(1, 48000, 2, 3, &id), 0);
        EXPECT_EQ(f.device.FinishedClipCount(), c.remaining);
    }
}

// Format 2, zero channels and nine channels are refused with 1 before any buffer exists. A
// negative tick count returns kDeviceClipStartFailed, and that buffer is kept in neither queue. In
// every case the caller's id is left untouched.
TEST(OutputDevice, RefusedClipsPlayNothingAndNeverCallBack) {
    struct Case {
        uint32_t format, channels;
        int32_t ticks;
        int32_t result;
    } cases[] = {{2, 1, 1, 1}, {0, 0, 1, 1}, {1, 9, 1, 1}, {0, 1, -1, kDeviceClipStartFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.channels << " " << c.ticks);
        DeviceClipFixture f;
        uint32_t id = 12345;
        EXPECT_EQ(f.Play(c.format, 16000, c.channels, c.ticks, &id), c.result);
        EXPECT_EQ(id, 12345u);
        EXPECT_EQ(f.device.PlayingClipCount(), 0u);
        EXPECT_EQ(f.device.FinishedClipCount(), 0u);
        f.device.WavTick();
        f.engine.RunDeferred();
        EXPECT_TRUE(f.done.ids.empty());
    }
}

TEST(OutputDevice, StopWavMovesTheClipToTheFinishedQueueWithoutCompletion) {
    DeviceClipFixture f;
    uint32_t id = 0;
    ASSERT_EQ(f.Play(0, 16000, 1, 100, &id), 0);
    // An unknown id is ignored, and the clip keeps playing.
    f.device.StopWav(id + 1000);
    EXPECT_EQ(f.device.PlayingClipCount(), 1u);
    f.device.StopWav(id);
    EXPECT_EQ(f.device.PlayingClipCount(), 0u);
    EXPECT_EQ(f.device.FinishedClipCount(), 1u);
    f.engine.RunDeferred();
    EXPECT_TRUE(f.done.ids.empty());
}

// After Init the device reports itself live, and the status line prints its type words and channel
// count before the GUID.
TEST(OutputDevice, InitTakesTheEngineLoggerAndStatusShowsChannels) {
    DeviceClipFixture f;
    EXPECT_TRUE(f.device.IsLive());
    EXPECT_EQ(f.device.GetChannels(), 2u);
    MemoryFile file;
    f.device.PrintStatus(file);
    const std::string status(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    // The zero identifier's text begins with NUL tag bytes, so nothing of it prints.
    EXPECT_EQ(status, "Device 0:   (type = GENERIC OUTPUT), channels = 2, GUID \r\n");
}

}  // namespace
