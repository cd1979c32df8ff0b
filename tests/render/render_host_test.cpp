/*
 * Drives RenderHost through its whole cycle: choosing an output mode, which creates a renderer and
 * limiter for it, then one ProcessInput per talker per block followed by one ProcessOutput that
 * fills channels × block floats in planar order. The checks cover the error codes: -1000 for no
 * usable renderer, -999 for out-of-range requests, and -997 when a renderer failed to initialise.
 * They also check the text GetLastText reports for each code, limiting of loud output, left/right
 * cues through headphones, and the input and output WAV recorders. The recorders are named after
 * the mode's short name and the talker id, and are gathered by CollectAudioLogs for the recorder
 * id.
 */
#include "render/render_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/memory_file.h"
#include "render/limiter.h"
#include "tests/render/binaural_measure.h"
#include "tests/render/convolution_harness.h"
#include "tests/support/external_tool.h"

namespace {

// Block size the host uses after SetOutputMode without Initialise, since GetOutputSampleCount is
// channels × 960. At the 16000 Hz rate of the logs, that is 60 ms.
constexpr int kHostBlock = 960;
constexpr float kHostPi = 3.14159265f;

TEST(RenderHost, ChannelCountsOfEveryOutputMode)
{
    struct Case {
        int mode, channels;
        const char* name;
    };
    // A fresh host already reports the uninitialised code and text, before any call has failed.
    RenderHost host;
    EXPECT_EQ(host.GetChannelCount(), 0);
    EXPECT_EQ(host.GetLastCode(), -1000);
    EXPECT_EQ(host.GetLastText(), "Requesting output audio from an uninitialised renderer!");
    // Output modes 0 to 4 map to these renderer names and channel counts.
    for (const Case& c : {Case{0, 2, "Headphone"}, Case{1, 2, "Virtual Speaker"}, Case{2, 1, "One-Channel"}, Case{3, 5, "Five-Channel"},
                          Case{4, 7, "Seven-Channel"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(host.SetOutputMode(c.mode), 0) << host.GetLastText();
        EXPECT_EQ(host.GetOutputMode(), c.mode);
        EXPECT_EQ(host.GetRenderer()->GetName(), c.name);
        EXPECT_EQ(host.GetChannelCount(), c.channels);
        EXPECT_EQ(host.GetOutputSampleCount(), c.channels * kHostBlock);
        EXPECT_EQ(host.GetLimiter().GetChannelCount(), c.channels);
        // Prefilled with 9 so that all-zero output shows ProcessOutput wrote every sample even
        // with no talker.
        std::vector<float> out(size_t(c.channels * kHostBlock), 9.0f);
        EXPECT_EQ(host.ProcessOutput(out.data()), 0);
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
}

TEST(RenderHost, ModeAndBlockSizeChecks)
{
    RenderHost host;
    // Sizes 31 and 4097 are refused before any renderer exists. The values 600 and 1024 used below
    // pass this check.
    EXPECT_EQ(host.Initialise(31, 0), -999);
    EXPECT_EQ(host.GetLastText(), "Block size is outside of allowed range!");
    EXPECT_EQ(host.Initialise(4097, 0), -999);
    EXPECT_EQ(host.GetRenderer(), nullptr);
    // RequestOutputMode refuses 5 and -1 with its own text, unlike SetOutputMode(7) further down.
    EXPECT_EQ(host.RequestOutputMode(5), -999);
    EXPECT_EQ(host.GetLastText(), "Requested out of range output mode!");
    EXPECT_EQ(host.RequestOutputMode(-1), -999);
    // Without a renderer, a room-mode change is refused with -1000, not -999.
    EXPECT_EQ(host.SetRoomMode(1), -1000);
    EXPECT_EQ(host.GetLastText(), "Requesting output audio from an uninitialised renderer!");
    // Mode 3 is five channels, so one output block is 5 × 1024 floats.
    ASSERT_EQ(host.Initialise(1024, 3), 0);
    EXPECT_EQ(host.GetOutputSampleCount(), 5 * 1024);

    EXPECT_EQ(host.SetRoomMode(2), 0);
    // Room mode 3 is refused and room mode 2 stays in force.
    EXPECT_EQ(host.SetRoomMode(3), -999);
    EXPECT_EQ(host.GetLastText(), "Requested room mode incorrect!");
    EXPECT_EQ(host.GetRoomMode(), 2);

    // An unknown mode drops the renderer, but GetOutputMode still reports 3, and every later block
    // is refused with -1000.
    EXPECT_EQ(host.SetOutputMode(7), -999);
    EXPECT_EQ(host.GetLastText(), "Unknown output mode requested!");
    EXPECT_EQ(host.GetRenderer(), nullptr);
    EXPECT_EQ(host.GetOutputMode(), 3);
    std::vector<float> out(5 * 1024);
    EXPECT_EQ(host.ProcessOutput(out.data()), -1000);
    EXPECT_EQ(host.GetLastText(), "Requesting output audio from an uninitialised renderer!");
}

// A block size the convolver cannot serve: the mode change says so, and every block is refused.
TEST(RenderHost, RendererThatFailedToInitialiseIsReported)
{
    RenderHost host;
    // 600 passes the range check, but the renderer fails to set up. The object is kept, so input
    // and output return -997 instead of -1000, and the 5.0 fill shows out is left untouched.
    EXPECT_EQ(host.Initialise(600, 0), -1000);
    EXPECT_EQ(host.GetLastText(), "Could not initialise renderer!");
    ASSERT_NE(host.GetRenderer(), nullptr);
    std::vector<float> block(600, 0.1f), out(2 * 600, 5.0f);
    EXPECT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.1f, 1), -997);
    EXPECT_EQ(host.GetLastText(), "Input processing failed!");
    EXPECT_EQ(host.ProcessOutput(out.data()), -997);
    EXPECT_EQ(host.GetLastText(), "Output processing failed!");
    EXPECT_EQ(out, std::vector<float>(2 * 600, 5.0f));
}

TEST(RenderHost, GainAndInputParameterChecks)
{
    RenderHost host;
    const std::vector<float> block(kHostBlock, 0.1f);
    EXPECT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.1f, 1), -1000);
    EXPECT_EQ(host.GetLastText(), "Input audio to an uninitialised renderer!");
    ASSERT_EQ(host.SetOutputMode(0), 0);

