/*
 * Runs the sound system and the devices against ALSA PCMs defined in a config string, so no sound
 * card is needed. It covers listing on a machine without cards, identifiers that match between two
 * systems built from one config, a 48 kHz tone captured from a file arriving at 16 kHz, and 16 kHz
 * frames played into a file at 48 kHz. Tests that open devices through the global sound system
 * install their own and put the previous one back afterwards.
 */
#include "audio/dx_input_device.h"
#include "audio/dx_output_device.h"
#include "audio/echo_reference_hub.h"
#include "audio/output_lane_link.h"
#include "audio/resampler.h"
#include "device_fakes.h"
#include "dsp/convert.h"
#include "platform/alsa_sound_system.h"
#include "tests/support/external_tool.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// A capture PCM that reads a prepared raw file and a playback PCM that writes one, both over a null PCM.
std::string FileConfig(const std::string& in, const std::string& out) {
    // The file plugin takes captured frames from infile and writes played ones to file; raw keeps
    // any header out, so the output file holds bare samples.
    return "pcm.znull { type null }\n"
           "pcm.zcap { type file slave.pcm \"znull\" file \"/dev/null\" infile \"" + in + "\" format \"raw\" }\n"
           "pcm.zplay { type file slave.pcm \"znull\" file \"" + out + "\" format \"raw\" }\n";
}

bool MachineHasCards() {
    int card = -1;
    // Starting from -1 asks ALSA for the first card; it answers -1 when there is none.
    return snd_card_next(&card) == 0 && card >= 0;
}

TEST(AlsaSoundSystem, WithoutCardsTheListsAreEmptyAndNothingIsPrinted) {
    if (MachineHasCards()) GTEST_SKIP() << "this machine has sound cards";
    // Captured so the test can show that listing and a refused open print nothing.
    testing::internal::CaptureStderr();
    platform::AlsaSoundSystem system;
    platform::AlsaCaptureMixer mixer(system);
    EXPECT_TRUE(system.CaptureDevices().empty());
    EXPECT_TRUE(system.PlaybackDevices().empty());
    EXPECT_EQ(mixer.EndpointCount(), 0);
    EXPECT_EQ(mixer.WaveInCount(), 0u);
    std::unique_ptr<platform::SoundPlaybackDevice> device;
    EXPECT_EQ(system.OpenPlayback(platform::SoundDeviceId{}, &device), platform::kSoundNoDevice);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AlsaSoundSystem, ListedPcmsKeepTheirIdentifiersAndUnknownOnesAreRefused) {
    zeltest::TempDir dir;
    platform::AlsaSoundSystem a(FileConfig(dir.file("in.raw"), dir.file("out.raw")));
    platform::AlsaSoundSystem b(FileConfig(dir.file("in.raw"), dir.file("out.raw")));
    a.AddPcm("zplay", "Test speaker", false);
    b.AddPcm("zplay", "Test speaker", false);
    ASSERT_FALSE(a.PlaybackDevices().empty());
    // Two systems built separately from one config must give the same identifier for the same PCM.
    EXPECT_EQ(a.PlaybackDevices().back().id, b.PlaybackDevices().back().id);
    EXPECT_EQ(a.PlaybackDevices().back().name, "Test speaker");
    EXPECT_TRUE(a.CaptureDevices().size() == b.CaptureDevices().size());

    a.AddPcm("nothing_by_this_name", "Ghost", false);
    std::unique_ptr<platform::SoundPlaybackDevice> ghost;
    // A PCM name ALSA does not know still lists and opens as a device; the refusal comes only when
    // a buffer is created on it.
    ASSERT_EQ(a.OpenPlayback(a.PlaybackDevices().back().id, &ghost), 0);
    std::unique_ptr<platform::SoundBuffer> buffer;
    platform::WaveFormat format;
    EXPECT_LT(ghost->CreateSoundBuffer(format, 96000, &buffer), 0);
}

