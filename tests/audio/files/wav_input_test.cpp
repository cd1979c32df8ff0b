/*
 * Tests WavInput, the PCM WAV reader, along with its chunk index and cue list. Input files come
 * from WavOutput, from the byte builder for exact layouts including damaged ones, and from sox
 * when it is installed, and a final test mutates two seed files thousands of times. The tests pin
 * the reader's codes: 0 for success, 1 once the data runs out, 2 for a missing file, 5 for damaged
 * or unsupported content and 6 for an unsupported channel count. A failed reader keeps returning
 * its code from Read and Seek, positions count frames, and full scale maps to -1.0.
 */
#include "audio/files/wav_input.h"

#include "audio/files/wav_output.h"
#include "tests/audio/files/wav_bytes_builder.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zeltest;

class WavInputTest : public testing::Test {
protected:
    // Writes the bytes into the fixture's temporary directory and returns the path; the default
    // name is shared, so each call without a name replaces the previous file.
    std::string Write(const Bytes& bytes, const std::string& name = "in.wav") {
        const std::string path = dir_.file(name);
        WriteFileBytes(path, bytes);
        return path;
    }
    TempDir dir_;
};

TEST_F(WavInputTest, ReadsWhatTheWriterWrote) {
    const std::string path = dir_.file("round.wav");
    constexpr int kFrames = 100;
    std::vector<double> expected;  // interleaved, 3 channels
    {
        WavOutput writer(44100, 3, path.c_str(), nullptr);
        // (i × 641) mod 65536 - 32768 is always a whole number in the 16-bit range, and divided by
        // 32768 it survives the 16-bit file exactly, so the reads can be compared with ==.
        for (int i = 0; i < kFrames * 3; ++i) expected.push_back(double((i * 641) % 65536 - 32768) / 32768.0);
        ASSERT_EQ(writer.WriteInterleavedDouble(expected.data(), kFrames), 0);
        ASSERT_EQ(writer.Close(), 0);
    }
    WavInput reader(path.c_str());
    ASSERT_EQ(reader.GetErrorCode(), 0);
    EXPECT_STREQ(reader.GetErrorText(), "");
    EXPECT_EQ(reader.GetSampleRate(), 44100);
    EXPECT_EQ(reader.GetChannels(), 3);
    EXPECT_EQ(reader.GetTotalFrames(), kFrames);
    EXPECT_EQ(reader.GetBitsPerSample(), 16);
    // 44 is the canonical header size: fmt directly followed by data, with no other chunk in
    // between.
    EXPECT_EQ(reader.GetDataStart(), 44u);

    // Every member, one after the other, continues where the last stopped.
    std::vector<double> a(30), b(30), c(30);
    double* dplanes[] = {a.data(), b.data(), c.data()};
    // Reads of 10, 20, 30 and 40 frames use all four read forms and consume the 100 frames
    // exactly; a planar buffer holds one channel, an interleaved one channels × frames values.
    ASSERT_EQ(reader.ReadPlanarDouble(dplanes, 10), 0);
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(a[f], expected[3 * f]);
        EXPECT_EQ(b[f], expected[3 * f + 1]);
        EXPECT_EQ(c[f], expected[3 * f + 2]);
    }
    std::vector<float> fi(3 * 20);
    ASSERT_EQ(reader.ReadInterleavedFloat(fi.data(), 20), 0);
    // The float read starts at frame 10, which is interleaved sample 30.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(fi[i], float(expected[30 + i]));
    std::vector<float> fa(30), fb(30), fc(30);
    float* fplanes[] = {fa.data(), fb.data(), fc.data()};
    ASSERT_EQ(reader.ReadPlanarFloat(fplanes, 30), 0);
    for (int f = 0; f < 30; ++f) EXPECT_EQ(fb[f], float(expected[3 * (30 + f) + 1]));
    std::vector<double> di(3 * 40);
    ASSERT_EQ(reader.ReadInterleavedDouble(di.data(), 40), 0);
    for (int i = 0; i < 120; ++i) EXPECT_EQ(di[i], expected[180 + i]);
    EXPECT_EQ(reader.GetPosition(), 100);
    EXPECT_EQ(reader.GetFramesRemaining(), 0);

    // Back to frame 50.
    EXPECT_EQ(reader.Seek(50), 0);
    EXPECT_EQ(reader.GetPosition(), 50);
    ASSERT_EQ(reader.ReadInterleavedDouble(di.data(), 1), 0);
    // Frame 50 of three channels starts at interleaved sample 150.
    EXPECT_EQ(di[0], expected[150]);
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(reader.Close(), 0);
}

