// The end-to-end measurements: AU files read as sox writes them, and the envelope match that finds a
// source in a recording.

#include "tests/support/external_tool.h"
#include "tools/e2e/au_file.h"
#include "tools/e2e/envelope_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zele2e {
namespace {

TEST(FloatAu, ReadsWhatSoxWritesMixedToOneChannel) {
    ASSERT_TRUE(zeltest::HaveProgram("sox"));
    zeltest::TempDir dir;
    // Left a 440 Hz sine, right silent (a sine of 0 Hz): the mean is half the sine.
    const std::string au = dir.file("two.au");
    ASSERT_EQ(zeltest::RunProgram({"sox", "-n", "-r", "16000", "-c", "2", "-e", "floating-point", "-b", "32", au,
                                   "synth", "0.1", "sine", "440", "sine", "0"})
                  .exitCode,
              0);
    const std::string mono = dir.file("one.au");
    ASSERT_EQ(zeltest::RunProgram({"sox", "-n", "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", mono,
                                   "synth", "0.1", "sine", "440"})
                  .exitCode,
              0);
    const MonoAudio two = ReadFloatAu(au);
    const MonoAudio one = ReadFloatAu(mono);
    EXPECT_EQ(two.rate, 16000u);
    EXPECT_EQ(two.channels, 2u);
    ASSERT_EQ(two.samples.size(), 1600u);
    ASSERT_EQ(one.samples.size(), 1600u);
    for (size_t i = 0; i < one.samples.size(); i += 97) EXPECT_NEAR(two.samples[i], one.samples[i] / 2, 1e-6) << i;

    const std::string pcm = dir.file("pcm.au");
    ASSERT_EQ(zeltest::RunProgram({"sox", "-n", "-r", "16000", "-c", "1", "-e", "signed-integer", "-b", "16", pcm,
                                   "synth", "0.1", "sine", "440"})
                  .exitCode,
              0);
    EXPECT_THROW(ReadFloatAu(pcm), std::runtime_error);
    EXPECT_THROW(ReadFloatAu(dir.file("missing.au")), std::runtime_error);
}

TEST(EnvelopeMatch, FindsTheSourceWhereverItWasPlacedAndNothingInNoise) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    // A "spoken" source: bursts of noise under a slow, irregular envelope.
    std::vector<float> source(16000 * 2);
    for (size_t i = 0; i < source.size(); ++i) {
        const double t = static_cast<double>(i) / 16000;
        const double envelope = std::max(0.0, std::sin(7 * t) * std::sin(2.3 * t + 1));
        source[i] = static_cast<float>(envelope) * noise(random);
    }
    const size_t placed = 16000 + 3200;  // 1.2 s in
    std::vector<float> recording(16000 * 5, 0.0f);
    for (size_t i = 0; i < recording.size(); ++i) recording[i] = 0.01f * noise(random);
    for (size_t i = 0; i < source.size(); ++i) recording[placed + i] += 0.5f * source[i];

    const EnvelopeMatch found = BestEnvelopeMatch(Envelope(recording, 160), Envelope(source, 160));
    EXPECT_GT(found.correlation, 0.95);
    EXPECT_EQ(found.lag, placed / 160);

    std::vector<float> other(recording.size());
    for (float& v : other) v = noise(random);
    EXPECT_LT(BestEnvelopeMatch(Envelope(other, 160), Envelope(source, 160)).correlation, 0.4);
    // Nothing to compare: a source longer than the recording, or a flat source.
    EXPECT_EQ(BestEnvelopeMatch(Envelope(source, 160), Envelope(recording, 160)).correlation, 0.0);
    EXPECT_EQ(BestEnvelopeMatch(recording, std::vector<float>(10, 1.0f)).correlation, 0.0);
}

}  // namespace
}  // namespace zele2e
