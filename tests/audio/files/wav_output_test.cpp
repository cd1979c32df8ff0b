/*
 * Tests a WAV writer that turns float or double samples into 16-bit linear PCM, through a memory
 * file or a disk file. The writer puts a 44-byte header of zeros down when it is built and fills
 * the header in at Close. It adds a cue chunk and a LIST/adtl chunk when cues exist. Each error
 * code, once set, is what every later call returns, and no further write reaches the file.
 * FaultyFile refuses chosen writes so each step can fail in turn, and sox and Python's wave module
 * check that real readers accept the output.
 */
#include "audio/files/wav_output.h"

#include "foundation/memory_file.h"
#include "tests/audio/files/wav_bytes_builder.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using zeltest::GetU16;
using zeltest::GetU32;

// Builds the string from an explicit length, so embedded zero bytes such as the label padding in
// "ab\0\0" take part in the comparison.
std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A memory file that refuses writes once told to, and counts what reaches it.
class FaultyFile : public MemoryFile {
public:
    // When set, Open fails before the base file is opened, so the writer never gets a file to
    // write to.
    bool openFails = false;
    // Counts down once per accepted Write; when it reaches 0, every later Write returns 0 bytes
    // and leaves the data unchanged.
    int writesBeforeFailure = -1;  // -1: never fail
    bool closeFails = false;
    // Counts every call to Write, refused ones included, so tests can prove a write was never
    // tried.
    int writes = 0;

    bool Open(const char* name) override { return !openFails && MemoryFile::Open(name); }
    // The call is counted before the refusal check, so a refused write still adds to writes.
    int32_t Write(const void* buffer, uint32_t count) override {
        ++writes;
        if (writesBeforeFailure == 0) return 0;
        if (writesBeforeFailure > 0) --writesBeforeFailure;
        return MemoryFile::Write(buffer, count);
    }
    // Never calls the base Close: the data stays readable after the writer closes, and closeFails
    // only decides what is reported.
    bool Close() override { return !closeFails; }
};

// With no samples, Close still patches the header: the RIFF size is 44 - 8 = 36 and the data size
// is 0.
TEST(WavOutput, EmptyFileIsTheBareHeader) {
    MemoryFile file;
    WavOutput writer(16000, 1, "empty.wav", &file);
    ASSERT_EQ(writer.GetErrorCode(), 0);
    EXPECT_STREQ(writer.GetErrorText(), "");
    EXPECT_STREQ(file.GetName(), "empty.wav");
    // The placeholders are zeros until Close.
    ASSERT_EQ(file.GetSize(), 44u);
    // Before Close, even the first four bytes, where "RIFF" goes, are still zero.
    EXPECT_EQ(GetU32(file.GetData()), 0u);

    EXPECT_EQ(writer.Close(), 0);
    ASSERT_EQ(file.GetSize(), 44u);
    EXPECT_EQ(Text(file.GetData(), 4), "RIFF");
    EXPECT_EQ(GetU32(file.GetData() + 4), 36u);
    EXPECT_EQ(GetU32(file.GetData() + 40), 0u);
    // Find gives the byte offset of a chunk, or -1 when the chunk was not written, as with the cue
    // chunk here.
    EXPECT_EQ(writer.GetChunkIndex().Find(kWavIdRiff), 0);
    EXPECT_EQ(writer.GetChunkIndex().Find(kWavIdFmt), 12);
    EXPECT_EQ(writer.GetChunkIndex().Find(kWavIdData), 36);
    EXPECT_EQ(writer.GetChunkIndex().Find(kWavIdCue), -1);
}