TEST(AlsaDevices, ToneCapturedThroughAlsaComesOutAt16k) {
    zeltest::TempDir dir;
    {
        std::vector<int16_t> tone(48000 * 2);
        for (size_t i = 0; i < tone.size(); ++i) {
            // Two seconds of a 1 kHz tone at 48 kHz, at 16384, half of full scale.
            tone[i] = int16_t(std::lround(16384.0 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0)));
        }
        std::ofstream(dir.file("in.raw"), std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 2));
    }
    zeltest::SteppedClock clock;
    platform::AlsaSoundSystem alsa(FileConfig(dir.file("in.raw"), dir.file("out.raw")));
    alsa.AddPcm("zcap", "Test mic", true);
    platform::SoundSystem* previous = platform::SetSoundSystem(&alsa);
    {
        const platform::SoundDeviceInfo info = alsa.CaptureDevices().back();
        DXInputDevice templ(info.name, info.id, 1);
        // The device is a clone of a template and is released through Destroy.
        std::unique_ptr<InputDevice, void (*)(InputDevice*)> device(templ.Clone(), [](InputDevice* d) { d->Destroy(); });
        zeltest::RecordingLane lane;
        ASSERT_EQ(device->Init(&lane, 0), 0);
        ASSERT_EQ(device->StartRec(), 0);
        // 100 ticks of 10 ms move the stepped clock one second.
        for (int tick = 0; tick < 100; ++tick) {
            clock.clock.AdvanceMs(10);
            ASSERT_EQ(device->RecTick(), 0);
        }
        ASSERT_GE(lane.deliveries.size(), 45u);
        const std::vector<float>& out = lane.samplesSeen;
        double power = 0;
        int crossings = 0;
        // Skips the first 320 samples and stops at 14400, a window of 14080 samples at 16 kHz.
        const size_t from = 320, to = 320 * 45;
        for (size_t i = from; i < to; ++i) {
            power += double(out[i]) * out[i];
            if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
        }
        // Twice the mean power, square-rooted, is a sine's peak, expected near the file's 0.5
        // scaled by 0.992.
        EXPECT_NEAR(std::sqrt(2 * power / double(to - from)), 0.5 * 0.992, 0.01);
        // A 1 kHz tone at 16 kHz has 16 samples per cycle and two sign changes in each, so 14080 /
        // 8 = 1760 crossings.
        EXPECT_NEAR(double(crossings), double(to - from) / 8.0, 2.0);
        device->StopRec();
    }
    platform::SetSoundSystem(previous);
}

TEST(AlsaDevices, FramesPlayedComeOutInTheFileAt48k) {
    zeltest::TempDir dir;
    zeltest::SteppedClock clock;
    platform::AlsaSoundSystem alsa(FileConfig(dir.file("in.raw"), dir.file("out.raw")));
    alsa.AddPcm("zplay", "Test speaker", false);
    platform::SoundSystem* previous = platform::SetSoundSystem(&alsa);
    std::vector<float> input;
    {
        zeltest::FakeEngine engine;
        OutputLaneLink lane{&engine, 1, 1};
        const platform::SoundDeviceInfo info = alsa.PlaybackDevices().back();
        DXOutputDevice templ(info.name, info.id, 1, kDeviceTypeGenericOutput, nullptr);
        std::unique_ptr<OutputDevice, void (*)(OutputDevice*)> device(templ.Clone(), [](OutputDevice* d) { d->Destroy(); });
        ASSERT_EQ(device->Init(&lane, 0, 1), 0);
        ASSERT_FALSE(device->StartPlay());
        // Each frame is 960 samples, 60 ms at 16 kHz, and six 10 ms ticks follow it; 20 frames
        // make 1.2 s.
        for (int frame = 0; frame < 20; ++frame) {
            std::vector<float> samples(960);
            for (int i = 0; i < 960; ++i) samples[size_t(i)] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(frame * 960 + i) / 16000.0));
            input.insert(input.end(), samples.begin(), samples.end());
            ASSERT_TRUE(device->PlayOutput(samples.data(), 960)) << frame;
            for (int tick = 0; tick < 6; ++tick) {
                clock.clock.AdvanceMs(10);
                ASSERT_EQ(device->PlayTick(), 0);
            }
        }
        // Another 600 ms lets playback drain; the clock has now moved 1.8 s in all, 86400 frames
        // at 48 kHz.
        for (int tick = 0; tick < 60; ++tick) {
            clock.clock.AdvanceMs(10);
            device->PlayTick();
        }
        EXPECT_EQ(zeltest::LoggedText(*engine.logger, WARNING), "");
    }
    platform::SetSoundSystem(previous);

    Resampler reference;
    // Tripling the rate with the same resampler gives what the file should hold: 19200 samples
    // become 57600.
    ASSERT_TRUE(reference.Init(3, 1));
    std::vector<float> up(input.size() * 3);
    ASSERT_TRUE(reference.Process(input.data(), up.data(), int32_t(input.size())));
    std::vector<int16_t> expected(up.size());
    dspConvertF32ToS16(up.data(), expected.data(), int(up.size()), 1, -15);
    const std::string bytes = zeltest::ReadFile(dir.file("out.raw"));
    std::vector<int16_t> written(bytes.size() / 2);
    std::memcpy(written.data(), bytes.data(), written.size() * 2);
    // About two seconds of sound at 48 kHz went out, and the frames are in it back to back.
    EXPECT_NEAR(double(written.size()), 48000.0 * 1.8, 48000.0 * 0.2);
    // The whole expected run must appear unbroken somewhere in what was written.
    EXPECT_NE(std::search(written.begin(), written.end(), expected.begin(), expected.end()), written.end());
}

}  // namespace
