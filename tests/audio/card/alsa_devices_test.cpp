/*
 * Runs the sound system and devices against ALSA with no sound card. File-backed PCMs from a
 * config string cover listing, identifiers, a 48 kHz tone captured at 16 kHz and 16 kHz frames
 * played into a 48 kHz file. A hand-clocked ioplug PCM covers underrun, overrun and unplugging:
 * HandClockedPcm answers ALSA's callbacks from fields the test sets, Advance moving the hardware
 * position and Fail making the position callback or transfers fail. HandClockedFixture opens a
 * buffer straight on it, while HandClockedSystem installs it as the global sound system for
 * devices that open it themselves and restores the previous one when destroyed.
 */
#include "audio/card/dx_input_device.h"
#include "audio/card/dx_output_device.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/output_lane_link.h"
#include "audio/processing/resampler.h"
#include "dsp/convert.h"
#include "platform/alsa_sound_system.h"
#include "tests/audio/device_fakes.h"
#include "tests/support/external_tool.h"

#include <alsa/asoundlib.h>
// The plugin header has no C++ guard of its own.
extern "C" {
#include <alsa/pcm_ioplug.h>
}
#include <poll.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// A capture PCM that reads a prepared raw file and a playback PCM that writes one, both over a null PCM.
std::string FileConfig(const std::string& in, const std::string& out) {
    // Captured frames come from infile and played ones go to file; raw keeps any header out of the
    // output file.
    return "pcm.znull { type null }\n"
           "pcm.zcap { type file slave.pcm \"znull\" file \"/dev/null\" infile \"" + in + "\" format \"raw\" }\n"
           "pcm.zplay { type file slave.pcm \"znull\" file \"" + out + "\" format \"raw\" }\n";
}

bool MachineHasCards() {
    int card = -1;
    // Starting from -1 asks ALSA for the first card, and -1 comes back when there is none.
    return snd_card_next(&card) == 0 && card >= 0;
}

TEST(AlsaSoundSystem, WithoutCardsTheListsAreEmptyAndNothingIsPrinted) {
    if (MachineHasCards()) GTEST_SKIP() << "this machine has sound cards";
    // Captured so the test can check that listing and a refused open print nothing.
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
    // Systems built separately from the same config must agree on the identifier of the same PCM.
    EXPECT_EQ(a.PlaybackDevices().back().id, b.PlaybackDevices().back().id);
    EXPECT_EQ(a.PlaybackDevices().back().name, "Test speaker");
    EXPECT_TRUE(a.CaptureDevices().size() == b.CaptureDevices().size());

    a.AddPcm("nothing_by_this_name", "Ghost", false);
    std::unique_ptr<platform::SoundPlaybackDevice> ghost;
    // An unknown PCM name still lists and opens as a device; it is refused only when a buffer is
    // created on it.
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
        // Cloned from the template and released through Destroy.
        std::unique_ptr<InputDevice, void (*)(InputDevice*)> device(templ.Clone(), [](InputDevice* d) { d->Destroy(); });
        zeltest::RecordingLane lane;
        ASSERT_EQ(device->Init(&lane, 0), 0);
        ASSERT_EQ(device->StartRec(), 0);
        // 100 ticks of 10 ms make one second on the stepped clock.
        for (int tick = 0; tick < 100; ++tick) {
            clock.clock.AdvanceMs(10);
            ASSERT_EQ(device->RecTick(), 0);
        }
        ASSERT_GE(lane.deliveries.size(), 45u);
        const std::vector<float>& out = lane.samplesSeen;
        double power = 0;
        int crossings = 0;
        // The window skips 320 samples and ends at 14400: 14080 samples at 16 kHz.
        const size_t from = 320, to = 320 * 45;
        for (size_t i = from; i < to; ++i) {
            power += double(out[i]) * out[i];
            if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
        }
        // The square root of twice the mean power is the sine's peak, expected near 0.5 scaled by
        // 0.992.
        EXPECT_NEAR(std::sqrt(2 * power / double(to - from)), 0.5 * 0.992, 0.01);
        // At 16 kHz a 1 kHz tone has 16 samples per cycle and two sign changes in each: 14080 / 8
        // = 1760.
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
        // Each 960-sample frame lasts 60 ms at 16 kHz and is followed by six 10 ms ticks, 1.2 s
        // for all 20.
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
        // A further 600 ms drains playback, bringing the clock to 1.8 s, 86400 frames at 48 kHz.
        for (int tick = 0; tick < 60; ++tick) {
            clock.clock.AdvanceMs(10);
            device->PlayTick();
        }
        EXPECT_EQ(zeltest::LoggedText(*engine.logger, WARNING), "");
    }
    platform::SetSoundSystem(previous);

    Resampler reference;
    // The same resampler, tripling the rate, gives the expected file content: 19200 samples become
    // 57600.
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
    // The expected run must appear unbroken somewhere in the written samples.
    EXPECT_NE(std::search(written.begin(), written.end(), expected.begin(), expected.end()), written.end());
}

}  // namespace