// Each input value is i - 160 divided by 32768, so every sample converts back to an exact integer
// from -160 to 159.
TEST(WavOutput, MonoBlockLayout) {
    MemoryFile file;
    WavOutput writer(16000, 1, "mono.wav", &file);
    std::vector<float> block(320);
    for (int i = 0; i < 320; ++i) block[i] = float(i - 160) / 32768.0f;
    const float* planes[] = {block.data()};
    EXPECT_EQ(writer.WritePlanarFloat(planes, 320), 0);
    EXPECT_EQ(writer.GetTotalFrames(), 320);
    EXPECT_EQ(writer.GetPosition(), 320);
    EXPECT_EQ(writer.Close(), 0);

    // 320 mono frames of 2 bytes give 640 data bytes, and 44 + 640 = 684.
    ASSERT_EQ(file.GetSize(), 684u);
    const uint8_t* d = file.GetData();
    EXPECT_EQ(Text(d, 4), "RIFF");
    // The RIFF size counts everything after its own 8-byte header: 684 - 8 = 676.
    EXPECT_EQ(GetU32(d + 4), 676u);
    EXPECT_EQ(Text(d + 8, 8), "WAVEfmt ");
    EXPECT_EQ(GetU32(d + 16), 16u);
    EXPECT_EQ(GetU16(d + 20), 1);       // linear PCM
    EXPECT_EQ(GetU16(d + 22), 1);       // channels
    EXPECT_EQ(GetU32(d + 24), 16000u);  // rate
    // The byte rate is rate × channels × 2 bytes: 16000 × 1 × 2 = 32000.
    EXPECT_EQ(GetU32(d + 28), 32000u);  // byte rate
    EXPECT_EQ(GetU16(d + 32), 2);       // block align
    EXPECT_EQ(GetU16(d + 34), 16);
    EXPECT_EQ(Text(d + 36, 4), "data");
    EXPECT_EQ(GetU32(d + 40), 640u);
    for (int i = 0; i < 320; ++i) ASSERT_EQ(int16_t(GetU16(d + 44 + 2 * i)), i - 160) << i;
}

// The edge rates 11025 and 192000 and the edge channel counts 1 and 24 are accepted; one step past
// either end gives code 4 for the rate or code 3 for the channels.
TEST(WavOutput, RatesAndChannelCounts) {
    struct Case {
        int32_t rate, channels, code;
        const char* text;
    } cases[] = {
        {11025, 1, 0, ""},
        {192000, 24, 0, ""},
        {11024, 1, 4, "ERROR 4 - Sample Rate Not Supported"},
        {192001, 2, 4, "ERROR 4 - Sample Rate Not Supported"},
        {48000, 25, 3, "ERROR 3 - Channel Count Not Supported"},
        {48000, 0, 3, "ERROR 3 - Channel Count Not Supported"},
        {48000, -2, 3, "ERROR 3 - Channel Count Not Supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        FaultyFile file;
        WavOutput writer(c.rate, c.channels, "x.wav", &file);
        EXPECT_EQ(writer.GetErrorCode(), c.code);
        EXPECT_STREQ(writer.GetErrorText(), c.text);
        // A rejected format must make the write and Close return the same code, and must never
        // call Write on the file.
        if (c.code != 0) {
            // Nothing is written, ever.
            const float sample = 0.5f;
            EXPECT_EQ(writer.WriteInterleavedFloat(&sample, 1), c.code);
            EXPECT_EQ(writer.Close(), c.code);
            EXPECT_EQ(file.writes, 0);
            EXPECT_EQ(file.GetSize(), 0u);
        } else {
            EXPECT_EQ(writer.Close(), 0);
            EXPECT_EQ(GetU16(file.GetData() + 22), c.channels);
            EXPECT_EQ(GetU32(file.GetData() + 24), uint32_t(c.rate));
        }
    }
}

// The 16-bit sample every write member makes of one input value.
struct Converted {
    // One field per write member, so one input shows how each member rounds and clamps.
    int16_t planarFloat, interleavedFloat, planarDouble, interleavedDouble;
};

// Uses a fresh mono writer for each member and reads the sample at offset 44 before Close; the
// header is still zeros at that point, but the sample is already in place.
Converted ConvertAll(double x) {
    Converted out{};
    int16_t* targets[] = {&out.planarFloat, &out.interleavedFloat, &out.planarDouble, &out.interleavedDouble};
    for (int member = 0; member < 4; ++member) {
        MemoryFile file;
        WavOutput writer(16000, 1, "c.wav", &file);
        const float f = float(x);
        const float* fp[] = {&f};
        const double* dp[] = {&x};
        switch (member) {
            case 0: writer.WritePlanarFloat(fp, 1); break;
            case 1: writer.WriteInterleavedFloat(&f, 1); break;
            case 2: writer.WritePlanarDouble(dp, 1); break;
            case 3: writer.WriteInterleavedDouble(&x, 1); break;
        }
        // 44 header bytes plus one 2-byte sample.
        EXPECT_EQ(file.GetSize(), 46u);
        *targets[member] = int16_t(GetU16(file.GetData() + 44));
    }
    return out;
}

TEST(WavOutput, SampleConversionAndRounding) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // (0.5 - 2^-25) + 0.5 rounds to 1 in single precision, not in double or extended precision.
    const double justBelowHalfFloat = (0.5 - std::ldexp(1.0, -25)) / 32768.0;
    // The largest double below 0.5: + 0.5 rounds to 1 in double precision, not in extended precision.
    const double justBelowHalfDouble = std::nextafter(0.5, 0.0) / 32768.0;
    // Each case gives one input and the sample each member is expected to produce. Inputs of 1.0
    // or more clamp to 32767, and NaN becomes -32768. A halfway value rounds away from zero, as
    // 2.5 becomes 3. For negative halfway values such as -2.5 and -32767.5, the planar double
    // member is expected to give -2 and -32767.
    struct Case {
        double x;
        Converted expected;
    } cases[] = {
        {1.0, {32767, 32767, 32767, 32767}},
        {-1.0, {-32768, -32768, -32768, -32768}},
        {0.5, {16384, 16384, 16384, 16384}},
        {-0.00001, {0, 0, 0, 0}},
        {nan, {-32768, -32768, -32768, -32768}},
        {2.0, {32767, 32767, 32767, 32767}},
        {-2.5 / 32768, {-3, -3, -2, -3}},
        {2.5 / 32768, {3, 3, 3, 3}},
        {-0.4 / 32768, {0, 0, 0, 0}},
        {justBelowHalfFloat, {1, 1, 0, 0}},
        {justBelowHalfDouble, {1, 1, 0, 0}},
        {32766.5 / 32768, {32767, 32767, 32767, 32767}},
        {-32767.5 / 32768, {-32768, -32768, -32767, -32768}},
    };
    for (const Case& c : cases) {
        // Traces the input already scaled to sample units, so a failure shows the value being
        // rounded.
        SCOPED_TRACE(testing::Message() << "x * 32768 = " << c.x * 32768);
        const Converted got = ConvertAll(c.x);
        EXPECT_EQ(got.planarFloat, c.expected.planarFloat);
        EXPECT_EQ(got.interleavedFloat, c.expected.interleavedFloat);
        EXPECT_EQ(got.planarDouble, c.expected.planarDouble);
        EXPECT_EQ(got.interleavedDouble, c.expected.interleavedDouble);
    }
}

