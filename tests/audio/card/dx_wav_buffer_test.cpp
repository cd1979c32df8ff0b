/*
 * Tests clip playback through a DX output device on a virtual sound card. ClipFixture installs the
 * virtual card as the sound system, clones a device from a template and inits it against an output
 * lane of a fake engine. Each test plays a clip, advances a stepped clock in 10 ms ticks, calling
 * WavTick after each tick, and then runs the engine's deferred calls, which is where completions
 * reach ClipCompletions. The card's rings expose both the bytes written into a clip's buffer and
 * the bytes the card has played from it, so tests can compare them with the source samples.
 */
#include "audio/card/dx_output_device.h"
#include "audio/card/dx_wav_buffer.h"
#include "audio/lanes/output_lane_link.h"
#include "platform/virtual_sound_card.h"
#include "tests/audio/device_fakes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::VirtualSoundCard;

// Members initialize in declaration order, so the card exists and is installed as the sound system
// before the device is cloned and inited, and the clock is in place before anything reads the
// time.
struct ClipFixture {
    zeltest::SteppedClock clock;
    VirtualSoundCard card;
    platform::SoundSystem* previous = platform::SetSoundSystem(&card);
    zeltest::FakeEngine engine;
    OutputLaneLink lane{&engine, 4, 2};
    platform::SoundDeviceId soundId = card.AddPlaybackDevice("Speakers", 2);
    DXOutputDevice templ{"Speakers", soundId, 1, kDeviceTypeGenericOutput, nullptr};
    // The device comes from Clone and is released through Destroy rather than delete.
    std::unique_ptr<OutputDevice, void (*)(OutputDevice*)> device{templ.Clone(), [](OutputDevice* d) { d->Destroy(); }};
    zeltest::ClipCompletions done;

    ClipFixture() { EXPECT_EQ(device->Init(&lane, 0, 2), 0); }
    ~ClipFixture() {
        // The device is torn down first, while this card is still the installed sound system, and
        // only then is the previous system restored.
        device.reset();
        platform::SetSoundSystem(previous);
    }
    // The clip's own buffer: every buffer of the card after the voice ring.
    std::shared_ptr<platform::VirtualRing> ClipRing(size_t index = 0) { return card.Buffers(soundId).at(1 + index); }
    // Size defaults to the whole vector in bytes (two per int16 sample); an explicit size lets a
    // test pass byte counts that do not end on a whole frame.
    int32_t Play(const std::vector<int16_t>& clip, uint32_t rate, uint32_t channels, int32_t playCount, uint32_t* id,
                 uint32_t size = UINT32_MAX) {
        return device->PlayWav(clip.data(), size == UINT32_MAX ? uint32_t(clip.size() * 2) : size, 0, rate, channels,
                               playCount, 1.0f, id, &zeltest::ClipCompletions::Record, &done);
    }
    // Each tick is 10 ms of clock time, so 100 ticks make one second of playback.
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            clock.clock.AdvanceMs(10);
            device->WavTick();
        }
    }
};