namespace {

// A PCM inside ALSA whose hardware position the test moves by hand, and which the test can make overrun or
// underrun (the position callback answers -EPIPE) or vanish (transfers answer -ENODEV).
class HandClockedPcm {
public:
    // Every callback is a captureless lambda, which converts to the plain function pointer ALSA
    // stores; each one finds this object through private_data, set in Open.
    explicit HandClockedPcm(bool capture) : capture_(capture) {
        callbacks_.start = [](snd_pcm_ioplug_t*) { return 0; };
        callbacks_.stop = [](snd_pcm_ioplug_t*) { return 0; };
        // A set -EPIPE is returned as the xrun; otherwise the hand-moved frame count wraps at the
        // buffer size, as a ring position does.
        callbacks_.pointer = [](snd_pcm_ioplug_t* io) -> snd_pcm_sframes_t {
            auto* self = static_cast<HandClockedPcm*>(io->private_data);
            if (self->failure_ == -EPIPE) return self->failure_;
            return snd_pcm_sframes_t(self->hwFrames_ % io->buffer_size);
        };
        callbacks_.transfer = [](snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                                 snd_pcm_uframes_t size) -> snd_pcm_sframes_t {
            auto* self = static_cast<HandClockedPcm*>(io->private_data);
            if (self->failure_ == -ENODEV) return -ENODEV;  // the card went away under the transfer
            if (self->capture_) {
                // Capture transfers fill the requested frames with 0x11 bytes; ALSA gives first
                // and step in bits, hence the division by 8 to reach the byte position.
                auto* base = static_cast<uint8_t*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8;
                std::memset(base, 0x11, size * areas[0].step / 8);
            }
            // Counts frames moved in either direction, so a test can see that transfers resumed.
            self->transferred_ += size;
            return snd_pcm_sframes_t(size);
        };
        callbacks_.close = [](snd_pcm_ioplug_t* io) {
            static_cast<HandClockedPcm*>(io->private_data)->closed_ = true;
            return 0;
        };
        callbacks_.prepare = [](snd_pcm_ioplug_t* io) {
            auto* self = static_cast<HandClockedPcm*>(io->private_data);
            // A prepare clears an -EPIPE but leaves -ENODEV in place, and the hardware position
            // restarts at 0.
            if (self->failure_ == -EPIPE) self->failure_ = 0;  // recovered
            self->hwFrames_ = 0;
            return 0;
        };
        // The pipe gives ALSA a descriptor to poll; nothing here writes to it.
        pipe(fds_);
    }
    ~HandClockedPcm() {
        close(fds_[0]);
        close(fds_[1]);
    }

    int Open(void** pcm) {
        // Reset on each open; this object must outlive the PCM, because ALSA keeps pointers to io_
        // and callbacks_.
        io_ = snd_pcm_ioplug_t{};
        io_.version = SND_PCM_IOPLUG_VERSION;
        io_.name = "hand-clocked test PCM";
        io_.poll_fd = fds_[0];
        io_.poll_events = POLLIN;
        io_.callback = &callbacks_;
        io_.private_data = this;
        int error = snd_pcm_ioplug_create(&io_, "zhand", capture_ ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                          SND_PCM_NONBLOCK);
        if (error < 0) return error;
        // Only interleaved signed 16-bit little-endian at 48 kHz, with one or two channels, is
        // offered, so every buffer created on this PCM must fit those limits.
        const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
        const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
        snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
        snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
        snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
        snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_RATE, 48000, 48000);
        snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
        snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
        *pcm = io_.pcm;
        return 0;
    }
    void Advance(uint64_t frames) { hwFrames_ += frames; }
    void Fail(int error) { failure_ = error; }
    uint64_t Transferred() const { return transferred_; }

private:
    bool capture_;
    snd_pcm_ioplug_callback_t callbacks_{};
    snd_pcm_ioplug_t io_{};
    int fds_[2] = {-1, -1};
    uint64_t hwFrames_ = 0;
    int failure_ = 0;
    uint64_t transferred_ = 0;
    bool closed_ = false;
};