// Each planar frame is interleaved in channel order, so the file must hold 1, 2, 3, … in order
// across every block and across the change to interleaved input.
TEST(WavOutput, ChannelOrderAndGrowingBlocks) {
    MemoryFile file;
    WavOutput writer(48000, 3, "three.wav", &file);
    std::vector<int> expected;
    int next = 1;
    // Blocks of changing size: the conversion buffer grows and is reused.
    for (int frames : {2, 5, 1, 7}) {
        std::vector<double> planes[3];
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < 3; ++c) {
                planes[c].push_back(next / 32768.0);
                expected.push_back(next++);
            }
        }
        const double* p[] = {planes[0].data(), planes[1].data(), planes[2].data()};
        ASSERT_EQ(writer.WritePlanarDouble(p, frames), 0);
    }
    // Interleaved input is written as it stands.
    std::vector<float> interleaved;
    for (int i = 0; i < 6; ++i) {
        interleaved.push_back(float(next) / 32768.0f);
        expected.push_back(next++);
    }
    ASSERT_EQ(writer.WriteInterleavedFloat(interleaved.data(), 2), 0);
    // The blocks hold 2 + 5 + 1 + 7 = 15 planar frames, and 2 interleaved frames follow, giving
    // 17.
    EXPECT_EQ(writer.GetTotalFrames(), 17);
    ASSERT_EQ(writer.Close(), 0);
    // 17 frames × 3 channels = 51 samples, which is 102 data bytes after the 44-byte header.
    ASSERT_EQ(file.GetSize(), 44u + 2 * expected.size());
    EXPECT_EQ(GetU32(file.GetData() + 40), 2 * expected.size());
    // The block align is 3 channels × 2 bytes = 6.
    EXPECT_EQ(GetU16(file.GetData() + 32), 6);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(int16_t(GetU16(file.GetData() + 44 + 2 * i)), expected[i]);
}