TEST_F(WavInputTest, SampleValuesOf16And24Bits) {
    // Full scale is 32768 for 16 bits: -32768 maps to exactly -1.0 and 32767 to just under 1.0.
    WavInput r16(Write(PcmFile(1, 8000, 16, Samples16({-32768, 32767, 1, -1}))).c_str());
    ASSERT_EQ(r16.GetErrorCode(), 0);
    float f[4];
    ASSERT_EQ(r16.ReadInterleavedFloat(f, 4), 0);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 32767.0f / 32768.0f);
    EXPECT_EQ(f[2], 1.0f / 32768.0f);
    EXPECT_EQ(f[3], -1.0f / 32768.0f);

    const Bytes b24 = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    // Twelve bytes of 24-bit stereo are 2 frames of 2 channels at 3 bytes each; the expected
    // values show that 24-bit full scale is 8388608.
    WavInput r24(Write(PcmFile(2, 96000, 24, b24), "24.wav").c_str());
    ASSERT_EQ(r24.GetErrorCode(), 0);
    EXPECT_EQ(r24.GetBytesPerSample(), 3);
    EXPECT_EQ(r24.GetTotalFrames(), 2);
    double d[4];
    ASSERT_EQ(r24.ReadInterleavedDouble(d, 2), 0);
    EXPECT_EQ(d[0], -1.0);
    EXPECT_EQ(d[1], 8388607.0 / 8388608.0);
    EXPECT_EQ(d[2], 1.0 / 8388608.0);
    EXPECT_EQ(d[3], -1.0 / 8388608.0);
}

TEST_F(WavInputTest, EndOfDataIsStickyUntilCleared) {
    // Six samples in two channels make 3 frames.
    WavInput reader(Write(PcmFile(2, 16000, 16, Samples16({1, 2, 3, 4, 5, 6}))).c_str());
    ASSERT_EQ(reader.GetErrorCode(), 0);
    float out[10];
    EXPECT_EQ(reader.ReadInterleavedFloat(out, 0), 0);  // nothing asked, nothing changes
    EXPECT_EQ(reader.GetPosition(), 0);

    for (float& x : out) x = 99.0f;
    // Asking for 5 frames when 3 remain returns 1, fills the 6 samples there are and zeroes the 4
    // values of the missing frames; end of data leaves the error text empty.
    EXPECT_EQ(reader.ReadInterleavedFloat(out, 5), 1);
    EXPECT_EQ(out[5], 6.0f / 32768.0f);
    for (int i = 6; i < 10; ++i) EXPECT_EQ(out[i], 0.0f);
    EXPECT_EQ(reader.GetPosition(), 3);
    EXPECT_STREQ(reader.GetErrorText(), "");

    // While the end-of-data code stands, Seek and Read fail with it and the position stays at 3.
    EXPECT_EQ(reader.Seek(0), 1);
    EXPECT_EQ(reader.GetPosition(), 3);
    EXPECT_EQ(reader.ReadInterleavedFloat(out, 1), 1);
    reader.ClearError();
    EXPECT_EQ(reader.Seek(1), 0);
    // After ClearError, Seek(1) works; frame 1 begins with interleaved sample 2, whose value is 3.
    EXPECT_EQ(reader.ReadInterleavedFloat(out, 1), 0);
    EXPECT_EQ(out[0], 3.0f / 32768.0f);
    // A frame at or past the end changes nothing.
    EXPECT_EQ(reader.Seek(3), 0);
    // Seek(3) names the frame just past the last one; it returns 0, but the position stays at 2,
    // where the previous one-frame read left it.
    EXPECT_EQ(reader.GetPosition(), 2);
}