struct HandClockedFixture {
    explicit HandClockedFixture(bool capture) : pcm(capture) {
        // Adding the opener lists zhand among the devices, and the lambda opens the hand-clocked
        // PCM whenever the system asks for it.
        system.AddPcmOpener("zhand", "Hand-clocked", capture, [this](void** out) { return pcm.Open(out); });
        const auto list = capture ? system.CaptureDevices() : system.PlaybackDevices();
        platform::WaveFormat format;
        if (capture) {
            std::unique_ptr<platform::SoundCaptureDevice> device;
            EXPECT_EQ(system.OpenCapture(list.back().id, &device), 0);
            // EXPECT rather than ASSERT, since a constructor cannot stop early; each test checks
            // that buffer was set.
            EXPECT_EQ(device->CreateCaptureBuffer(format, 38400, &buffer), 0);
        } else {
            std::unique_ptr<platform::SoundPlaybackDevice> device;
            EXPECT_EQ(system.OpenPlayback(list.back().id, &device), 0);
            EXPECT_EQ(device->CreateSoundBuffer(format, 96000, &buffer), 0);
        }
    }
    // Declared before system, so it is destroyed after it and outlives the PCM the system holds
    // open.
    HandClockedPcm pcm;
    platform::AlsaSoundSystem system;
    std::unique_ptr<platform::SoundBuffer> buffer;
};

TEST(AlsaSoundSystem, UnderrunIsRecoveredAndReportedAndPlaybackGoesOn) {
    HandClockedFixture f(false);
    ASSERT_TRUE(f.buffer);
    ASSERT_EQ(f.buffer->Start(true), 0);
    uint32_t play = 0, write = 0;
    // 480 frames is 10 ms at 48 kHz; at two bytes per frame the play position should read 960.
    f.pcm.Advance(480);
    ASSERT_EQ(f.buffer->GetCurrentPosition(&play, &write), platform::kSoundOk);
    EXPECT_EQ(play, 480u * 2);  // the card played 10 ms
    EXPECT_GT(write, play);
    const uint64_t before = f.pcm.Transferred();
    // The next position query meets an underrun; the buffer is expected to recover and report
    // kSoundRecovered.
    f.pcm.Fail(-EPIPE);
    EXPECT_EQ(f.buffer->GetCurrentPosition(&play, &write), platform::kSoundRecovered);
    f.pcm.Advance(480);
    // The prepare reset the hardware position and cleared the failure, so the next query reads
    // normally and more frames have been transferred.
    EXPECT_EQ(f.buffer->GetCurrentPosition(&play, &write), platform::kSoundOk);
    EXPECT_GT(f.pcm.Transferred(), before);
    uint32_t status = 0;
    ASSERT_GE(f.buffer->GetStatus(&status), 0);
    EXPECT_TRUE(status & platform::kSoundStatusPlaying);
}

TEST(AlsaSoundSystem, OverrunIsRecoveredAndCaptureGoesOn) {
    HandClockedFixture f(true);
    ASSERT_TRUE(f.buffer);
    ASSERT_EQ(f.buffer->Start(true), 0);
    uint32_t capture = 0, read = 0;
    // 960 frames, 20 ms, should give a read position of 1920 bytes.
    f.pcm.Advance(960);
    ASSERT_EQ(f.buffer->GetCurrentPosition(&capture, &read), platform::kSoundOk);
    EXPECT_EQ(read, 960u * 2);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    ASSERT_EQ(f.buffer->Lock(0, 1920, &first, &firstBytes, &second, &secondBytes), 0);
    // The last of those 1920 bytes carries the 0x11 fill, so everything up to the read position
    // came through the transfer callback.
    EXPECT_EQ(static_cast<uint8_t*>(first)[1919], 0x11);
    f.buffer->Unlock(first, firstBytes, second, secondBytes);
    f.pcm.Fail(-EPIPE);
    EXPECT_EQ(f.buffer->GetCurrentPosition(&capture, &read), platform::kSoundRecovered);
    f.pcm.Advance(960);
    ASSERT_EQ(f.buffer->GetCurrentPosition(&capture, &read), platform::kSoundOk);
    // The read position keeps counting across the recovery, to 3840 bytes, though the hardware
    // position restarted at 0.
    EXPECT_EQ(read, 2u * 960 * 2);
}