// Stereo, 10 frames: 40 data bytes end at 84. A cue chunk of 8 + 52 bytes and a LIST chunk of 8 +
// 36 bytes follow, giving 188 bytes in all.
TEST(WavOutput, CueAndLabelChunks) {
    MemoryFile file;
    WavOutput writer(16000, 2, "cues.wav", &file);
    std::vector<float> frames(2 * 10, 0.25f);
    ASSERT_EQ(writer.WriteInterleavedFloat(frames.data(), 10), 0);
    // The cue offset is counted from the current position: 10 + 3 = 13.
    EXPECT_EQ(writer.AddCue("ab", 3), 0);  // at frame 13
    // A numbered cue takes its number's decimal text as its label.
    EXPECT_EQ(writer.AddNumberedCue(-45, 0), 0);  // "-45" at frame 10
    EXPECT_EQ(writer.GetCueList().Count(), 2u);
    // Each label adds 8 header bytes, a 4-byte id and its even-rounded text (12 + 4 here), on top
    // of the 4-byte "adtl" tag: 36 in all.
    EXPECT_EQ(writer.GetCueList().BodySize(), 4u + 12 + 4 + 12 + 4);
    ASSERT_EQ(writer.Close(), 0);

    const uint8_t* d = file.GetData();
    const size_t dataEnd = 44 + 40;
    ASSERT_EQ(file.GetSize(), dataEnd + 8 + 52 + 8 + 36);
    EXPECT_EQ(GetU32(d + 4), file.GetSize() - 8);
    EXPECT_EQ(GetU32(d + 40), 40u);  // the data size leaves the cue chunks out
    const uint8_t* cue = d + dataEnd;
    EXPECT_EQ(Text(cue, 4), "cue ");
    EXPECT_EQ(GetU32(cue + 4), 52u);
    EXPECT_EQ(GetU32(cue + 8), 2u);
    // Each 24-byte cue record holds the id, position, "data" chunk id, chunk start, block start
    // and sample offset; ids run from 1 in the order the cues were added.
    const uint32_t records[2][6] = {{1, 13, kWavIdData, 0, 0, 13}, {2, 10, kWavIdData, 0, 0, 10}};
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < 6; ++k) EXPECT_EQ(GetU32(cue + 12 + 24 * r + 4 * k), records[r][k]) << r << "," << k;
    }
    const uint8_t* list = cue + 8 + 52;
    EXPECT_EQ(Text(list, 4), "LIST");
    // 4 for "adtl" plus two labl entries of 8 + 4 + 4 bytes.
    EXPECT_EQ(GetU32(list + 4), 36u);
    EXPECT_EQ(Text(list + 8, 4), "adtl");
    EXPECT_EQ(Text(list + 12, 4), "labl");
    EXPECT_EQ(GetU32(list + 16), 8u);
    EXPECT_EQ(GetU32(list + 20), 1u);
    EXPECT_EQ(Text(list + 24, 4), std::string("ab\0\0", 4));
    EXPECT_EQ(Text(list + 28, 4), "labl");
    EXPECT_EQ(GetU32(list + 32), 8u);
    EXPECT_EQ(GetU32(list + 36), 2u);
    EXPECT_EQ(Text(list + 40, 4), std::string("-45\0", 4));
}

// A label takes its length plus a terminating zero, rounded up to even: "ab" gives 3 → 4, "abc"
// gives 4, and "" gives 1 → 2.
TEST(WavOutput, LabelSizesRoundUpToEven) {
    WavCueList list;
    list.Append("ab", 0);
    list.Append("abc", 0);
    list.Append("", 0);
    EXPECT_EQ(list.Points()[0].labelSize, 4u);
    EXPECT_EQ(list.Points()[1].labelSize, 4u);
    EXPECT_EQ(list.Points()[2].labelSize, 2u);
    EXPECT_EQ(list.Points()[1].label, std::string("abc\0", 4));
    EXPECT_EQ(list.BodySize(), 4u + 16 + 16 + 14);
    // Find looks a point up by its id, and the three appended points were given ids 1 to 3.
    EXPECT_EQ(list.Find(3)->id, 3u);
    EXPECT_EQ(list.Find(4), nullptr);

    // A list whose points fall short of its count is not written.
    WavCueList loaded;
    loaded.AppendPoint(7, 100);
    MemoryFile file;
    // The point added without a label does not count, so 0 is written. Each chunk is then an
    // 8-byte header plus a 4-byte count or "adtl" tag: 12 + 12 bytes.
    EXPECT_EQ(loaded.WriteChunks(file), 0);  // count 0: two empty chunks
    EXPECT_EQ(file.GetSize(), 12u + 12u);
}

