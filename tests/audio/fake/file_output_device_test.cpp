/*
 * Tests the AU-file speaker in two modes: direct mode (recordSilence false), where PlayOutput
 * writes each frame at once and time is ignored, and real-time mode, where PlayTick writes from a
 * latency-delayed ring at the clock's pace and writes silence when no frames came. Files are
 * checked byte for byte, with Python's struct and, when installed, with sox. Frames arrive planar,
 * 960 samples a channel (60 ms at 16 kHz), and the file holds them interleaved as big-endian
 * 32-bit floats after a 24-byte header. Tests also cover the size limit, the echo hub's reader
 * position, Validate, and removal of the definition.
 */
#include "audio/fake/file_output_device.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/output_lane_link.h"
#include "tests/audio/device_fakes.h"
#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/audio/fake/definition_gap.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The device is declared last, so it is destroyed before the lane, engine and registry it uses.
struct FileOutputFixture {
    zeltest::FakeRegistry registry;
    zeltest::SteppedClock clock;
    zeltest::FakeEngine engine;
    zeltest::TempDir dir;
    OutputLaneLink lane{&engine, 8, 2};
    FileOutputDeviceDef definition;
    std::unique_ptr<OutputDevice, void (*)(OutputDevice*)> device{nullptr, [](OutputDevice* d) { d->Destroy(); }};

    // maxSize -1 means no limit; latencyMs matters only in real-time mode.
    FileOutputFixture(bool realTime, int32_t maxSize, int32_t latencyMs = 20) {
        definition.path = dir.file("out.au");
        definition.name = "File speaker";
        definition.guid = MakeFakeDeviceGuid("OFIL", definition.name);
        definition.maxSize = maxSize;
        definition.recordSilence = realTime;
        definition.latencyMs = latencyMs;
        registry.Add(definition.guid);
    }
    // The lane's channel count is set to match before Init, which is given the same count.
    int32_t Open(uint32_t channels) {
        lane.channels = channels;
        FileOutputDevice templ(3, definition);
        device.reset(templ.Clone());
        return device->Init(&lane, 0, channels);
    }
    FileOutputDevice& File() { return *static_cast<FileOutputDevice*>(device.get()); }
    std::string Contents() { return zeltest::ReadFile(definition.path); }
};

// A planar frame whose samples name their frame, channel and place; exact binary fractions within full scale,
// so that sox (which clips to full scale) passes them unchanged.
std::vector<float> Frame(int index, uint32_t channels) {
    std::vector<float> planar(960 * channels);
    for (uint32_t c = 0; c < channels; ++c) {
        for (int i = 0; i < 960; ++i) {
            const float value = float(index * 960 + i) / 8192.0f;
            planar[c * 960 + i] = c ? -value - 1.0f / 8192.0f : value;
        }
    }
    return planar;
}