    struct GainCase {
        float gain;
        int code;
    };
    // Accepted gains run from 0 to 4 inclusive. Values above 4, negative values, NaN and infinity
    // are refused.
    for (const GainCase& c : {GainCase{4.0f, 0}, GainCase{0.0f, 0}, GainCase{4.0001f, -999}, GainCase{NAN, -999}, GainCase{-0.1f, -999},
                              GainCase{INFINITY, -999}}) {
        // Each case starts from gain 2, so a refused value can be seen to leave 2 in place.
        ASSERT_EQ(host.SetGain(2.0f), 0);
        EXPECT_EQ(host.SetGain(c.gain), c.code) << c.gain;
        EXPECT_EQ(host.GetGain(), c.code ? 2.0f : c.gain);
        if (c.code) {
            EXPECT_EQ(host.GetLastText(), "Requested gain outside of allowed range!");
        }
    }

    struct InputCase {
        float azimuth, spread, direct, room;
        int code;
    };
    // Spread, direct and room must each lie in [0, 1] and not be NaN. Azimuth only has to be
    // finite: 100 and -3 are accepted.
    const InputCase inputs[] = {
        {0, -0.0001f, 1, 0.1f, -999}, {0, 1.0001f, 1, 0.1f, -999}, {0, NAN, 1, 0.1f, -999},  {0, 0, -0.0001f, 0.1f, -999},
        {0, 0, 1.0001f, 0.1f, -999},  {0, 0, NAN, 0.1f, -999},     {0, 0, 1, -0.0001f, -999}, {0, 0, 1, 1.0001f, -999},
        {0, 0, 1, NAN, -999},         {INFINITY, 0, 1, 0.1f, -999}, {NAN, 0, 1, 0.1f, -999},  {100.0f, 0, 1, 0.1f, 0},
        {-3.0f, 1, 0, 1, 0},          {0, 0, 1, 0, 0},
    };
    for (const InputCase& c : inputs) {
        EXPECT_EQ(host.ProcessInput(block.data(), c.azimuth, c.spread, c.direct, c.room, 2), c.code)
            << c.azimuth << " " << c.spread << " " << c.direct << " " << c.room;
        if (c.code) {
            EXPECT_EQ(host.GetLastText(), "Input parameter out of allowed range!");
        }
    }
    // A null block is refused with -999.
    EXPECT_EQ(host.ProcessInput(nullptr, 0.0f, 0.0f, 1.0f, 0.1f, 1), -999);
}