// With code 2 set, every write and AddCue returns 2, and no cue is recorded.
TEST(WavOutput, UnopenableFileIsNeverTouched) {
    FaultyFile file;
    file.openFails = true;
    WavOutput writer(16000, 1, "nope.wav", &file);
    EXPECT_EQ(writer.GetErrorCode(), 2);
    EXPECT_STREQ(writer.GetErrorText(), "ERROR 2 - File Could Not be Opened");
    const float sample = 0.1f;
    const double dsample = 0.1;
    const float* fp[] = {&sample};
    const double* dp[] = {&dsample};
    EXPECT_EQ(writer.WritePlanarFloat(fp, 1), 2);
    EXPECT_EQ(writer.WriteInterleavedFloat(&sample, 1), 2);
    EXPECT_EQ(writer.WritePlanarDouble(dp, 1), 2);
    EXPECT_EQ(writer.WriteInterleavedDouble(&dsample, 1), 2);
    EXPECT_EQ(writer.AddCue("x", 0), 2);
    EXPECT_EQ(writer.GetCueList().Count(), 0u);
    EXPECT_EQ(writer.Close(), 2);
    EXPECT_EQ(file.writes, 0);

    // A disk file in a folder that does not exist.
    zeltest::TempDir dir;
    // A null file makes the writer open a disk file by path, and a path whose folder is missing
    // fails with code 2.
    WavOutput onDisk(16000, 1, dir.file("missing/x.wav").c_str(), nullptr);
    EXPECT_EQ(onDisk.GetErrorCode(), 2);
    EXPECT_EQ(onDisk.Close(), 2);
}

// A default writer reports code 2 and -1 from each format getter; Ignore must be callable without
// a file.
TEST(WavOutput, DefaultWriterHasNothing) {
    WavOutput writer;
    EXPECT_EQ(writer.GetErrorCode(), 2);
    EXPECT_EQ(writer.GetSampleRate(), -1);
    EXPECT_EQ(writer.GetChannels(), -1);
    EXPECT_EQ(writer.GetTotalFrames(), -1);
    EXPECT_EQ(writer.GetBitsPerSample(), -1);
    const float sample = 0.0f;
    EXPECT_EQ(writer.WriteInterleavedFloat(&sample, 1), 2);
    EXPECT_EQ(writer.Close(), 2);
    writer.Ignore(1, 2);
}