// Three stereo frames of 1920 samples at 4 bytes each add 7680 bytes apiece after the header.
TEST(FileOutputDevice, DirectModeWritesHeaderAndInterleavedBigEndianFloats) {
    FileOutputFixture f(false, -1);
    ASSERT_EQ(f.Open(2), 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.device->PlayOutput(Frame(i, 2).data(), 1920));
    f.clock.clock.AdvanceMs(1000);
    EXPECT_EQ(f.device->PlayTick(), 0);  // direct mode: time does not matter
    EXPECT_EQ(f.File().BytesWritten(), 24 + 3 * 7680);
    const std::string bytes = f.Contents();
    ASSERT_EQ(bytes.size(), 24u + 3 * 7680);

    // Python reads the header with struct, and the samples back as interleaved pairs.
    auto parsed = zeltest::RunPython(
        "import struct,sys\n"
        "d=open(sys.argv[1] if len(sys.argv)>1 else '" + f.definition.path + "','rb').read()\n"
        "h=struct.unpack('>4sIIIII',d[:24])\n"
        "s=struct.unpack('>%df'%((len(d)-24)//4),d[24:])\n"
        "print(h[0].decode(),h[1],h[2],h[3],h[4],h[5],len(s),s[0],s[1],s[2],s[3],s[-1])\n");
    ASSERT_EQ(parsed.exitCode, 0);
    // The header reads magic, offset 24, data size 0xFFFFFFFF (AU's unknown size), encoding 6,
    // 16000 Hz and 2 channels; 5760 samples are 3 times 1920, and the first four values alternate
    // channel 0 and channel 1.
    EXPECT_EQ(parsed.output, ".snd 24 4294967295 6 16000 2 5760 0.0 -0.0001220703125 0.0001220703125 "
                             "-0.000244140625 -0.3515625\n");

    if (zeltest::HaveProgram("sox")) {
        auto rate = zeltest::RunProgram({"sox", "--i", "-r", f.definition.path});
        auto channels = zeltest::RunProgram({"sox", "--i", "-c", f.definition.path});
        auto encoding = zeltest::RunProgram({"sox", "--i", "-e", f.definition.path});
        EXPECT_EQ(rate.output, "16000\n");
        EXPECT_EQ(channels.output, "2\n");
        EXPECT_EQ(encoding.output, "Floating Point PCM\n");
        // -L asks sox for little-endian raw floats, which are copied straight into a float vector.
        auto raw = zeltest::RunProgram(
            {"sox", "-t", "au", f.definition.path, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-"});
        ASSERT_EQ(raw.exitCode, 0);
        ASSERT_EQ(raw.output.size(), 3u * 7680);
        std::vector<float> samples(raw.output.size() / 4);
        std::memcpy(samples.data(), raw.output.data(), raw.output.size());
        for (int frame = 0; frame < 3; ++frame) {
            const auto planar = Frame(frame, 2);
            for (int i = 0; i < 960; ++i) {
                // Interleaving puts sample i of channel 0 at 2i and of channel 1 at 2i+1 within
                // each frame's 1920 values.
                ASSERT_EQ(samples[size_t(frame * 1920 + 2 * i)], planar[size_t(i)]);
                ASSERT_EQ(samples[size_t(frame * 1920 + 2 * i + 1)], planar[size_t(960 + i)]);
            }
        }
    }
}

// The limit fits the header and exactly two stereo frames, so the third is refused whole and the
// file is closed; BytesWritten then reads -1.
TEST(FileOutputDevice, DirectModeMaximumSizeClosesTheFileForGood) {
    FileOutputFixture f(false, 24 + 7680 * 2);
    ASSERT_EQ(f.Open(2), 0);
    EXPECT_TRUE(f.device->PlayOutput(Frame(0, 2).data(), 1920));
    EXPECT_TRUE(f.device->PlayOutput(Frame(1, 2).data(), 1920));
    EXPECT_FALSE(f.device->PlayOutput(Frame(2, 2).data(), 1920));
    EXPECT_EQ(f.File().BytesWritten(), -1);
    // Once closed, the file stays closed: every later PlayOutput fails and every PlayTick answers
    // kDeviceFileSizeReached.
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_FALSE(f.device->PlayOutput(Frame(3, 2).data(), 1920));
        EXPECT_EQ(f.device->PlayTick(), kDeviceFileSizeReached);
    }
    EXPECT_EQ(f.Contents().size(), 24u + 7680 * 2);
    EXPECT_EQ(f.registry.Logged(ERROR), "");  // reaching the size is not an error
}

// With no frames, 100 ticks of 10 ms give one second of silence: 16000 stereo samples of 8 bytes,
// 128000 bytes after the header.
TEST(FileOutputDevice, RealTimeModeRecordsIdleTimeAsSilence) {
    FileOutputFixture f(true, -1);
    ASSERT_EQ(f.Open(2), 0);
    for (int tick = 0; tick < 100; ++tick) {
        f.clock.clock.AdvanceMs(10);
        ASSERT_EQ(f.device->PlayTick(), 0);
    }
    const std::string bytes = f.Contents();
    ASSERT_EQ(bytes.size(), 24u + 64000 * 2);
    EXPECT_EQ(bytes.find_first_not_of('\0', 24), std::string::npos);
    // The reader reaches the write index every 20 ms and moves it one latency ahead.
    const std::string debug = f.registry.Logged(DEBUG);
    size_t underflows = 0;
    for (size_t at = debug.find("PlayTick : Underflow."); at != std::string::npos;
         at = debug.find("PlayTick : Underflow.", at + 1)) {
        ++underflows;
    }
    // One second of 20 ms underflows gives 50.
    EXPECT_EQ(underflows, 50u);
    if (zeltest::HaveProgram("sox")) {
        // Sox counts samples per channel, so one second reads 16000.
        auto length = zeltest::RunProgram({"sox", "--i", "-s", f.definition.path});
        EXPECT_EQ(length.output, "16000\n");
    }
}

// 13 ticks of 10 ms write 130 ms, 2080 mono samples: 320 zeros of latency, all 960 of frame 0,
// then the first 800 of frame 1.
TEST(FileOutputDevice, RealTimeModeWritesFramesAfterTheLatencyAndKeepsTheirOrder) {
    FileOutputFixture f(true, -1);
    ASSERT_EQ(f.Open(1), 0);
    ASSERT_TRUE(f.device->PlayOutput(Frame(0, 1).data(), 960));
    ASSERT_TRUE(f.device->PlayOutput(Frame(1, 1).data(), 960));
    for (int tick = 0; tick < 13; ++tick) {
        f.clock.clock.AdvanceMs(10);
        ASSERT_EQ(f.device->PlayTick(), 0);
    }
    const std::vector<float> samples = zeltest::BigEndianFloats(f.Contents().substr(24));
    ASSERT_EQ(samples.size(), 2080u);  // 130 ms
    for (size_t i = 0; i < 320; ++i) ASSERT_EQ(samples[i], 0.0f) << i;  // 20 ms of latency
    const auto first = Frame(0, 1), second = Frame(1, 1);
    for (size_t i = 0; i < 1760; ++i) {
        const float expected = i < 960 ? first[i] : second[i - 960];
        ASSERT_EQ(samples[320 + i], expected) << i;
    }
}

// Frame 0 is queued, then each loop queues one frame and ticks 60 ms, so writing keeps pace and 39
// loops write 2340 ms, 39 frames.
TEST(FileOutputDevice, RealTimeModeKeepsFramesWholeAcrossTheRingsEnd) {
    // The ring holds 2 s; with 30 ms of latency the 34th frame is split by the ring's end.
    FileOutputFixture f(true, -1, 30);
    ASSERT_EQ(f.Open(1), 0);
    constexpr int kFrames = 40;
    ASSERT_TRUE(f.device->PlayOutput(Frame(0, 1).data(), 960));
    for (int frame = 1; frame < kFrames; ++frame) {
        ASSERT_TRUE(f.device->PlayOutput(Frame(frame, 1).data(), 960));
        for (int tick = 0; tick < 6; ++tick) {
            f.clock.clock.AdvanceMs(10);
            ASSERT_EQ(f.device->PlayTick(), 0);
        }
    }
    const std::vector<float> samples = zeltest::BigEndianFloats(f.Contents().substr(24));
    ASSERT_EQ(samples.size(), size_t{(kFrames - 1) * 960});
    // 30 ms of latency is 480 zero samples at 16 samples a millisecond.
    for (size_t i = 0; i < 480; ++i) ASSERT_EQ(samples[i], 0.0f) << i;
    for (size_t i = 480; i < samples.size(); ++i) {
        // Consecutive mono frames form one ramp, so after the latency sample i must be
        // (i-480)/8192, which also proves the frame split at the ring's end was joined unbroken.
        ASSERT_EQ(samples[i], float(i - 480) / 8192.0f) << i;
    }
    // A frame is always queued ahead of the reader, so no underflow is logged.
    EXPECT_EQ(f.registry.Logged(DEBUG).find("Underflow"), std::string::npos);
}

// 1000 stereo sample frames are 62.5 ms, so the limit is met within seven ticks; the 6 spare bytes
// are never written because only whole 8-byte stereo frames go out.
TEST(FileOutputDevice, RealTimeModeStopsAtTheMaximumSizeOnAWholeFrame) {
    FileOutputFixture f(true, 24 + 1000 * 8 + 6);  // room for 1000 stereo frames and 6 bytes
    ASSERT_EQ(f.Open(2), 0);
    int32_t result = 0;
    for (int tick = 0; tick < 10 && result == 0; ++tick) {
        f.clock.clock.AdvanceMs(10);
        result = f.device->PlayTick();
    }
    EXPECT_EQ(result, kDeviceFileSizeReached);
    EXPECT_EQ(f.Contents().size(), 24u + 8000);
    // After the limit both ticks and frames keep being refused, and the stop is logged only at
    // debug level.
    EXPECT_EQ(f.device->PlayTick(), kDeviceFileSizeReached);
    EXPECT_FALSE(f.device->PlayOutput(Frame(0, 2).data(), 1920));
    EXPECT_NE(f.registry.Logged(DEBUG).find("PlayOutput : Reached end of max allowed file size."), std::string::npos);
}

TEST(FileOutputDevice, ResetRestartsTheRingAndTheHubOutput) {
    EchoReferenceHub hub;
    // The hub is global; it must be cleared before hub goes out of scope at the test's end.
    SetEchoReferenceHub(&hub);
    FileOutputFixture f(true, -1, 100);
    hub.RegisterOutput(f.lane.outputId);
    hub.AddReader(1);
    ASSERT_EQ(f.Open(1), 0);
    EXPECT_EQ(f.device->reset_buffers(), 0);
    EchoReferenceHub::ReaderPosition position;
    ASSERT_TRUE(hub.GetReaderPosition(f.lane.outputId, 1, &position));
    // 100 ms of latency is 1600 samples; the reader sees one 320-sample block less.
    EXPECT_EQ(position.available, 1600u - 320u);  // 100 ms of latency, less one block
    // Overflowing the two-second ring resets it too.
    for (int i = 0; i < 40; ++i) f.device->PlayOutput(Frame(i, 1).data(), 960);
    EXPECT_NE(f.registry.Logged(DEBUG).find("PlayOutput : Overflow. Resetting buffers."), std::string::npos);
    SetEchoReferenceHub(nullptr);
}

// The header is 24 bytes, so maxSize 10 fails with 29 and 24 passes; a path an input device uses
// gives 30, and a path in a missing directory gives 27.
TEST(FileOutputDevice, ValidateTable) {
    struct Case {
        const char* what;
        int32_t maxSize;
        bool usedByInput;
        bool badDirectory;
        int32_t result;
    } cases[] = {
        {"fine", -1, false, false, 0},          {"header does not fit", 10, false, false, 29},
        {"header fits", 24, false, false, 0},   {"input uses it", -1, true, false, 30},
        {"cannot open", -1, false, true, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileOutputFixture f(false, c.maxSize);
        if (c.badDirectory) f.definition.path = f.dir.file("missing/out.au");
        if (c.usedByInput) f.registry.inputPaths.insert(f.definition.path);
        EXPECT_EQ(FileOutputDevice::Validate(f.definition), c.result);
    }
}

// A second clone on the same path is refused while the first has it open, and the first's writes
// continue without interference.
TEST(FileOutputDevice, SecondDeviceOnAnOpenFileFailsAndTheFirstStaysWhole) {
    FileOutputFixture f(false, -1);
    ASSERT_EQ(f.Open(1), 0);
    ASSERT_TRUE(f.device->PlayOutput(Frame(0, 1).data(), 960));
    FileOutputDevice templ(3, f.definition);
    std::unique_ptr<OutputDevice, void (*)(OutputDevice*)> second(templ.Clone(), [](OutputDevice* d) { d->Destroy(); });
    EXPECT_EQ(second->Init(&f.lane, 0, 1), kDeviceFileOpenFailed);
    EXPECT_NE(f.registry.Logged(ERROR).find("already being written by another output device"), std::string::npos);
    ASSERT_TRUE(f.device->PlayOutput(Frame(1, 1).data(), 960));
    const std::vector<float> samples = zeltest::BigEndianFloats(f.Contents().substr(24));
    // Two mono frames of 960 samples each, all from the first device.
    ASSERT_EQ(samples.size(), 1920u);
    EXPECT_EQ(samples[1919], Frame(1, 1)[959]);
    // Once the first device is gone the file may be opened again.
    f.device.reset();
    // Init is retried on the same clone after the first device is destroyed.
    EXPECT_EQ(second->Init(&f.lane, 0, 1), 0);
}

// In real-time mode a removed definition makes the next PlayTick answer kDeviceRemoved.
TEST(FileOutputDevice, RemovedDefinitionAnswers25) {
    FileOutputFixture f(true, -1);
    ASSERT_EQ(f.Open(1), 0);
    f.registry.Remove(f.definition.guid);
    EXPECT_EQ(f.device->PlayTick(), kDeviceRemoved);
}

// A room keeps playing to a device that was destroyed; in direct mode those frames must not reach the file, and
// writing goes on where it stopped once the device is made again.
TEST(FileOutputDevice, DirectModeWritesNothingWhileItsDefinitionIsRemoved) {
    FileOutputFixture f(false, -1);
    ASSERT_EQ(f.Open(1), 0);
    ASSERT_TRUE(f.device->PlayOutput(Frame(0, 1).data(), 960));
    f.registry.Remove(f.definition.guid);
    EXPECT_FALSE(f.device->PlayOutput(Frame(1, 1).data(), 960));
    EXPECT_EQ(f.device->PlayTick(), kDeviceRemoved);
    // Only frame 0 is in the file: 960 mono samples, 3840 bytes after the header.
    EXPECT_EQ(f.File().BytesWritten(), 24 + 3840);
    f.registry.Add(f.definition.guid);
    // With the GUID back, frame 2 follows frame 0 directly; frame 1 was dropped.
    ASSERT_TRUE(f.device->PlayOutput(Frame(2, 1).data(), 960));
    const std::vector<float> samples = zeltest::BigEndianFloats(f.Contents().substr(24));
    ASSERT_EQ(samples.size(), 1920u);
    EXPECT_EQ(samples[959], Frame(0, 1)[959]);
    EXPECT_EQ(samples[960], Frame(2, 1)[0]);
    EXPECT_TRUE(f.File().HasOpenFile());
}

// A room plays to a real-time speaker that is destroyed and made again, the frames and ticks coming from the
// lane's thread as the test's thread changes the registry: nothing is written while it is gone, and once back
// it keeps the clock's pace; what the room played meanwhile is dropped, not written late in a burst.
TEST(FileOutputDevice, RealTimeModeOwesNothingForTheTimeItsDefinitionWasRemoved) {
    // Gaps of half a second and three seconds are both tried.
    for (const uint32_t goneMs : {500u, 3000u}) {
        SCOPED_TRACE(goneMs);
        FileOutputFixture f(true, -1);
        ASSERT_EQ(f.Open(1), 0);
        struct SpeakerTick {
            uint32_t ms;
            int32_t result;
            int64_t written;
            int playedFrames;  // frames handed to the device up to this tick
        };
        int played = 0;
        int tickIndex = 0;
        const auto ticks = zeltest::TickThroughAGap<SpeakerTick>(f.registry, f.clock, f.definition.guid, goneMs, [&] {
            // A frame is handed over every sixth tick.
            if (tickIndex++ % 6 == 0) f.device->PlayOutput(Frame(played++, 1).data(), 960);  // a 60 ms frame
            const int32_t result = f.device->PlayTick();
            return SpeakerTick{f.clock.clock.TickMs(), result, f.File().BytesWritten(), played};
        });
        const zeltest::DefinitionGap gap = zeltest::FindGap(ticks);
        ASSERT_TRUE(gap.found);
        const size_t gone = gap.gone;
        const size_t backIndex = gap.back;
        // Bytes written on the last tick before return must equal those on the last tick before
        // the gap.
        EXPECT_EQ(ticks[backIndex - 1].written, ticks[gone - 1].written) << "written while gone";
        // 64 bytes a millisecond of one channel, the 20 ms latency and one tick of slack.
        for (size_t i = backIndex; i < ticks.size(); ++i) {
            const int64_t elapsed = int64_t(ticks[i].ms - ticks[backIndex - 1].ms);
            ASSERT_LE(ticks[i].written - ticks[backIndex - 1].written, 64 * (elapsed + 30)) << elapsed << " ms back";
        }
        // 64 bytes a millisecond times 300 means over 300 ms of audio after the return.
        EXPECT_GT(ticks.back().written - ticks[backIndex - 1].written, 64 * 300) << "back, it writes again";

        // Every sample names its frame: no frame handed over while the device was gone is in the file.
        const int firstGoneFrame = ticks[gone - 1].playedFrames;
        const int firstBackFrame = ticks[backIndex - 1].playedFrames;
        for (const float sample : zeltest::BigEndianFloats(f.Contents().substr(24))) {
            // The frame number is recovered from the sample, value times 8192 being index*960+i;
            // zero samples are silence and are skipped.
            const int frame = int(sample * 8192.0f) / 960;
            if (sample == 0.0f) continue;
            // Frames handed over between firstGoneFrame and firstBackFrame-1 must be absent.
            ASSERT_TRUE(frame < firstGoneFrame || frame >= firstBackFrame) << frame;
        }
    }
}

}  // namespace