// Values run 1..30000 and repeat, so no sample is zero and every sample differs from the silence
// of an unwritten buffer.
std::vector<int16_t> Ramp(size_t samples) {
    std::vector<int16_t> clip(samples);
    for (size_t i = 0; i < samples; ++i) clip[i] = int16_t(1 + i % 30000);
    return clip;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(DXWavBuffer, ShortClipIsWrittenWholeAndPlaysOnce) {
    ClipFixture f;
    const auto clip = Ramp(48000 * 2 * 4);  // four seconds of 48 kHz stereo
    uint32_t id = 0;
    ASSERT_EQ(f.Play(clip, 48000, 2, 1, &id), 0);
    auto ring = f.ClipRing();
    // Four seconds at 48 kHz stereo is 384,000 samples, or 768,000 bytes. The ring is expected to
    // hold 4 × 48000 × 9 = 1,728,000 bytes, so the whole clip fits and the ring does not loop.
    EXPECT_EQ(ring->Size(), 4u * 48000 * 9);
    EXPECT_FALSE(ring->IsLooping());
    const auto bytes = ring->Bytes();
    EXPECT_EQ(std::memcmp(bytes.data(), clip.data(), clip.size() * 2), 0);
    // 450 ticks are 4.5 s, half a second past the clip's end.
    f.Run(450);
    f.engine.RunDeferred();
    EXPECT_EQ(f.done.ids, std::vector<uint32_t>{id});
    const auto played = Samples(ring->TakePlayed());
    // Playback may run past the clip, so only the leading part is compared.
    ASSERT_GE(played.size(), clip.size());
    EXPECT_TRUE(std::equal(clip.begin(), clip.end(), played.begin()));
    EXPECT_EQ(f.device->PlayingClipCount(), 0u);
    EXPECT_EQ(f.device->FinishedClipCount(), 1u);
}

TEST(DXWavBuffer, PlayCountThreeStreamsTheClipWithoutAGap) {
    ClipFixture f;
    const auto clip = Ramp(8000 * 4);  // four seconds of 8 kHz mono: longer than the two chunks written at start
    uint32_t id = 0;
    ASSERT_EQ(f.Play(clip, 8000, 1, 3, &id), 0);
    auto ring = f.ClipRing();
    EXPECT_TRUE(ring->IsLooping());
    std::vector<int16_t> played;
    // Three plays of a four-second clip take 12 s. The loop allows 14 one-second steps and stops
    // early once the completion has been recorded.
    for (int second = 0; second < 14 && f.done.ids.empty(); ++second) {
        f.Run(100);
        const auto more = Samples(ring->TakePlayed());
        played.insert(played.end(), more.begin(), more.end());
        f.engine.RunDeferred();
    }
    ASSERT_EQ(f.done.ids, std::vector<uint32_t>{id});
    ASSERT_GE(played.size(), clip.size() * 3);
    for (int play = 0; play < 3; ++play) {
        // Play n must start exactly at sample n × clip.size(); any gap or repeat between loops
        // shifts the comparison.
        ASSERT_TRUE(std::equal(clip.begin(), clip.end(), played.begin() + int64_t(play * clip.size()))) << play;
    }
    // The completion came once the third play had been heard, not long after.
    EXPECT_LT(played.size(), clip.size() * 3 + 8000 * 4);
}

TEST(DXWavBuffer, OddSizesAreCutToWholeFramesAndEmptyPlaysCompleteAtOnce) {
    ClipFixture f;
    const auto clip = Ramp(1000);
    uint32_t id = 0;
    // With 4-byte frames, 1999 bytes hold 499 whole frames, which is 1996 bytes; the last 3 bytes
    // are dropped.
    ASSERT_EQ(f.Play(clip, 16000, 2, 1, &id, 1999), 0);  // 16-bit stereo: 1996 bytes of whole frames
    // Byte 1996 would start the dropped partial frame, so it stays zero.
    EXPECT_EQ(f.ClipRing()->Bytes()[1996], 0);
    // On a little-endian host, sample 997 occupies bytes 1994–1995, so byte 1995 is its high byte,
    // the last byte that is written.
    EXPECT_EQ(f.ClipRing()->Bytes()[1995], uint8_t(clip[997] >> 8));

    // g installs its own card over f's and saves f's card as its previous system. Destruction runs
    // in reverse order, so g restores f's card before f restores the original.
    ClipFixture g;
    // A play count of 0 plays nothing, yet its completion still arrives after a single tick.
    ASSERT_EQ(g.Play(clip, 16000, 1, 0, &id), 0);
    g.Run(1);
    g.engine.RunDeferred();
    EXPECT_EQ(g.done.ids, std::vector<uint32_t>{id});
}

TEST(DXWavBuffer, EveryFailureAfterTheStartPostsExactlyOneCompletion) {
    struct Case {
        const char* what;
        VirtualSoundCard::Call call;
        bool shortLock;
    } cases[] = {
        {"status", VirtualSoundCard::kGetStatus, false},
        {"refill lock", VirtualSoundCard::kLock, false},
        {"refill lock size", VirtualSoundCard::kCallCount, true},
        {"refill unlock", VirtualSoundCard::kUnlock, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipFixture f;
        const auto clip = Ramp(8000 * 10);
        uint32_t id = 0;
        ASSERT_EQ(f.Play(clip, 8000, 1, 1, &id), 0);
        f.Run(250);  // the first refill is due after three seconds
        f.engine.RunDeferred();
        ASSERT_TRUE(f.done.ids.empty());
        // kCallCount marks a case with no call failure; the short-lock case sets only the short
        // lock.
        if (c.call != VirtualSoundCard::kCallCount) f.card.SetFailure(c.call, platform::kSoundFailed);
        f.card.SetShortLock(c.shortLock);
        // The failure stays active for 2 s of refills.
        f.Run(200);
        // For the short-lock case, clearing kLock is a no-op reset that keeps the call uniform
        // across cases.
        f.card.SetFailure(c.call == VirtualSoundCard::kCallCount ? VirtualSoundCard::kLock : c.call, 0);
        f.card.SetShortLock(false);
        // Ten more seconds outlast the 10 s clip, so a second completion would be seen if one were
        // posted.
        f.Run(1000);
        f.engine.RunDeferred();
        EXPECT_EQ(f.done.ids, std::vector<uint32_t>{id});
    }
}

TEST(DXWavBuffer, RefusedClipsReturn16AndNeverCallBack) {
    struct Case {
        const char* what;
        VirtualSoundCard::Call call;
        int32_t playCount;
        uint32_t size;
    } cases[] = {
        {"lock", VirtualSoundCard::kLock, 1, 2000},
        {"unlock", VirtualSoundCard::kUnlock, 1, 2000},
        {"start", VirtualSoundCard::kStart, 1, 2000},
        {"negative play count", VirtualSoundCard::kCallCount, -1, 2000},
        {"shorter than one frame", VirtualSoundCard::kCallCount, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipFixture f;
        if (c.call != VirtualSoundCard::kCallCount) f.card.SetFailure(c.call, platform::kSoundFailed);
        // Presetting 99 shows that a refused play leaves the id untouched.
        uint32_t id = 99;
        // A 3-byte clip is smaller than one 4-byte stereo frame.
        EXPECT_EQ(f.Play(Ramp(1000), 16000, 2, c.playCount, &id, c.size), kDeviceClipStartFailed);
        EXPECT_EQ(id, 99u);
        EXPECT_EQ(f.device->PlayingClipCount() + f.device->FinishedClipCount(), 0u);
        f.card.SetFailure(c.call == VirtualSoundCard::kCallCount ? VirtualSoundCard::kLock : c.call, 0);
        // Even after the failure is cleared and ticks run, a refused clip posts nothing.
        f.Run(10);
        f.engine.RunDeferred();
        EXPECT_TRUE(f.done.ids.empty());
    }
}

TEST(DXWavBuffer, ReplayAndDeviceEndEachPostTheCompletionOnce) {
    ClipFixture f;
    std::unique_ptr<platform::SoundPlaybackDevice> card;
    ASSERT_EQ(f.card.OpenPlayback(f.soundId, &card), 0);
    platform::WaveFormat format;
    format.channels = 1;
    format.samplesPerSecond = 8000;
    format.bytesPerSecond = 16000;
    std::unique_ptr<platform::SoundBuffer> sound;
    // At 16,000 bytes per second, 144,000 bytes hold 9 s of 8 kHz mono.
    ASSERT_EQ(card->CreateSoundBuffer(format, 144000, &sound), 0);
    DXWavBuffer buffer(std::move(sound), 144000, WavFormat{0, 8000, 1}, &f.lane);
    const auto clip = Ramp(8000);
    ASSERT_EQ(buffer.Play(clip.data(), 16000, 1, 1, 1.0f, &zeltest::ClipCompletions::Record, &f.done), 0);
    // Replaying the same buffer ends the first clip, which posts its completion under the buffer's
    // id.
    ASSERT_EQ(buffer.Play(clip.data(), 16000, 1, 1, 1.0f, &zeltest::ClipCompletions::Record, &f.done), 0);
    f.engine.RunDeferred();
    EXPECT_EQ(f.done.ids, std::vector<uint32_t>{buffer.GetId()});  // the first clip's end

    uint32_t id = 0;
    // A 4 s clip is played twice, and only 0.2 s of it has run before the device is destroyed.
    ASSERT_EQ(f.Play(Ramp(8000 * 4), 8000, 1, 2, &id), 0);
    f.Run(20);
    f.device.reset();  // destroyed while the clip plays
    f.engine.RunDeferred();
    // Completions accumulate across both parts of the test, so the list holds the replay's id
    // followed by the destroyed clip's id.
    EXPECT_EQ(f.done.ids, (std::vector<uint32_t>{buffer.GetId(), id}));
}

}  // namespace