TEST_F(WavInputTest, EightAndThirtyTwoBitFilesOpenButDoNotRead) {
    for (uint16_t bits : {8, 32}) {
        SCOPED_TRACE(bits);
        // 16 data bytes make 16 frames at 8 bits and 4 at 32 bits; the header is accepted, but a
        // read returns 5 while the error text stays empty.
        WavInput reader(Write(PcmFile(1, 8000, bits, Bytes(16, 0x40))).c_str());
        ASSERT_EQ(reader.GetErrorCode(), 0);
        EXPECT_EQ(reader.GetTotalFrames(), 16 / (bits / 8));
        float out[2];
        EXPECT_EQ(reader.ReadInterleavedFloat(out, 2), 5);
        EXPECT_STREQ(reader.GetErrorText(), "");
    }
}

TEST_F(WavInputTest, InfoText) {
    WavInput reader(Write(PcmFile(1, 8000, 16, Samples16({0}))).c_str());
    // Codes from 1000 to 1999 inclusive answer "Unknown", and the codes tried outside that range
    // return nullptr.
    EXPECT_EQ(reader.GetInfoText(999), nullptr);
    EXPECT_EQ(reader.GetInfoText(2000), nullptr);
    EXPECT_STREQ(reader.GetInfoText(1000), "Unknown");
    EXPECT_STREQ(reader.GetInfoText(1999), "Unknown");
}

TEST_F(WavInputTest, ChunkWalk) {
    // An odd chunk is skipped with its pad byte; of two fmt chunks the first counts.
    const Bytes file = Riff({Chunk("junk", Bytes(3, 0xAA)), Chunk("fmt ", FmtBody(1, 2, 8000, 16)),
                             Chunk("fmt ", FmtBody(1, 1, 9000, 16)), Chunk("data", Samples16({5, 6}))});
    WavInput reader(Write(file).c_str());
    ASSERT_EQ(reader.GetErrorCode(), 0);
    EXPECT_EQ(reader.GetChannels(), 2);
    EXPECT_EQ(reader.GetSampleRate(), 8000);
    // Offsets are those of chunk headers from the file start: the junk chunk follows the 12-byte
    // RIFF header and "WAVE" and takes 8 + 3 + 1 pad = 12 bytes, so the first fmt sits at 24.
    EXPECT_EQ(reader.GetChunkIndex().Find(WavChunkId("junk")), 12);
    // Find returns the first fmt, whose 2 channels at 8000 Hz are what the reader reported above.
    EXPECT_EQ(reader.GetChunkIndex().Find(kWavIdFmt), 12 + 8 + 4);
    EXPECT_EQ(reader.GetChunkIndex().Size(), 5u);

    // The last chunk of a file may lack its pad byte.
    Bytes unpadded = Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", Samples16({7})),
                           Chunk("note", Bytes(3, 1), false)});
    WavInput tail(Write(unpadded, "tail.wav").c_str());
    EXPECT_EQ(tail.GetErrorCode(), 0);
}

