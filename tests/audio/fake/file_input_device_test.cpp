/*
 * Tests the AU-file microphone in two parts: header checking, where Validate and Init must give
 * the same result and log the same error, and playback, where a stepped clock drives RecTick and a
 * recording lane keeps every delivered block. Each test writes AU bytes to the fixture's temp
 * file, opens a clone of a template device, starts recording, then ticks in 20 ms steps. Blocks
 * are 320 samples, and Counting samples run 1, 2, 3 and so on, so a block's values show which part
 * of the file it came from and where padding or a replay began.
 */
#include "audio/fake/file_input_device.h"
#include "tests/audio/device_fakes.h"
#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using zeltest::AuBytes;
using zeltest::Counting;

// The device is declared last, so it is destroyed first, before the lane and registry it was
// given.
struct FileInputFixture {
    zeltest::FakeRegistry registry;
    zeltest::SteppedClock clock;
    zeltest::TempDir dir;
    zeltest::RecordingLane lane;
    FileInputDeviceDef definition;
    // Clones are released through Destroy, not delete; reset in Open destroys any earlier clone
    // before the new one is taken.
    std::unique_ptr<InputDevice, void (*)(InputDevice*)> device{nullptr, [](InputDevice* d) { d->Destroy(); }};

    // The play-count test shows the count is replays after the first play: 0 plays once, 2 plays
    // three times, and -1 loops without end.
    explicit FileInputFixture(int32_t playCount = -1) {
        definition.path = dir.file("in.au");
        definition.name = "File mic";
        definition.guid = MakeFakeDeviceGuid("IFIL", definition.name);
        definition.playCount = playCount;
        // The GUID must be in the fake registry for the device to work; tests remove it to make
        // the device answer kDeviceRemoved.
        registry.Add(definition.guid);
    }
    // A clone is opened, not the template, and Init's result is the value compared with
    // Validate's.
    int32_t Open() {
        FileInputDevice templ(6, definition);
        device.reset(templ.Clone());
        return device->Init(&lane, 0);
    }
    // Ticks every 20 ms until `blocks` blocks have come (or far too many ticks passed).
    int32_t Pump(size_t blocks) {
        // The guard allows four ticks per wanted block plus ten, so a device that stops delivering
        // ends the loop instead of hanging; for 3 blocks that is at most 22 ticks of 20 ms.
        for (int guard = 0; guard < 4 * int(blocks) + 10 && lane.deliveries.size() < blocks; ++guard) {
            clock.clock.AdvanceMs(20);
            const int32_t result = device->RecTick();
            // The first non-zero result stops pumping and is returned.
            if (result != 0) return result;
        }
        return 0;
    }
    // Assumes every delivery held 320 samples, so block 2 is samples 640 to 959 of the flat
    // record.
    std::vector<float> Block(size_t index) {
        return std::vector<float>(lane.samplesSeen.begin() + int64_t(index * 320),
                                  lane.samplesSeen.begin() + int64_t((index + 1) * 320));
    }
};