// The hand-clocked PCM as the sound system in use, for the devices that open it themselves.
struct HandClockedSystem {
    explicit HandClockedSystem(bool capture) : pcm(capture) {
        system.AddPcmOpener("zhand", "Hand-clocked", capture, [this](void** out) { return pcm.Open(out); });
        // Installed for the life of this object; the destructor puts the previous system back.
        previous = platform::SetSoundSystem(&system);
    }
    ~HandClockedSystem() { platform::SetSoundSystem(previous); }
    // Declared before system so it outlives the PCM the system opens.
    HandClockedPcm pcm;
    platform::AlsaSoundSystem system;
    platform::SoundSystem* previous = nullptr;
};

TEST(AlsaDevices, UnpluggedCardIsReportedByTheDevice) {
    HandClockedSystem hand(false);
    HandClockedPcm& pcm = hand.pcm;
    {
        zeltest::FakeEngine engine;
        OutputLaneLink lane{&engine, 1, 1};
        const platform::SoundDeviceInfo info = hand.system.PlaybackDevices().back();
        DXOutputDevice templ(info.name, info.id, 1, kDeviceTypeGenericOutput, nullptr);
        std::unique_ptr<OutputDevice, void (*)(OutputDevice*)> device(templ.Clone(), [](OutputDevice* d) { d->Destroy(); });
        ASSERT_EQ(device->Init(&lane, 0, 1), 0);
        ASSERT_FALSE(device->StartPlay());
        pcm.Advance(480);
        // With 10 ms played and transfers still working, the tick succeeds.
        EXPECT_EQ(device->PlayTick(), 0);
        // From now on every transfer answers -ENODEV.
        pcm.Fail(-ENODEV);
        pcm.Advance(480);  // room for more: the next tick transfers and finds the card gone
        EXPECT_EQ(device->PlayTick(), kDevicePositionFailed);
        // The error log must carry the position failure message with its code.
        EXPECT_NE(zeltest::LoggedText(*engine.logger, ERROR).find("Failed to get current position properly on play buffer - 88780078"),
                  std::string::npos);
        EXPECT_EQ(device->PlayTick(), kDevicePositionFailed);  // and stays failed, without a crash or a wait
    }
}

// A microphone whose card goes away says so, and stays gone: its stream never captures again.
TEST(AlsaDevices, UnpluggedMicrophoneIsGoneForGood) {
    HandClockedSystem hand(true);
    HandClockedPcm& pcm = hand.pcm;
    {
        zeltest::RecordingLane lane;
        const platform::SoundDeviceInfo info = hand.system.CaptureDevices().back();
        DXInputDevice templ(info.name, info.id, 1);
        std::unique_ptr<InputDevice, void (*)(InputDevice*)> device(templ.Clone(), [](InputDevice* d) { d->Destroy(); });
        ASSERT_EQ(device->Init(&lane, 0), 0);
        ASSERT_EQ(device->StartRec(), 0);
        pcm.Advance(960);
        // The first 20 ms read normally and the stream is still there.
        EXPECT_EQ(device->RecTick(), 0);
        EXPECT_FALSE(device->StreamGone());
        pcm.Fail(-ENODEV);
        pcm.Advance(960);  // something to read: the next read finds the card gone
        // The read meets -ENODEV: the tick fails and the device marks its stream gone.
        EXPECT_EQ(device->RecTick(), kDevicePositionFailed);
        EXPECT_TRUE(device->StreamGone());
        // Clearing the failure and offering more frames must not bring the stream back.
        pcm.Fail(0);
        pcm.Advance(960);
        EXPECT_EQ(device->RecTick(), kDevicePositionFailed) << "a stream once gone never reads again";
        EXPECT_TRUE(device->StreamGone());
    }
}

}  // namespace