TEST_F(WavInputTest, DamagedAndUnsupportedFiles) {
    const Bytes fmt = Chunk("fmt ", FmtBody(1, 1, 8000, 16));
    const Bytes data = Chunk("data", Samples16({1, 2}));
    Bytes overrun = Riff({fmt, data});
    // The data chunk ends the file, so its size field starts 8 bytes from the end; its low byte
    // becomes 5.
    overrun[overrun.size() - 8] = 5;  // data claims 5 bytes where 4 remain
    Bytes headerOverrun = Riff({fmt, data});
    // The five bytes are added after Riff computed the RIFF size, so the partial header lies
    // beyond what that size counts, and the reader still refuses the file.
    headerOverrun.insert(headerOverrun.end(), {'a', 'b', 'c', 'd', 1});  // 5 bytes of an 8-byte header
    Bytes bodyOverrunByHeader = Riff({fmt, data});
    // 4 body bytes claimed where 4 remain after the header, counting from the header's start instead.
    bodyOverrunByHeader.insert(bodyOverrunByHeader.end(), {'x', 'x', 'x', 'x', 6, 0, 0, 0, 1, 2, 3, 4});
    Bytes notRiff = Riff({fmt, data});
    // Byte 0 starts "RIFF" and byte 8 starts "WAVE".
    notRiff[0] = 'X';
    Bytes notWave = Riff({fmt, data});
    notWave[8] = 'X';

    struct Case {
        const char* name;
        Bytes file;
        int32_t code;
        const char* text;
    } cases[] = {
        {"empty", {}, 5, "ERROR 5 - File Does Not Contain WAVE Header"},
        {"not RIFF", notRiff, 5, "ERROR 5 - File Does Not Contain WAVE Header"},
        {"not WAVE", notWave, 5, "ERROR 5 - File Does Not Contain WAVE Header"},
        {"chunk overruns", overrun, 5, "ERROR 5 - File Does Not Contain WAVE Header"},
        {"partial chunk header", headerOverrun, 5, "ERROR 5 - File Does Not Contain WAVE Header"},
        {"overrun hidden by the header", bodyOverrunByHeader, 5, "ERROR 5 - File Does Not Contain WAVE Header"},
        {"no fmt", Riff({data}), 5, "ERROR 5 - File Does Not Contain FMT Header"},
        {"short fmt", Riff({Chunk("fmt ", Bytes(14, 1)), data}), 5, "ERROR 5 - File Does Not Contain FMT Header"},
        {"zero block align", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16, 0)), data}), 5,
         "ERROR 5 - File Does Not Contain FMT Header"},
        {"block align off", Riff({Chunk("fmt ", FmtBody(1, 2, 8000, 16, 2)), data}), 5,
         "ERROR 5 - File Does Not Contain FMT Header"},
        {"12 bits", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 12, 2)), data}), 5,
         "ERROR 5 - Unsupported Bits Per Sample"},
        {"float", Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 32)), data}), 5, "ERROR 5 - File is Not Linear PCM"},
        {"extensible", Riff({Chunk("fmt ", FmtBody(0xFFFE, 1, 8000, 16)), data}), 5,
         "ERROR 5 - File is Not Linear PCM"},
        {"25 channels", Riff({Chunk("fmt ", FmtBody(1, 25, 8000, 16)), data}), 6,
         "ERROR 6 - Channel Count Not Supported"},
        {"no channels", Riff({Chunk("fmt ", FmtBody(1, 0, 8000, 16)), data}), 6,
         "ERROR 6 - Channel Count Not Supported"},
        {"no data", Riff({fmt}), 5, "ERROR 5 - File Does Not Contain DATA Header"},
        {"24 channels", Riff({Chunk("fmt ", FmtBody(1, 24, 8000, 16)), Chunk("data", Bytes(96, 0))}), 0, ""},
    };
    // For each case the constructor's code and text are checked, then a one-frame read and a seek
    // must return the same code; 48 floats hold one frame of any channel count in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fmt cases cover a body shorter than 16 bytes, a block align of 0 or one that is not
        // channels × bytes per sample (2 where 2 × 2 = 4), and format tags other than 1; 24
        // channels open while 25 and 0 give code 6.
        WavInput reader(Write(c.file).c_str());
        EXPECT_EQ(reader.GetErrorCode(), c.code);
        EXPECT_STREQ(reader.GetErrorText(), c.text);
        float out[48];
        EXPECT_EQ(reader.ReadInterleavedFloat(out, 1), c.code);
        EXPECT_EQ(reader.Seek(0), c.code);
    }

    WavInput missing(dir_.file("absent.wav").c_str());
    EXPECT_EQ(missing.GetErrorCode(), 2);
    EXPECT_STREQ(missing.GetErrorText(), "ERROR 2 - File Not Found");
    // A reader that never opened still answers Close with its code 2.
    EXPECT_EQ(missing.Close(), 2);
}

TEST_F(WavInputTest, FileShorterThanItsDataFailsTheRead) {
    // The file shrinks after it was opened: the read finds fewer bytes than the header promised. The data
    // is longer than any stream buffer, so the read has to go to the file.
    const std::string path = Write(PcmFile(1, 8000, 16, Samples16(std::vector<int16_t>(40000, 3))));
    WavInput reader(path.c_str());
    ASSERT_EQ(reader.GetErrorCode(), 0);
    ASSERT_EQ(truncate(path.c_str(), 44 + 20000), 0);
    std::vector<float> out(40000, 9.0f);
    EXPECT_EQ(reader.ReadInterleavedFloat(out.data(), 40000), 5);
    // A short read returns 5 and zeroes the whole request, including the part still present in the
    // file, and the failure stays for later reads.
    for (float x : out) ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(reader.ReadInterleavedFloat(out.data(), 1), 5);
}