// Each damaged header must give the same result from Validate and Init, log its message with the
// file's path, and leave no file open.
TEST(FileInputDevice, HeaderValidationTable) {
    struct Case {
        const char* what;
        std::string bytes;
        int32_t result;
        const char* message;
    } cases[] = {
        {"short", std::string(".snd\0\0\0", 7), 31,
         "Error reading AU file header. File: %s, result: 0, eof: 1, error: 0"},
        {"magic", "RIFF" + AuBytes(24, 6, 16000, 1, Counting(4)).substr(4), 31,
         "Error reading AU file header. Invalid magic: RIFF expected: .snd File: %s"},
        {"magic with zero byte", std::string("\0snd", 4) + AuBytes(24, 6, 16000, 1, Counting(4)).substr(4), 31,
         "Error reading AU file header. Invalid magic: \\x00snd expected: .snd File: %s"},
        {"offset", AuBytes(16, 6, 16000, 1, Counting(4)), 31,
         "Error reading AU file header. Data offset: 16, expected value >= 24 File: %s"},
        {"encoding", AuBytes(24, 3, 16000, 1, Counting(4)), 34,
         "Error reading AU file header. Invalid data_encoding: 3 expected: 6 (IEEE 32 bit float) File: %s"},
        {"rate", AuBytes(24, 6, 8000, 1, Counting(4)), 32,
         "Error reading AU file header. Invalid data_sample_rate: 8000 expected: 16000 File: %s"},
        {"channels", AuBytes(24, 6, 16000, 2, Counting(4)), 33,
         "Error reading AU file header. Invalid data_channels: 2 expected: 1 File: %s"},
        {"offset past end", AuBytes(1000, 6, 16000, 1, Counting(4)), 31,
         "Error reading AU file header. failed to seek to the start of the data segment. File: %s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileInputFixture f;
        // Every case overwrites the same path in a fresh fixture, so no case sees another's file.
        zeltest::WriteBytes(f.definition.path, c.bytes);
        EXPECT_EQ(FileInputDevice::Validate(f.definition), c.result);
        EXPECT_EQ(f.Open(), c.result);
        char expected[512];
        // The messages hold a %s that is filled with the path, as the device logs it.
        std::snprintf(expected, sizeof expected, c.message, f.definition.path.c_str());
        EXPECT_NE(f.registry.Logged(ERROR).find(expected), std::string::npos) << f.registry.Logged(ERROR);
        // After any header failure the device must not keep the file open.
        EXPECT_FALSE(static_cast<FileInputDevice*>(f.device.get())->HasOpenFile());
    }
}

// A missing file fails with kDeviceFileOpenFailed; a file listed among outputPaths fails with
// kDeviceFileInUse even though its header is valid.
TEST(FileInputDevice, ValidateRefusesMissingFilesAndFilesAnOutputWrites) {
    FileInputFixture f;
    EXPECT_EQ(FileInputDevice::Validate(f.definition), kDeviceFileOpenFailed);
    EXPECT_EQ(f.Open(), kDeviceFileOpenFailed);
    zeltest::WriteBytes(f.definition.path, AuBytes(24, 6, 16000, 1, Counting(10)));
    EXPECT_EQ(FileInputDevice::Validate(f.definition), 0);
    f.registry.outputPaths.insert(f.definition.path);
    EXPECT_EQ(FileInputDevice::Validate(f.definition), kDeviceFileInUse);
    EXPECT_NE(f.registry.Logged(DEBUG).find("Validation failed an output device already exists using that file"),
              std::string::npos);
}

// A data offset of 28 with a 4-byte annotation must be skipped; the 100 samples fill less than one
// block, so each block is 1 to 100 then 220 zeros, and looping starts the next play in a fresh
// block.
TEST(FileInputDevice, AnnotationIsSkippedAndShortEndIsPaddedThenLoops) {
    FileInputFixture f(-1);
    zeltest::WriteBytes(f.definition.path, AuBytes(28, 6, 16000, 1, Counting(100), "note"));
    ASSERT_EQ(f.Open(), 0);
    ASSERT_EQ(f.device->StartRec(), 0);
    ASSERT_EQ(f.Pump(3), 0);
    for (int block = 0; block < 3; ++block) {
        const auto samples = f.Block(size_t(block));
        for (int i = 0; i < 100; ++i) ASSERT_EQ(samples[i], float(i + 1)) << block;
        for (int i = 100; i < 320; ++i) ASSERT_EQ(samples[i], 0.0f) << block;
    }
}

// 700 samples make three blocks per play, the third holding 60 samples and 260 zeros; play count 0
// gives 3 blocks, 2 gives 9.
TEST(FileInputDevice, PlayCountsDeliverTheFileThatManyTimes) {
    struct Case {
        int32_t playCount;
        int plays;  // -1: still looping after many
    } cases[] = {{0, 1}, {2, 3}, {-1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playCount);
        FileInputFixture f(c.playCount);
        zeltest::WriteBytes(f.definition.path, AuBytes(24, 6, 16000, 1, Counting(700)));  // 2 blocks and 60 samples
        ASSERT_EQ(f.Open(), 0);
        ASSERT_EQ(f.device->StartRec(), 0);
        // For a finite count Pump(30) ends through its guard; the 20 extra ticks then show nothing
        // more arrives.
        ASSERT_EQ(f.Pump(30), 0);
        for (int more = 0; more < 20; ++more) {
            f.clock.clock.AdvanceMs(20);
            ASSERT_EQ(f.device->RecTick(), 0);
        }
        const size_t blocks = f.lane.deliveries.size();
        if (c.plays < 0) {
            // 30 pumped blocks plus 20 more ticks should give about 50 blocks; 45 leaves slack.
            EXPECT_GE(blocks, 45u);
        } else {
            EXPECT_EQ(blocks, size_t(3 * c.plays));
            EXPECT_EQ(static_cast<FileInputDevice*>(f.device.get())->RemainingPlays(), 0);
        }
        for (size_t b = 0; b < blocks; ++b) {
            const auto samples = f.Block(b);
            // Because every play starts on a block boundary, the place within a play is the block
            // number modulo 3.
            const size_t inPlay = b % 3;
            for (size_t i = 0; i < 320; ++i) {
                const size_t position = inPlay * 320 + i;
                ASSERT_EQ(samples[i], position < 700 ? float(position + 1) : 0.0f) << b << " " << i;
            }
        }
    }
}

// Play count 1 means two plays; 1700 samples take six blocks (1920 samples), the last with 100
// real samples and 220 zeros.
TEST(FileInputDevice, PlaysASoxFileSampleExact) {
    if (!zeltest::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
    FileInputFixture f(1);
    // sox writes a header with an annotation; 1700 samples leave a short last block.
    auto made = zeltest::RunProgram({"sox", "-r", "16000", "-n", "-c", "1", "-e", "floating-point", "-b", "32", "-t",
                                     "au", f.definition.path, "synth", "1700s", "sine", "440", "vol", "0.5"});
    ASSERT_EQ(made.exitCode, 0);
    // Sox converts its own file to raw big-endian floats, giving a reference read without the
    // device.
    auto raw = zeltest::RunProgram({"sox", "-t", "au", f.definition.path, "-t", "raw", "-e", "floating-point", "-b",
                                    "32", "-B", "-"});
    ASSERT_EQ(raw.exitCode, 0);
    const std::vector<float> reference = zeltest::BigEndianFloats(raw.output);
    ASSERT_EQ(reference.size(), 1700u);
    ASSERT_EQ(f.Open(), 0);
    ASSERT_EQ(f.device->StartRec(), 0);
    ASSERT_EQ(f.Pump(12), 0);
    // Extra ticks past the second play must not add blocks.
    for (int more = 0; more < 10; ++more) {
        f.clock.clock.AdvanceMs(20);
        f.device->RecTick();
    }
    ASSERT_EQ(f.lane.deliveries.size(), 12u);  // 6 blocks per play, played twice
    for (int play = 0; play < 2; ++play) {
        for (size_t i = 0; i < 1920; ++i) {
            const float expected = i < 1700 ? reference[i] : 0.0f;
            ASSERT_EQ(f.lane.samplesSeen[size_t(play) * 1920 + i], expected) << play << " " << i;
        }
    }
}

// Even with 100 ms of clock passed, a removed definition makes the tick fail before any block is
// delivered.
TEST(FileInputDevice, RemovedDefinitionAnswers25) {
    FileInputFixture f;
    zeltest::WriteBytes(f.definition.path, AuBytes(24, 6, 16000, 1, Counting(1000)));
    ASSERT_EQ(f.Open(), 0);
    ASSERT_EQ(f.device->StartRec(), 0);
    f.registry.Remove(f.definition.guid);
    f.clock.clock.AdvanceMs(100);
    EXPECT_EQ(f.device->RecTick(), kDeviceRemoved);
    EXPECT_TRUE(f.lane.deliveries.empty());
}

// Random damage to the header and length of a valid file: every outcome is one of the device's results, and a
// device that opened one plays it without fault.
TEST(FileInputDevice, CorruptedHeadersEndOnlyInTheDevicesErrors) {
    FileInputFixture f;
    const std::string good = AuBytes(24, 6, 16000, 1, Counting(400));
    // A fixed seed makes every round repeat the same way.
    std::mt19937 random(20261213);
    int opened = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = good;
        const int damage = 1 + int(random() % 4);
        for (int d = 0; d < damage; ++d) {
            // Positions 0 to 27 cover the 24-byte header and the first sample; a short file
            // ignores positions past its end.
            const size_t at = random() % 28;
            // A quarter of damaged bytes become zero, so zero magic bytes, offsets and rates are
            // met often.
            if (at < bytes.size()) bytes[at] = char(random() % 4 == 0 ? 0 : random());
        }
        // One round in five truncates to a random length below the original, which may be empty.
        if (random() % 5 == 0) bytes.resize(random() % bytes.size());
        zeltest::WriteBytes(f.definition.path, bytes);
        const int32_t validated = FileInputDevice::Validate(f.definition);
        // Only success or the header results 31 to 34 seen in the table may come from Validate.
        ASSERT_TRUE(validated == 0 || (validated >= 31 && validated <= 34)) << validated;
        const int32_t result = f.Open();
        ASSERT_EQ(result, validated);
        if (result != 0) continue;
        ++opened;
        ASSERT_EQ(f.device->StartRec(), 0);
        for (int tick = 0; tick < 4; ++tick) {
            f.clock.clock.AdvanceMs(20);
            const int32_t ticked = f.device->RecTick();
            // Ticks on an opened file may return any result from 27 to 34, but no other value.
            ASSERT_TRUE(ticked == 0 || (ticked >= 27 && ticked <= 34)) << ticked;
        }
    }
    // At least one round must open, so the playback part ran.
    EXPECT_GT(opened, 0);
}

}  // namespace