// Gain 0 silences both paths of every talker.
TEST(RenderHost, ZeroGainSilencesTalkers)
{
    RenderHost host;
    ASSERT_EQ(host.SetOutputMode(3), 0);
    ASSERT_EQ(host.SetGain(0.0f), 0);
    const std::vector<float> block = rendertest::RandomSignal(kHostBlock, 3);
    std::vector<float> out(5 * kHostBlock);
    for (int b = 0; b < 3; ++b) {
        // Arguments are block, azimuth, spread, direct, room and talker id, as the InputCase loop
        // above shows.
        ASSERT_EQ(host.ProcessInput(block.data(), 0.3f, 0.2f, 1.0f, 1.0f, 4), 0);
        ASSERT_EQ(host.ProcessOutput(out.data()), 0);
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
}

// A quiet talker in front on five loudspeakers with no room: the planar block holds it on the centre
// alone (the limiter leaves quiet input as it is); a loud one comes out limited under the ceiling.
TEST(RenderHost, TalkerBlockBecomesLimitedPlanarOutput)
{
    RenderHost host;
    ASSERT_EQ(host.SetOutputMode(3), 0);
    const std::vector<float> quiet = rendertest::RandomSignal(kHostBlock, 5, 0.01f);
    std::vector<float> out(5 * kHostBlock);
    for (int b = 0; b < 2; ++b) {
        ASSERT_EQ(host.ProcessInput(quiet.data(), 0.0f, 0.0f, 1.0f, 0.0f, 1), 0);
        ASSERT_EQ(host.ProcessOutput(out.data()), 0);
    }
    // Planar layout: output o, sample k is at o·960+k, and output 2 is the centre. The second
    // block matches the input sample for sample, so this path adds no delay.
    for (int o = 0; o < 5; ++o)
        for (int k = 0; k < kHostBlock; ++k) ASSERT_NEAR(out[size_t(o * kHostBlock + k)], o == 2 ? quiet[size_t(k)] : 0.0f, 2e-6) << o << " " << k;

    // Three full-scale talkers at gain 4, with spread and room, drive the output past the ceiling.
    // Every sample must stay within ±1, while a peak above 0.7 shows the output was limited rather
    // than muted.
    ASSERT_EQ(host.SetGain(4.0f), 0);
    double peak = 0.0;
    for (int b = 0; b < 4; ++b) {
        const std::vector<float> loud = rendertest::RandomSignal(kHostBlock, unsigned(6 + b), 1.0f);
        for (uint32_t talker = 1; talker <= 3; ++talker)
            ASSERT_EQ(host.ProcessInput(loud.data(), float(talker), 0.5f, 1.0f, 1.0f, talker), 0);
        // Room mode 1 is set before each block's output, after that block's talkers are mixed.
        ASSERT_EQ(host.SetRoomMode(1), 0);
        ASSERT_EQ(host.ProcessOutput(out.data()), 0);
        for (float v : out) {
            ASSERT_LE(std::fabs(v), 1.0f);
            peak = std::max(peak, double(std::fabs(v)));
        }
    }
    EXPECT_GT(peak, 0.7);
    EXPECT_LT(host.GetLimiter().GetLastGain(), 0.9f);
}

// A talker on the left through headphones reaches the left ear louder and earlier.
TEST(RenderHost, HeadphoneListenerHearsALeftTalkerOnTheLeft)
{
    RenderHost host;
    ASSERT_EQ(host.SetOutputMode(0), 0);
    const int blocks = 6;
    const std::vector<float> x = rendertest::RandomSignal(size_t(kHostBlock * blocks), 12, 0.3f);
    std::vector<float> left(x.size()), right(x.size()), out(2 * kHostBlock);
    for (int b = 0; b < blocks; ++b) {
        // An azimuth of -π/2 places the talker on the left.
        ASSERT_EQ(host.ProcessInput(x.data() + b * kHostBlock, -kHostPi / 2, 0.0f, 1.0f, 0.0f, 1), 0);
        ASSERT_EQ(host.ProcessOutput(out.data()), 0);
        std::copy_n(out.begin(), kHostBlock, left.begin() + b * kHostBlock);
        std::copy_n(out.begin() + kHostBlock, kHostBlock, right.begin() + b * kHostBlock);
    }
    const double ild = rendertest::LevelDifferenceDb(left, right);
    EXPECT_GT(ild, 3.0);
    EXPECT_LT(ild, 20.0);
    // A positive lag goes with the left ear leading; the headphone renderer check gives a negative
    // lag for a talker on the right.
    const int itd = rendertest::BestLag(left, right, 20);
    EXPECT_GE(itd, 8);
    EXPECT_LE(itd, 13);
}

TEST(RenderHost, InputRecordersFollowSourcesAndLogging)
{
    RenderHost host;
    const std::vector<float> block(kHostBlock, 0.25f);
    // With logging on but no renderer, the input is refused and no recorder is created.
    host.SetInputLogging(1);
    EXPECT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.1f, 1), -1000);
    EXPECT_EQ(host.GetInputRecorderCount(), 0u);
    ASSERT_EQ(host.SetOutputMode(2), 0);
    ASSERT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.1f, 1), 0);
    // Spread 2 is refused, but talker 2 still gets a recorder, which holds the refused block.
    EXPECT_EQ(host.ProcessInput(block.data(), 0.0f, 2.0f, 1.0f, 0.1f, 2), -999);
    ASSERT_EQ(host.GetInputRecorderCount(), 2u);
    EXPECT_EQ(host.GetInputRecorder(1)->GetName(), "one_input_1.wav");
    // The refused block is recorded too.
    EXPECT_EQ(host.GetInputRecorder(2)->GetWriteIndex(), kHostBlock);
    ASSERT_EQ(host.SetOutputMode(3), 0);
    // After the mode change, talker 2's existing recorder carries the new mode's short name.
    EXPECT_EQ(host.GetInputRecorder(2)->GetName(), "one_input_2.wav");
    // Ids near the top of the unsigned range are accepted and appear in full in the file name.
    ASSERT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.1f, 4000000000u), 0);
    EXPECT_EQ(host.GetInputRecorder(4000000000u)->GetName(), "five_input_4000000000.wav");

    // Turning logging off drops every recorder. Turning it back on starts a new recorder, holding
    // one block.
    host.SetInputLogging(0);
    EXPECT_EQ(host.GetInputRecorderCount(), 0u);
    ASSERT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.1f, 1), 0);
    EXPECT_EQ(host.GetInputRecorderCount(), 0u);
    host.SetInputLogging(1);
    ASSERT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.1f, 1), 0);
    ASSERT_EQ(host.GetInputRecorderCount(), 1u);
    EXPECT_EQ(host.GetInputRecorder(1)->GetWriteIndex(), kHostBlock);
}