// Cue chunks as the writer makes them, and as other tools make them (ltxt region marks).
TEST_F(WavInputTest, CueListLoads) {
    const std::string path = dir_.file("cues.wav");
    {
        WavOutput writer(16000, 1, path.c_str(), nullptr);
        std::vector<float> silence(100, 0.0f);
        writer.WriteInterleavedFloat(silence.data(), 100);
        // AddCue positions count back from the frames written so far: with 100 frames, -90 gives
        // 10 and 0 gives 100.
        writer.AddCue("first", -90);
        writer.AddCue("second mark", 0);
        ASSERT_EQ(writer.Close(), 0);
    }
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    WavChunkIndex index;
    // Scan and Read also work on a plain FILE* with no WavInput involved.
    ASSERT_EQ(index.Scan(file), 0);
    WavCueList list;
    EXPECT_EQ(list.Read(file, index), 0);
    fclose(file);
    EXPECT_EQ(list.Count(), 2u);
    ASSERT_EQ(list.Points().size(), 2u);
    EXPECT_EQ(list.Points()[0].position, 10u);
    EXPECT_EQ(list.Points()[1].position, 100u);
    EXPECT_STREQ(list.Points()[0].label.c_str(), "first");
    EXPECT_STREQ(list.Points()[1].label.c_str(), "second mark");
    EXPECT_EQ(list.BodySize(), 4u);  // the loader leaves it as it was

    // A region mark through ltxt, and a labl for an id that has no cue point.
    Bytes cue;
    PutU32(cue, 1);
    // One cue record of six 32-bit fields: id 7 at position 40 in the data chunk.
    for (uint32_t v : {7u, 40u, kWavIdData, 0u, 0u, 40u}) PutU32(cue, v);
    Bytes adtl;
    PutId(adtl, "adtl");
    Bytes ltxt;
    // The ltxt body holds cue id 7, a length of 25 and the region purpose, then four 16-bit zero
    // fields, 20 bytes in all.
    for (uint32_t v : {7u, 25u, kWavIdRegion}) PutU32(ltxt, v);
    for (int i = 0; i < 4; ++i) PutU16(ltxt, 0);
    const Bytes ltxtChunk = Chunk("ltxt", ltxt);
    adtl.insert(adtl.end(), ltxtChunk.begin(), ltxtChunk.end());
    Bytes orphan;
    // A labl for id 99, which no cue point has; Read still returns 0 with it present.
    PutU32(orphan, 99);
    orphan.insert(orphan.end(), {'z', 0});
    const Bytes orphanChunk = Chunk("labl", orphan);
    adtl.insert(adtl.end(), orphanChunk.begin(), orphanChunk.end());
    const std::string regionPath = Write(Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", Bytes(100, 0)),
                                               Chunk("cue ", cue), Chunk("LIST", adtl)}),
                                         "region.wav");
    file = fopen(regionPath.c_str(), "rb");
    WavChunkIndex regionIndex;
    ASSERT_EQ(regionIndex.Scan(file), 0);
    WavCueList regions;
    EXPECT_EQ(regions.Read(file, regionIndex), 0);
    fclose(file);
    ASSERT_NE(regions.Find(7), nullptr);
    EXPECT_TRUE(regions.Find(7)->region);
    // The region flag comes from ltxt, and hasLabel stays false because no labl names id 7.
    EXPECT_FALSE(regions.Find(7)->hasLabel);
}

