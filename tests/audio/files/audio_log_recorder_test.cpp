/*
 * Checks AudioLogRecorder, which keeps the newest samples of a stream in a ring and exports them
 * as 16-bit PCM WAV with a 44-byte header, named from the clock time, an id and a base name. The
 * tests pin the time with a ManualClock so names can be predicted, read each export back through a
 * MemoryFile, and check the registry that CollectAudioLogs and ExportAudioLogs walk by id. The
 * last test stalls an export inside its write to show that AddSamples on another thread does not
 * wait for it.
 */
#include "audio/files/audio_log_recorder.h"

#include "foundation/memory_file.h"
#include "platform/clock.h"
#include "tests/audio/files/wav_bytes_builder.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <future>
#include <thread>
#include <vector>

namespace {

using zeltest::GetU16;
using zeltest::GetU32;

// A sample value that survives the 16-bit export exactly.
float Exact(int64_t i) { return float(int16_t(uint16_t(i * 7 + 3))) / 32768.0f; }

// Reads an export's sample data as int16 values after the 44-byte header; a file shorter than the
// header gives an empty vector, and the division by 2 drops an odd trailing byte.
std::vector<int16_t> SamplesOf(const MemoryFile& file) {
    std::vector<int16_t> samples;
    if (file.GetSize() < 44) return samples;
    samples.resize((file.GetSize() - 44) / 2);
    memcpy(samples.data(), file.GetData() + 44, samples.size() * 2);
    return samples;
}

// Builds the expected export name: the given Unix time in local time as
// year-month-day_hour-minute-second, then rest, such as "_12_LogRef.wav" for id 12.
std::string LocalName(int64_t seconds, const char* rest) {
    const time_t t = time_t(seconds);
    tm local{};
    localtime_r(&t, &local);
    char text[64];
    strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(text) + rest;
}

TEST(AudioLogRecorder, ExportHoldsWhatWasRecorded) {
    platform::ManualClock clock;
    platform::ScopedClockSource use(clock);
    clock.SetUnixTime(1297777507);

    AudioLogRecorder recorder(12, "LogRef.wav", 2);
    std::vector<float> block(2 * 100);
    for (size_t i = 0; i < block.size(); ++i) block[i] = Exact(int64_t(i));
    // The second call starts at element 120, right after the 60 stereo frames of the first, so the
    // ring holds block[0..199] in order.
    recorder.AddSamples(block.data(), 60);
    recorder.AddSamples(block.data() + 120, 40);
    // The write index counts interleaved samples, not frames: 2 × (60 + 40) = 200, and 200 samples
    // make the 400 data bytes checked below.
    EXPECT_EQ(recorder.GetWriteIndex(), 200);
    EXPECT_FALSE(recorder.HasWrapped());

    MemoryFile file;
    recorder.ExportWav(&file);
    EXPECT_EQ(std::string(file.GetName()), LocalName(1297777507, "_12_LogRef.wav"));
    // Offsets 22, 24 and 34 of the canonical header hold the channel count, the sample rate and
    // the bits per sample.
    ASSERT_EQ(file.GetSize(), 44u + 400u);
    EXPECT_EQ(GetU16(file.GetData() + 22), 2);
    EXPECT_EQ(GetU32(file.GetData() + 24), 16000u);
    EXPECT_EQ(GetU16(file.GetData() + 34), 16);
    const std::vector<int16_t> samples = SamplesOf(file);
    for (size_t i = 0; i < 200; ++i) ASSERT_EQ(samples[i], int16_t(block[i] * 32768.0f)) << i;

    // An export leaves the ring as it was.
    MemoryFile again;
    recorder.ExportWav(&again);
    EXPECT_EQ(SamplesOf(again), samples);
}

TEST(AudioLogRecorder, EmptyRecorderExportsTheBareHeader) {
    AudioLogRecorder recorder(5, "LogMic.wav", 1);
    MemoryFile file;
    recorder.ExportWav(&file);
    EXPECT_EQ(file.GetSize(), 44u);
    // Offset 4 holds the RIFF size, the file length minus the 8-byte RIFF header: 44 - 8 = 36.
    EXPECT_EQ(GetU32(file.GetData() + 4), 36u);
}

TEST(AudioLogRecorder, RingKeepsTheLastSixtySeconds) {
    // A full mono ring exports 1920000 data bytes, which is 960000 16-bit samples, and at the
    // 16000 Hz of the header that is sixty seconds.
    constexpr int64_t kCapacity = AudioLogRecorder::kCapacityFrames;
    std::vector<float> all(kCapacity + 1);
    for (int64_t i = 0; i < kCapacity + 1; ++i) all[size_t(i)] = Exact(i);

    // Exactly full: wrapped, index back at 0, one segment of every sample.
    {
        AudioLogRecorder recorder(1, "LogMic.wav", 1);
        recorder.AddSamples(all.data(), int32_t(kCapacity));
        EXPECT_TRUE(recorder.HasWrapped());
        EXPECT_EQ(recorder.GetWriteIndex(), 0);
        MemoryFile file;
        recorder.ExportWav(&file);
        EXPECT_EQ(file.GetSize(), 44u + 1920000u);
        const std::vector<int16_t> samples = SamplesOf(file);
        ASSERT_EQ(samples.size(), size_t(kCapacity));
        for (int64_t i = 0; i < kCapacity; ++i) ASSERT_EQ(samples[size_t(i)], int16_t(all[size_t(i)] * 32768.0f));
    }
    // One more sample, added in uneven blocks: the first sample is gone, the newest is last.
    {
        AudioLogRecorder recorder(1, "LogMic.wav", 1);
        int64_t added = 0;
        // The blocks sum to 79056, so the wrap falls inside the final call, which brings the total
        // to kCapacity + 1; exactly one sample wraps to index 0 and the write index ends at 1.
        for (int32_t block : {320, 959, 77777}) {
            recorder.AddSamples(all.data() + added, block);
            added += block;
        }
        recorder.AddSamples(all.data() + added, int32_t(kCapacity + 1 - added));
        EXPECT_TRUE(recorder.HasWrapped());
        EXPECT_EQ(recorder.GetWriteIndex(), 1);
        MemoryFile file;
        recorder.ExportWav(&file);
        const std::vector<int16_t> samples = SamplesOf(file);
        ASSERT_EQ(samples.size(), size_t(kCapacity));
        for (int64_t i = 0; i < kCapacity; ++i) {
            // Export reads the ring oldest first, from the write index to the end and then from 0,
            // so sample 0 was overwritten and output i holds input i + 1.
            ASSERT_EQ(samples[size_t(i)], int16_t(all[size_t(i + 1)] * 32768.0f)) << i;
        }
    }
}

TEST(AudioLogRecorder, SixteenBitSamples) {
    AudioLogRecorder recorder(3, "LogOut.wav", 1);
    const int16_t input[] = {-32768, -1, 0, 1, 32767};
    recorder.AddSamples16(input, 5);
    MemoryFile file;
    recorder.ExportWav(&file);
    // The extremes -32768 and 32767 come back unchanged, so 16-bit input is stored as given.
    EXPECT_EQ(SamplesOf(file), std::vector<int16_t>(input, input + 5));
}

TEST(AudioLogRecorder, CollectionByIdInCreationOrder) {
    platform::ManualClock clock;
    platform::ScopedClockSource use(clock);
    clock.SetUnixTime(1000000000);

    // Recorders join the registry when built and leave it when destroyed; first is held on the
    // heap so that reset() can remove it in the middle of the test.
    auto first = std::make_unique<AudioLogRecorder>(41, "LogMic.wav", 1);
    AudioLogRecorder other(42, "LogRef.wav", 1);
    AudioLogRecorder second(41, "LogOut.wav", 1);

    auto collected = CollectAudioLogs(41);
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(std::string(collected[0]->GetName()), LocalName(1000000000, "_41_LogMic.wav"));
    EXPECT_EQ(std::string(collected[1]->GetName()), LocalName(1000000000, "_41_LogOut.wav"));
    EXPECT_EQ(CollectAudioLogs(43).size(), 0u);

    // Id 0 takes every recorder (those of other tests are gone by now).
    auto everything = CollectAudioLogs(0);
    ASSERT_EQ(everything.size(), 3u);
    // Creation order puts the id-42 recorder between the two id-41 ones.
    EXPECT_EQ(std::string(everything[1]->GetName()), LocalName(1000000000, "_42_LogRef.wav"));

    first.reset();
    collected = CollectAudioLogs(41);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(std::string(collected[0]->GetName()), LocalName(1000000000, "_41_LogOut.wav"));
}

TEST(AudioLogRecorder, ExportToDiskLandsInTheCurrentDirectory) {
    platform::ManualClock clock;
    platform::ScopedClockSource use(clock);
    clock.SetUnixTime(1300000000);
    zeltest::TempDir dir;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // ExportAudioLogs writes into the current directory, so the test moves into the temporary
    // directory and moves back before it reads the file.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        // The recorder lives only inside this scope, so it is gone before the working directory is
        // restored.
        AudioLogRecorder recorder(7, "LogMic.wav", 1);
        const float samples[] = {0.5f, -0.5f};
        recorder.AddSamples(samples, 2);
        ExportAudioLogs(7);
    }
    ASSERT_EQ(chdir(previous), 0);
    const zeltest::Bytes bytes = zeltest::ReadFileBytes(dir.file(LocalName(1300000000, "_7_LogMic.wav")));
    // A 44-byte header plus two 16-bit samples; 0.5 × 32768 = 16384 and -0.5 gives -16384.
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(int16_t(GetU16(bytes.data() + 44)), 16384);
    EXPECT_EQ(int16_t(GetU16(bytes.data() + 46)), -16384);
}