// At most 16 input recorders: a 17th talker heard with 16 others goes unrecorded; once a source has
// missed a whole block, its recorder makes room for a new one.
TEST(RenderHost, InputRecordersAreBounded)
{
    RenderHost host;
    ASSERT_EQ(host.SetOutputMode(2), 0);
    host.SetInputLogging(1);
    const std::vector<float> block(kHostBlock, 0.1f);
    std::vector<float> out(kHostBlock);
    // Seventeen talkers in one block: the first 16 get recorders and talker 17 gets none.
    for (uint32_t id = 1; id <= 17; ++id) ASSERT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.0f, id), 0);
    EXPECT_EQ(host.GetInputRecorderCount(), 16u);
    EXPECT_EQ(host.GetInputRecorder(17), nullptr);
    ASSERT_EQ(host.ProcessOutput(out.data()), 0);
    // Next block: everyone but source 3 talks; 17 still finds no free recorder (3 missed only this block).
    for (uint32_t id = 1; id <= 17; ++id)
        if (id != 3) {
            ASSERT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.0f, id), 0);
        }
    EXPECT_EQ(host.GetInputRecorder(17), nullptr);
    ASSERT_EQ(host.ProcessOutput(out.data()), 0);
    // Talker 3 has now missed a whole block, so talker 17 takes its slot. Talker 17's recorder
    // holds one block, while talker 1's holds two.
    ASSERT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.0f, 17), 0);
    EXPECT_EQ(host.GetInputRecorderCount(), 16u);
    EXPECT_EQ(host.GetInputRecorder(3), nullptr);
    ASSERT_NE(host.GetInputRecorder(17), nullptr);
    EXPECT_EQ(host.GetInputRecorder(17)->GetWriteIndex(), kHostBlock);
    EXPECT_EQ(host.GetInputRecorder(1)->GetWriteIndex(), 2 * kHostBlock);
}