// The reader's own cue list: empty until loaded, then the file's marks, and the samples go on where they
// were before the load.
TEST_F(WavInputTest, ReaderLoadsItsCueList) {
    const std::string path = dir_.file("reader-cues.wav");
    std::vector<float> ramp(100);
    // i / 128 equals i × 256 / 32768, exact in 16 bits, so the samples read back equal the ramp.
    for (int i = 0; i < 100; ++i) ramp[i] = float(i) / 128.0f;
    {
        WavOutput writer(16000, 1, path.c_str(), nullptr);
        writer.WriteInterleavedFloat(ramp.data(), 100);
        writer.AddCue("intro", -60);
        writer.AddCue("end", 0);
        ASSERT_EQ(writer.Close(), 0);
    }
    WavInput reader(path.c_str());
    ASSERT_EQ(reader.GetErrorCode(), 0);
    EXPECT_TRUE(reader.GetCueList().Points().empty());
    std::vector<float> out(10);
    ASSERT_EQ(reader.ReadInterleavedFloat(out.data(), 10), 0);

    // Loading cues after 10 frames were read must not move the sample position: the next read
    // starts at ramp[10].
    ASSERT_EQ(reader.ReadCueList(), 0);
    ASSERT_EQ(reader.GetCueList().Points().size(), 2u);
    EXPECT_EQ(reader.GetCueList().Points()[0].position, 40u);
    EXPECT_STREQ(reader.GetCueList().Points()[0].label.c_str(), "intro");
    EXPECT_EQ(reader.GetCueList().Points()[1].position, 100u);
    EXPECT_STREQ(reader.GetCueList().Points()[1].label.c_str(), "end");
    ASSERT_EQ(reader.ReadInterleavedFloat(out.data(), 10), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], ramp[10 + i]) << i;

    // Loading again does not pile the points up; a file without cues loads none.
    ASSERT_EQ(reader.ReadCueList(), 0);
    EXPECT_EQ(reader.GetCueList().Points().size(), 2u);
    WavInput plain(Write(Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", Bytes(20, 0))})).c_str());
    ASSERT_EQ(plain.GetErrorCode(), 0);
    // -1 reports that no cues were found without becoming the reader's error code; a missing file
    // also answers -1.
    EXPECT_EQ(plain.ReadCueList(), -1);
    EXPECT_TRUE(plain.GetCueList().Points().empty());
    EXPECT_EQ(plain.GetErrorCode(), 0);
    WavInput missing(dir_.file("absent.wav").c_str());
    EXPECT_EQ(missing.ReadCueList(), -1);
}

TEST_F(WavInputTest, CueListDistrustsItsSizes) {
    const Bytes fmt = Chunk("fmt ", FmtBody(1, 1, 8000, 16));
    const Bytes data = Chunk("data", Bytes(4, 0));
    // Each cue record is 24 bytes of six 32-bit fields with ids 1, 2 and so on; count is written
    // on its own, so it can claim more records than the body holds.
    const auto cueChunk = [](uint32_t count, int records) {
        Bytes body;
        PutU32(body, count);
        for (int r = 0; r < records; ++r) {
            for (uint32_t v : {uint32_t(r + 1), 0u, kWavIdData, 0u, 0u, 0u}) PutU32(body, v);
        }
        return Chunk("cue ", body);
    };
    const auto list = [](const char* type, const Bytes& sub) {
        Bytes body;
        PutId(body, type);
        body.insert(body.end(), sub.begin(), sub.end());
        return Chunk("LIST", body);
    };
    // Builds a labl sub-chunk with its size field given outright and no pad byte, so tests can
    // state sizes that disagree with the text; the fixed part is the 4-byte cue id.
    const auto labl = [](uint32_t declared, uint32_t id, const Bytes& text) {
        Bytes b;
        PutId(b, "labl");
        PutU32(b, declared);
        PutU32(b, id);
        for (uint8_t byte : text) b.push_back(byte);
        return b;
    };
    // Declared 6 = 4 id bytes + 2 text bytes.
    const Bytes goodLabel = labl(6, 1, {'h', 'i'});
    Bytes twoLabels = labl(6, 1, {'h', 'i'});
    // A sub-chunk of unknown id and size 0, placed after a good label.
    const Bytes unknown = {'w', 'h', 'a', 't', 0, 0, 0, 0};
    twoLabels.insert(twoLabels.end(), unknown.begin(), unknown.end());

    struct Case {
        const char* name;
        Bytes file;
        int result;
        size_t points;
        const char* firstLabel;
    } cases[] = {
        {"count beyond the chunk", Riff({fmt, data, cueChunk(1000000000, 1), list("adtl", goodLabel)}), -1, 0, ""},
        {"count one too many", Riff({fmt, data, cueChunk(2, 1), list("adtl", goodLabel)}), -1, 0, ""},
        {"no cue chunk", Riff({fmt, data, list("adtl", goodLabel)}), -1, 0, ""},
        {"no LIST", Riff({fmt, data, cueChunk(1, 1)}), -1, 1, ""},
        {"LIST of another type", Riff({fmt, data, cueChunk(1, 1), list("INFO", goodLabel)}), -1, 1, ""},
        {"label size below its fixed part", Riff({fmt, data, cueChunk(1, 1), list("adtl", labl(2, 1, {}))}), -1, 1,
         ""},
        {"label larger than its chunk", Riff({fmt, data, cueChunk(1, 1), list("adtl", labl(600, 1, {'a', 0}))}), -1,
         1, ""},
        {"label above 1024", Riff({fmt, data, cueChunk(1, 1), list("adtl", labl(2000, 1, Bytes(1996, 'a')))}), -1, 1,
         ""},
        {"unknown sub-chunk keeps what came before", Riff({fmt, data, cueChunk(1, 1), list("adtl", twoLabels)}), -1,
         1, "hi"},
        {"good", Riff({fmt, data, cueChunk(1, 1), list("adtl", goodLabel)}), 0, 1, "hi"},
    };
    // A count beyond the records loads no points; a missing or foreign LIST, or a bad label,
    // returns -1 but keeps the cue points already read, and an unknown sub-chunk keeps the labels
    // read before it. A 2000-byte label that fits its chunk is still refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.file);
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        WavChunkIndex index;
        ASSERT_EQ(index.Scan(file), 0);
        WavCueList cues;
        EXPECT_EQ(cues.Read(file, index), c.result);
        fclose(file);
        ASSERT_EQ(cues.Points().size(), c.points);
        if (c.points > 0) {
            EXPECT_STREQ(cues.Points()[0].label.c_str(), c.firstLabel);
        }
    }
}