TEST(AudioLogRecorder, ChannelCountsNoWavCanHoldRecordNothing) {
    // The recorder rejects each of these counts; the 64-float buffer covers the 25 values that one
    // 25-channel frame would read.
    for (int32_t channels : {0, -1, 25}) {
        AudioLogRecorder recorder(8, "LogBad.wav", channels);
        const float samples[64] = {};
        recorder.AddSamples(samples, 1);
        EXPECT_EQ(recorder.GetWriteIndex(), 0);
        MemoryFile file;
        recorder.ExportWav(&file);
        // Not even a header is written, while an empty recorder with an accepted count still
        // writes 44 bytes.
        EXPECT_EQ(file.GetSize(), 0u);
    }
}

// A file whose sample write waits until the test lets it go.
class StallingFile : public MemoryFile {
public:
    std::promise<void> entered;
    std::shared_future<void> release;

    int32_t Write(const void* buffer, uint32_t count) override {
        // Counts above 44 pass the header write through, so the stall hits the first sample write,
        // and stalled_ limits it to a single stall.
        if (count > 44 && !stalled_) {
            stalled_ = true;
            entered.set_value();
            release.wait();
        }
        return MemoryFile::Write(buffer, count);
    }

private:
    bool stalled_ = false;
};

TEST(AudioLogRecorder, ExportDoesNotHoldUpTheAudioPath) {
    AudioLogRecorder recorder(9, "LogMic.wav", 1);
    std::vector<float> block(320, 0.25f);
    recorder.AddSamples(block.data(), 320);

    std::promise<void> go;
    StallingFile file;
    file.release = go.get_future().share();
    std::future<void> entered = file.entered.get_future();
    // The lambda captures recorder and file by reference; both outlive the thread because join()
    // runs before the test ends.
    std::thread exporter([&] { recorder.ExportWav(&file); });
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // The export is inside its write; feeding the recorder must not wait for it.
    auto fed = std::async(std::launch::async, [&] { recorder.AddSamples(block.data(), 320); });
    const bool fedInTime = fed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The export is released before the result is checked, so a feed that failed to finish cannot
    // leave the exporter blocked and join() hung.
    go.set_value();
    exporter.join();
    EXPECT_TRUE(fedInTime);
    EXPECT_EQ(recorder.GetWriteIndex(), 640);
    // The export holds the ring as it was when the copy was taken.
    EXPECT_EQ(SamplesOf(file).size(), 320u);
}

}  // namespace