// The write numbers run 0–2 for the placeholders, 3 for the block and 4–7 for the chunks written
// at Close. A refusal at any of them must end in code 7.
TEST(WavOutput, RefusedWritesFailTheFile) {
    const float block[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Each write the writer makes, in order: three placeholders, one block, then at Close the cue chunks,
    // fmt, data header and RIFF header.
    for (int failing = 0; failing < 8; ++failing) {
        SCOPED_TRACE(testing::Message() << "write " << failing << " refused");
        FaultyFile file;
        file.writesBeforeFailure = failing;
        WavOutput writer(16000, 1, "f.wav", &file);
        // A refused placeholder fails the writer while it is being built.
        if (failing < 3) {
            EXPECT_EQ(writer.GetErrorCode(), 7);
            EXPECT_STREQ(writer.GetErrorText(), "ERROR 7 - File Could Not be Written");
            EXPECT_EQ(writer.Close(), 7);
            continue;
        }
        ASSERT_EQ(writer.GetErrorCode(), 0);
        const int32_t written = writer.WriteInterleavedFloat(block, 4);
        // Only a refusal of the block's own write shows at once; a later refusal only shows at
        // Close.
        EXPECT_EQ(written, failing == 3 ? 7 : 0);
        writer.AddCue("mark", 0);
        EXPECT_EQ(writer.Close(), 7);
        // The code stays.
        EXPECT_EQ(writer.WriteInterleavedFloat(block, 4), 7);
    }

    // A close that loses data fails too.
    FaultyFile file;
    file.closeFails = true;
    WavOutput writer(16000, 1, "f.wav", &file);
    EXPECT_EQ(writer.Close(), 7);
}

// The size is checked before samples are read, so passing one float with a huge frame count is
// never read past.
TEST(WavOutput, FilesBeyondTheFileInterfaceAreRefused) {
    MemoryFile file;
    WavOutput writer(16000, 1, "big.wav", &file);
    const float sample = 0.0f;
    // 2^30 mono frames would take the file past 2^31 - 1 bytes; refused before any sample is read.
    EXPECT_EQ(writer.WriteInterleavedFloat(&sample, 1 << 30), 7);
    // The header alone remains: the refused block adds nothing.
    EXPECT_EQ(file.GetSize(), 44u);
}

// A second Close returns 0 and leaves the bytes unchanged, and any write after Close fails with 7.
TEST(WavOutput, CloseOnceAndNoWritesAfter) {
    MemoryFile file;
    WavOutput writer(16000, 1, "once.wav", &file);
    const float sample = 0.5f;
    writer.WriteInterleavedFloat(&sample, 1);
    EXPECT_EQ(writer.Close(), 0);
    const std::vector<uint8_t> closed(file.GetData(), file.GetData() + file.GetSize());
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_EQ(writer.WriteInterleavedFloat(&sample, 1), 7);
    EXPECT_EQ(std::vector<uint8_t>(file.GetData(), file.GetData() + file.GetSize()), closed);
}

// sox and Python's wave module read what the writer writes.
class WavOutputReadByTools : public testing::Test {
protected:
    // GTEST_SKIP here skips the test body, so a machine without sox passes instead of failing.
    void SetUp() override {
        if (!zeltest::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
    }
    zeltest::TempDir dir_;
};

TEST_F(WavOutputReadByTools, SoxAndPythonReadFormatAndSamples) {
    const std::string path = dir_.file("tone.wav");
    constexpr int kFrames = 1234;
    std::vector<int16_t> expected;
    {
        // Written in a scope so the writer is destroyed before the tools read the file.
        WavOutput writer(22050, 2, path.c_str(), nullptr);
        ASSERT_EQ(writer.GetErrorCode(), 0);
        std::vector<float> left(kFrames), right(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            left[i] = 0.8f * float(std::sin(i * 0.05));
            // Produces exact 16-bit steps that wrap across the whole signed range, including
            // -32768.
            right[i] = float(((i * 37) % 65536) - 32768) / 32768.0f;
        }
        const float* planes[] = {left.data(), right.data()};
        ASSERT_EQ(writer.WritePlanarFloat(planes, 600), 0);
        const float* rest[] = {left.data() + 600, right.data() + 600};
        // Splits the frames 600 + 634 to check that the writer keeps its place across calls.
        ASSERT_EQ(writer.WritePlanarFloat(rest, kFrames - 600), 0);
        // A cue offset of -1234 from position 1234 lands on frame 0, so the tools must accept a
        // file that has cue and LIST chunks.
        writer.AddCue("start", -kFrames);
        ASSERT_EQ(writer.Close(), 0);
        for (int i = 0; i < kFrames; ++i) {
            for (float x : {left[i], right[i]}) {
                const float v = x * 32768.0f;
                // Rounds the way the writer does: clamp at 32767, then add or subtract 0.5 and
                // truncate toward zero.
                expected.push_back(int16_t(v >= 32767.0f ? 32767 : int32_t(v > 0 ? v + 0.5f : v - 0.5f)));
            }
        }
    }

    // Runs "sox --i" with one query option and returns its stdout, which ends in a newline.
    const auto info = [&](const char* option) {
        const zeltest::ToolResult r = zeltest::RunProgram({"sox", "--i", option, path});
        EXPECT_EQ(r.exitCode, 0);
        return r.output;
    };
    EXPECT_EQ(info("-r"), "22050\n");
    EXPECT_EQ(info("-c"), "2\n");
    EXPECT_EQ(info("-s"), std::to_string(kFrames) + "\n");
    EXPECT_EQ(info("-b"), "16\n");
    EXPECT_EQ(info("-e"), "Signed Integer PCM\n");

    const zeltest::ToolResult raw = zeltest::RunProgram({"sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-"});
    ASSERT_EQ(raw.exitCode, 0);
    ASSERT_EQ(raw.output.size(), expected.size() * 2);
    EXPECT_EQ(raw.output, std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));

    // The path reaches Python through stdin, not in the script text, so any character in the
    // temporary path is safe to pass.
    const zeltest::ToolResult py = zeltest::RunPython(
        "import sys, wave\n"
        "w = wave.open(sys.stdin.readline().strip(), 'rb')\n"
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
        "sys.stdout.write(w.readframes(w.getnframes()).hex())\n",
        path + "\n");
    ASSERT_EQ(py.exitCode, 0);
    const std::string header = "2 2 22050 " + std::to_string(kFrames) + "\n";
    ASSERT_EQ(py.output.substr(0, header.size()), header);
    EXPECT_EQ(py.output.substr(header.size()), zeltest::ToHex(expected.data(), expected.size() * 2));
}

}  // namespace