// sox's own files: 16- and 24-bit, several rates and channel counts.
TEST_F(WavInputTest, ReadsFilesWrittenBySox) {
    // The test is skipped, not failed, where sox is missing.
    if (!HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char* rate;
        const char* channels;
        int bits;
    } cases[] = {{"16000", "1", 16}, {"44100", "2", 16}, {"48000", "3", 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " ch " << c.bits << " bits");
        const std::string path = dir_.file("sox.wav");
        const std::string bits = std::to_string(c.bits);
        // wavpcm: plain linear PCM, where sox would otherwise mark 24-bit and multichannel files extensible.
        ToolResult made = RunProgram({"sox", "-n", "-r", c.rate, "-c", c.channels, "-b", bits, "-e", "signed",
                                      "-t", "wavpcm", path, "synth", "0.05", "sine", "300-3000", "gain", "-1"});
        ASSERT_EQ(made.exitCode, 0);
        // sox's own decoding of the samples, as 32-bit integers.
        ToolResult raw = RunProgram({"sox", path, "-t", "raw", "-e", "signed", "-b", "32", "-"});
        ASSERT_EQ(raw.exitCode, 0);
        // Four bytes per value, so this is the sample count across all channels.
        const size_t samples = raw.output.size() / 4;

        WavInput reader(path.c_str());
        ASSERT_EQ(reader.GetErrorCode(), 0) << reader.GetErrorText();
        EXPECT_EQ(reader.GetSampleRate(), std::stoi(c.rate));
        EXPECT_EQ(reader.GetChannels(), std::stoi(c.channels));
        EXPECT_EQ(reader.GetBitsPerSample(), c.bits);
        ASSERT_EQ(size_t(reader.GetTotalFrames()) * reader.GetChannels(), samples);
        std::vector<double> values(samples);
        ASSERT_EQ(reader.ReadInterleavedDouble(values.data(), reader.GetTotalFrames()), 0);
        for (size_t i = 0; i < samples; ++i) {
            int32_t expected;
            memcpy(&expected, raw.output.data() + 4 * i, 4);
            ASSERT_EQ(values[i], double(expected) / 2147483648.0) << i;
        }
    }
}