// Channels, rate and length of every log as Python's wave module reads them.
TEST(RenderHost, LogsAreReadableWavFiles)
{
    constexpr int32_t kId = 7341;
    RenderHost host;
    // The recorder id becomes part of every log's file name. The Python script splits each path on
    // "_7341_" to print the rest of the name.
    host.SetRecorderId(kId);
    ASSERT_EQ(host.SetOutputMode(2), 0);
    host.SetOutputLogging(1);
    host.SetInputLogging(1);
    // The output recorder's name and channel count follow the mode. After the switch to mode 3,
    // logging stays on and the recorder becomes five_output.wav.
    ASSERT_EQ(host.GetOutputRecorder()->GetName(), "one_output.wav");
    EXPECT_EQ(host.GetOutputRecorder()->GetChannels(), 1);
    const std::vector<float> block = rendertest::RandomSignal(kHostBlock, 9, 0.2f);
    std::vector<float> out(7 * kHostBlock);
    ASSERT_EQ(host.ProcessInput(block.data(), 0.0f, 0.0f, 1.0f, 0.1f, 3), 0);
    ASSERT_EQ(host.ProcessOutput(out.data()), 0);
    ASSERT_EQ(host.SetOutputMode(3), 0);
    EXPECT_TRUE(host.IsOutputLogging());
    ASSERT_EQ(host.GetOutputRecorder()->GetName(), "five_output.wav");
    ASSERT_EQ(host.ProcessInput(block.data(), 1.0f, 0.0f, 1.0f, 0.1f, 3), 0);
    ASSERT_EQ(host.ProcessOutput(out.data()), 0);
    ASSERT_EQ(host.ProcessOutput(out.data()), 0);

    zeltest::TempDir dir;
    std::string names;
    for (const auto& file : CollectAudioLogs(kId)) {
        const std::string name = file->GetName();
        // Each collected log is written to the temporary directory. The paths go to Python on
        // stdin, one per line.
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(file->GetData()), file->GetSize());
        names += dir.file(name) + "\n";
    }
    const auto result = zeltest::RunPython(
        "import sys, wave\n"
        "for path in sys.stdin.read().split():\n"
        "    w = wave.open(path)\n"
        "    print(path.split('_7341_')[1], w.getnchannels(), w.getsampwidth(), w.getframerate(), "
        "w.getnframes())\n",
        names);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Both logs are 16-bit at 16000 Hz with 1920 frames, which is two blocks of 960. Talker 3 was
    // given input twice, and five_output received two ProcessOutput calls.
    EXPECT_EQ(result.output, "one_input_3.wav 1 2 16000 1920\nfive_output.wav 5 2 16000 1920\n");

    host.SetOutputLogging(0);
    // Turning output logging off removes the output recorder.
    EXPECT_EQ(host.GetOutputRecorder(), nullptr);
}

}  // namespace