// Corrupted files end in clean failures: no read outside the file or the buffers (the sanitizer build
// checks), and every answer is one of the reader's codes.
TEST_F(WavInputTest, FuzzedFilesFailCleanly) {
    Bytes cue;
    PutU32(cue, 2);
    // Two cue points, ids 1 and 2, each get a labl with text "lab" below, so the cue parsing is
    // mutated too.
    for (uint32_t v : {1u, 3u, kWavIdData, 0u, 0u, 3u, 2u, 9u, kWavIdData, 0u, 0u, 9u}) PutU32(cue, v);
    Bytes adtl;
    PutId(adtl, "adtl");
    for (uint32_t id : {1u, 2u}) {
        Bytes labl;
        PutU32(labl, id);
        labl.insert(labl.end(), {'l', 'a', 'b', 0});
        const Bytes c = Chunk("labl", labl);
        adtl.insert(adtl.end(), c.begin(), c.end());
    }
    Bytes samples;
    // 60 sample bytes make 15 stereo frames at 16 bits and 10 at 24 bits.
    for (int i = 0; i < 60; ++i) samples.push_back(uint8_t(i * 7));
    const Bytes seeds[] = {
        Riff({Chunk("fmt ", FmtBody(1, 2, 16000, 16)), Chunk("data", samples), Chunk("cue ", cue),
              Chunk("LIST", adtl)}),
        Riff({Chunk("fmt ", FmtBody(1, 2, 16000, 24)), Chunk("data", samples)}),
    };
    // The fixed seed makes every round repeatable, and the round number in a failure message
    // identifies the input.
    std::mt19937 random(20240601);
    const std::string path = dir_.file("fuzz.wav");
    for (int round = 0; round < 3000; ++round) {
        Bytes file = seeds[round % 2];
        // One to four edits per round: a random byte, an extreme 32-bit value written over
        // whatever four bytes are there, a truncation at the chosen offset, or an inserted byte.
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % file.size();
            switch (random() % 4) {
                case 0: file[at] = uint8_t(random()); break;
                case 1:  // a size or count field replaced by an extreme
                    if (at + 4 <= file.size()) {
                        const uint32_t extremes[] = {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, uint32_t(random())};
                        const uint32_t v = extremes[random() % 6];
                        for (int k = 0; k < 4; ++k) file[at + k] = uint8_t(v >> (8 * k));
                    }
                    break;
                case 2: file.resize(at); break;
                default: file.insert(file.begin() + long(at), uint8_t(random())); break;
            }
            // Stop once the file is empty, since the next random() % file.size() would divide by
            // zero.
            if (file.empty()) break;
        }
        WriteFileBytes(path, file);

        WavInput reader(path.c_str());
        const int32_t code = reader.GetErrorCode();
        // Whatever the damage, the constructor answers 0, 5 or 6, never 1, 2 or any other value.
        ASSERT_TRUE(code == 0 || code == 5 || code == 6) << "round " << round << " code " << code;
        if (code == 0) {
            // An accepted header must describe data that lies entirely within the file.
            ASSERT_LE(int64_t(reader.GetDataStart()) + int64_t(reader.GetTotalFrames()) * reader.GetChannels() *
                                                           reader.GetBytesPerSample(),
                      int64_t(file.size()));
            std::vector<float> out(size_t(reader.GetChannels()) * 16);
            // Reads continue until an error stops them, at most 6 × 16 frames, then the error is
            // cleared and a seek and one more read are tried.
            for (int i = 0; i < 6 && reader.GetErrorCode() == 0; ++i) reader.ReadInterleavedFloat(out.data(), 16);
            reader.ClearError();
            reader.Seek(uint32_t(random()) % 8);
            reader.ReadInterleavedFloat(out.data(), 1);
        }
        FILE* stream = fopen(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        WavChunkIndex index;
        if (index.Scan(stream) == 0) {
            WavCueList cues;
            cues.Read(stream, index);
            // Every cue point needs a 24-byte record, so no file can yield more points than its
            // size divided by 24.
            ASSERT_LE(cues.Points().size(), file.size() / 24);
        }
        fclose(stream);
    }
}

}  // namespace
