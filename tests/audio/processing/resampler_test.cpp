#include "audio/processing/resampler.h"
#include "audio/processing/resampler_prototypes.h"

#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using zeltest::forEachDspLevel;

using Complex = std::complex<double>;

// The prototype of max(up, down) times up, in double precision.
std::vector<double> ScaledPrototype(int up, int down) {
    const std::span<const float> prototype = ResamplerPrototype(std::max(up, down));
    std::vector<double> taps(prototype.begin(), prototype.end());
    for (double& t : taps) t *= up;
    return taps;
}

// y[m] = sum_k h[k] v[m down - k] with v[n up] = x[n], zeros elsewhere and before the stream; for each
// output also the sum of the magnitudes of its products, which bounds its single-precision rounding.
struct Reference {
    std::vector<double> value, magnitude;
};
Reference UpFilterDown(const std::vector<double>& h, int up, int down, const std::vector<float>& x) {
    const int outputs = int(x.size()) / down * up;
    Reference r{std::vector<double>(outputs), std::vector<double>(outputs)};
    for (int m = 0; m < outputs; ++m) {
        for (int k = 0; k < int(h.size()); ++k) {
            const int n = m * down - k;
            if (n < 0 || n % up != 0) continue;
            r.value[m] += h[k] * x[n / up];
            r.magnitude[m] += std::fabs(h[k] * x[n / up]);
        }
    }
    return r;
}

// H(w) = sum_k h[k] e^(-jwk), w in radians per sample of the zero-stuffed signal.
Complex Response(std::span<const float> h, double w) {
    Complex sum = 0.0;
    for (size_t k = 0; k < h.size(); ++k) sum += double(h[k]) * std::polar(1.0, -w * double(k));
    return sum;
}

std::vector<float> RandomSignal(int length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (float& v : x) v = value(random);
    return x;
}

// Runs x through the resampler in calls of `call` input samples; in place when asked.
std::vector<float> RunInCalls(Resampler& resampler, const std::vector<float>& x, int call, bool inPlace) {
    const int up = resampler.GetUp(), down = resampler.GetDown();
    const int perCall = call / down * up;
    std::vector<float> y;
    for (size_t start = 0; start + call <= x.size(); start += call) {
        // In place, the array holds the larger of the input and the output.
        std::vector<float> block(x.begin() + start, x.begin() + start + call);
        block.resize(std::max(perCall, call));
        std::vector<float> out(perCall, 0.0f);
        if (inPlace) {
            EXPECT_TRUE(resampler.ProcessInPlace(block.data(), call));
            y.insert(y.end(), block.begin(), block.begin() + perCall);
        } else {
            EXPECT_TRUE(resampler.Process(block.data(), out.data(), call));
            y.insert(y.end(), out.begin(), out.begin() + perCall);
        }
    }
    return y;
}

// The tone e^(jwn) through the resampler as two real streams, cosine and sine, one resampler each, joined
// again as complex outputs.
std::vector<Complex> ComplexToneThrough(int up, int down, double w, int length, int call) {
    std::vector<float> c(length), s(length);
    for (int n = 0; n < length; ++n) {
        c[n] = float(std::cos(w * n));
        s[n] = float(std::sin(w * n));
    }
    Resampler cosine, sine;
    EXPECT_TRUE(cosine.Init(up, down));
    EXPECT_TRUE(sine.Init(up, down));
    const std::vector<float> yc = RunInCalls(cosine, c, call, false), ys = RunInCalls(sine, s, call, false);
    std::vector<Complex> y(yc.size());
    for (size_t m = 0; m < y.size(); ++m) y[m] = Complex(yc[m], ys[m]);
    return y;
}

void ExpectMatches(const std::vector<float>& y, const Reference& expected) {
    ASSERT_EQ(y.size(), expected.value.size());
    for (size_t m = 0; m < y.size(); ++m)
        ASSERT_NEAR(y[m], expected.value[m], 4e-6 * expected.magnitude[m] + 1e-30) << "output " << m;
}

TEST(ResamplerPrototypes, LengthsSymmetryAndFrequencyResponse) {
    ASSERT_EQ(ResamplerPrototype(1).size(), 1u);
    EXPECT_EQ(ResamplerPrototype(1)[0], 1.0f);
    EXPECT_TRUE(ResamplerPrototype(0).empty());
    EXPECT_TRUE(ResamplerPrototype(7).empty());
    for (int f = 2; f <= 6; ++f) {
        SCOPED_TRACE(f);
        const std::span<const float> h = ResamplerPrototype(f);
        ASSERT_EQ(int(h.size()), 8 * f);
        for (size_t i = 0; i < h.size(); ++i) ASSERT_EQ(h[i], h[h.size() - 1 - i]) << i;
        const double edge = std::numbers::pi / f;
        auto gain = [&](double w) { return std::abs(Response(h, w)); };
        EXPECT_NEAR(gain(0.0), 0.992, 1.5e-3);
        for (int i = 0; i <= 200; ++i) {
            const double g = gain(0.8 * edge * i / 200);
            ASSERT_GE(g, 0.925) << "passband point " << i;
            ASSERT_LE(g, 1.014) << "passband point " << i;
        }
        EXPECT_NEAR(gain(0.92 * edge), std::pow(10.0, -3.0 / 20), 0.01);  // -3 dB near 0.92 pi/f
        EXPECT_NEAR(gain(edge), 0.4975, 1e-3);
        for (int i = 0; i <= 400; ++i) {
            const double w = 1.5 * edge + (std::numbers::pi - 1.5 * edge) * i / 400;
            ASSERT_LE(20 * std::log10(gain(w)), -43.0) << "stopband at " << w / edge << " pi/f";
        }
    }
    // The devices' prototype: its first taps and its middle pair.
    const std::span<const float> h3 = ResamplerPrototype(3);
    EXPECT_EQ(h3[0], -0.0028355f);
    EXPECT_EQ(h3[9], 0.0600794f);
    EXPECT_EQ(h3[11], 0.3175794f);
    EXPECT_EQ(h3[12], 0.3175794f);
}

// The two directions of the sound devices, 48 kHz capture to 16 kHz (960 samples a call) and 16 kHz to
// 48 kHz playback (320 a call), as one stream over several calls, out of place and in place.
TEST(Resampler, DeviceDirectionsFollowTheDefinition) {
    struct Direction {
        int up, down, call;
    } directions[] = {{1, 3, 960}, {3, 1, 320}};
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Direction& d : directions) {
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << d.up << "/" << d.down << (inPlace ? " in place" : ""));
                Resampler resampler;
                ASSERT_TRUE(resampler.Init(d.up, d.down));
                EXPECT_EQ(resampler.GetTapsLength(), 24);
                const std::vector<float> x = RandomSignal(4 * d.call, 3);
                ExpectMatches(RunInCalls(resampler, x, d.call, inPlace), UpFilterDown(ScaledPrototype(d.up, d.down), d.up, d.down, x));
            }
        }
    });
}

TEST(Resampler, EveryFactorPairFollowsTheDefinition) {
    forEachDspLevel([](DspProcessorLevel) {
        for (int up = 1; up <= 6; ++up) {
            for (int down = 1; down <= 6; ++down) {
                SCOPED_TRACE(testing::Message() << up << "/" << down);
                Resampler resampler;
                ASSERT_TRUE(resampler.Init(up, down));
                // Whole groups of up taps, the prototype's length rounded up.
                const int length = up == 1 && down == 1 ? 1 : 8 * std::max(up, down);
                EXPECT_EQ(resampler.GetTapsLength(), (length + up - 1) / up * up);
                const int call = 60 * down;
                const std::vector<float> x = RandomSignal(3 * call, unsigned(10 * up + down));
                ExpectMatches(RunInCalls(resampler, x, call, false), UpFilterDown(ScaledPrototype(up, down), up, down, x));
            }
        }
    });
}

// Capture: a complex tone e^(jwn) at 48 kHz comes out of filter and decimation as H(w) e^(j3wm), so every
// settled output of the cosine run plus j times the sine run has magnitude |H(w)|; past 1.5 pi/3 the tone
// aliases into the band and must stay 43 dB down.
TEST(Resampler, CaptureFrequencyResponse) {
    const std::span<const float> h = ResamplerPrototype(3);
    struct Point {
        double w, expected, tolerance;  // w in units of pi/3 at 48 kHz
    } points[] = {{0.0, 0.992, 1e-3}, {0.5, -1, 0}, {0.8, 0.93, 5e-3}, {0.92, 0.7079, 0.01}, {1.0, 0.4975, 1e-3},
                  {1.5, -1, 0},       {2.0, -1, 0}, {2.7, -1, 0},       {3.0, -1, 0}};
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Point& p : points) {
            SCOPED_TRACE(p.w);
            const double w = p.w * std::numbers::pi / 3;
            const std::vector<Complex> y = ComplexToneThrough(1, 3, w, 2880, 960);
            const double gain = std::abs(Response(h, w));
            double worst = 0.0;
            for (size_t m = 8; m < y.size(); ++m) {  // past the 24 taps' history
                const double magnitude = std::abs(y[m]);
                ASSERT_NEAR(magnitude, gain, 2e-6) << "output " << m;
                worst = std::max(worst, magnitude);
            }
            if (p.expected >= 0) {
                EXPECT_NEAR(worst, p.expected, p.tolerance);
            }
            if (p.w >= 1.5) {
                EXPECT_LE(20 * std::log10(worst), -43.0);
            }
        }
    });
}

// Playback: a complex tone e^(jwn) at 16 kHz, zero-stuffed, holds e^(j(w + 2 pi r)n/3) / 3 for r = 0, 1, 2,
// and the taps times 3 give back sum_r H((w + 2 pi r)/3) e^(j(w + 2 pi r)n/3). Averaged over a whole number
// of periods of 3, demodulating at each frequency leaves its H exactly: r = 0 is the tone, r = 1, 2 its
// images, which must stay 43 dB down for tones up to half the band.
TEST(Resampler, PlaybackFrequencyResponse) {
    const std::span<const float> h = ResamplerPrototype(3);
    struct Point {
        double w, expected, tolerance;  // w in units of pi at 16 kHz, pi/3 after the zero stuffing
    } points[] = {{0.0, 0.992, 1e-3}, {0.3, -1, 0}, {0.5, -1, 0}, {0.8, 0.93, 5e-3}, {0.92, 0.7079, 0.01}, {1.0, 0.4975, 1e-3}};
    forEachDspLevel([&](DspProcessorLevel) {
        for (const Point& p : points) {
            SCOPED_TRACE(p.w);
            const double w = p.w * std::numbers::pi;
            const std::vector<Complex> y = ComplexToneThrough(3, 1, w, 960, 320);
            ASSERT_EQ(y.size(), 2880u);
            for (int r = 0; r < 3; ++r) {
                const double wr = (w + 2 * std::numbers::pi * r) / 3;
                Complex sum = 0.0;
                const size_t settled = 24;
                for (size_t m = settled; m < y.size(); ++m) sum += y[m] * std::polar(1.0, -wr * double(m));
                const double measured = std::abs(sum) / double(y.size() - settled);
                // 3 h, zero-stuffed by 3: the level of H itself.
                const double gain = std::abs(Response(h, wr));
                EXPECT_NEAR(measured, gain, 2e-6) << "component " << r;
                if (r == 0 && p.expected >= 0) {
                    EXPECT_NEAR(measured, p.expected, p.tolerance);
                }
                if (r > 0 && p.w <= 0.5) {
                    EXPECT_LE(20 * std::log10(measured), -43.0) << "image " << r;
                }
            }
        }
    });
}

TEST(Resampler, ConstantInputSettles) {
    forEachDspLevel([](DspProcessorLevel) {
        Resampler capture, playback;
        ASSERT_TRUE(capture.Init(1, 3));
        ASSERT_TRUE(playback.Init(3, 1));
        std::vector<float> ones(960, 1.0f), out(960);
        ASSERT_TRUE(capture.Process(ones.data(), out.data(), 960));
        for (int m = 8; m < 320; ++m) ASSERT_NEAR(out[m], 0.992f, 5e-4f) << m;
        ASSERT_TRUE(playback.Process(ones.data(), out.data(), 320));
        const float phases[3] = {0.994f, 0.989f, 0.994f};
        for (int m = 24; m < 960; ++m) ASSERT_NEAR(out[m], phases[m % 3], 5e-4f) << m;
    });
}

TEST(Resampler, FactorOnePassesTheSignalUnchanged) {
    forEachDspLevel([](DspProcessorLevel) {
        Resampler resampler;
        ASSERT_TRUE(resampler.Init(1, 1));
        EXPECT_EQ(resampler.GetTapsLength(), 1);
        const std::vector<float> x = RandomSignal(500, 5);
        std::vector<float> y(500);
        ASSERT_TRUE(resampler.Process(x.data(), y.data(), 500));
        EXPECT_EQ(y, x);
    });
}

TEST(Resampler, InvalidFactorsAndTapsChangeNothing) {
    forEachDspLevel([](DspProcessorLevel) {
        Resampler resampler;
        ASSERT_TRUE(resampler.Init(3, 1));
        const std::vector<float> taps(25, 0.1f);
        struct Bad {
            int up, down;
            const float* taps;
            int length;
        } bad[] = {{3, 1, taps.data(), 25}, {3, 1, taps.data(), 0}, {3, 1, taps.data(), -3}, {3, 1, nullptr, 24},
                   {0, 1, taps.data(), 24}, {3, 0, taps.data(), 24}, {-3, 1, taps.data(), 24}};
        for (const Bad& b : bad)
            EXPECT_FALSE(resampler.SetFilter(b.up, b.down, b.taps, b.length)) << b.up << "/" << b.down << " " << b.length;
        for (auto [up, down] : {std::pair{7, 1}, std::pair{0, 2}, std::pair{1, 7}, std::pair{2, -1}}) EXPECT_FALSE(resampler.Init(up, down)) << up << "/" << down;

        // Still the 3:1 filter, with its history untouched: compare with a resampler that saw no failures.
        EXPECT_TRUE(resampler.HasFilter());
        EXPECT_EQ(resampler.GetUp(), 3);
        EXPECT_EQ(resampler.GetDown(), 1);
        EXPECT_EQ(resampler.GetTapsLength(), 24);
        Resampler fresh;
        ASSERT_TRUE(fresh.Init(3, 1));
        const std::vector<float> x = RandomSignal(640, 9);
        EXPECT_EQ(RunInCalls(resampler, x, 320, false), RunInCalls(fresh, x, 320, false));
    });
}

TEST(Resampler, RemainderIsNotReadAndDestinationSizeHolds) {
    forEachDspLevel([](DspProcessorLevel) {
        Resampler whole, ragged;
        ASSERT_TRUE(whole.Init(1, 3));
        ASSERT_TRUE(ragged.Init(1, 3));
        std::vector<float> x = RandomSignal(961, 13);
        std::vector<float> a(321, 7.0f), b(321, 7.0f);
        ASSERT_TRUE(whole.Process(x.data(), a.data(), 960));
        x[960] = 1e30f;  // never read
        ASSERT_TRUE(ragged.Process(x.data(), b.data(), 961));
        EXPECT_EQ(a, b);
        EXPECT_EQ(b[320], 7.0f);
        // Fewer samples than one block filter nothing.
        std::vector<float> c(4, 7.0f);
        EXPECT_FALSE(ragged.Process(x.data(), c.data(), 2));
        EXPECT_EQ(c, std::vector<float>(4, 7.0f));
    });
}

TEST(Resampler, ClearDelayLineStartsAFreshStream) {
    forEachDspLevel([](DspProcessorLevel) {
        Resampler used, fresh;
        ASSERT_TRUE(used.Init(3, 1));
        ASSERT_TRUE(fresh.Init(3, 1));
        const std::vector<float> noise = RandomSignal(320, 17), x = RandomSignal(640, 19);
        RunInCalls(used, noise, 320, false);
        used.ClearDelayLine();
        EXPECT_EQ(RunInCalls(used, x, 320, false), RunInCalls(fresh, x, 320, false));
    });
}

// Without a filter nothing is filtered: never made, released, or lost to a failed create; the destination
// keeps what it held.
TEST(Resampler, NoFilterFiltersNothing) {
    forEachDspLevel([](DspProcessorLevel) {
        std::vector<float> x(960, 0.5f), y(960, 7.0f);
        const std::vector<float> untouched = y;

        Resampler idle;
        EXPECT_FALSE(idle.HasFilter());
        EXPECT_EQ(idle.GetUp(), 1);
        EXPECT_EQ(idle.GetDown(), 1);
        EXPECT_EQ(idle.GetTapsLength(), 0);
        EXPECT_FALSE(idle.Process(x.data(), y.data(), 960));
        EXPECT_FALSE(idle.ProcessInPlace(x.data(), 960));
        idle.ClearDelayLine();  // nothing to clear

        Resampler released;
        ASSERT_TRUE(released.Init(1, 3));
        released.Release();
        EXPECT_FALSE(released.HasFilter());
        EXPECT_FALSE(released.Process(x.data(), y.data(), 960));
        EXPECT_EQ(y, untouched);
        EXPECT_EQ(x, std::vector<float>(960, 0.5f));
    });
}

TEST(Resampler, FailedCreateIsReportedAndLeavesNoFilter) {
    forEachDspLevel([](DspProcessorLevel) {
        std::vector<float> x(960, 0.5f), y(960, 7.0f);
        const std::vector<float> untouched = y;
        {
            zeltest::AllocatorWatch watch;
            {
                Resampler resampler;
                ASSERT_TRUE(resampler.Init(1, 3));
                zeltest::AllocatorWatch::failFrom = 0;
                EXPECT_FALSE(resampler.Init(3, 1));
                EXPECT_FALSE(resampler.HasFilter());
                EXPECT_FALSE(resampler.Process(x.data(), y.data(), 960));
                EXPECT_EQ(y, untouched);
                zeltest::AllocatorWatch::failFrom = -1;
                // A later create works again.
                ASSERT_TRUE(resampler.Init(3, 1));
                EXPECT_TRUE(resampler.Process(x.data(), y.data(), 320));
            }
            EXPECT_EQ(zeltest::AllocatorWatch::allocations, zeltest::AllocatorWatch::releases);
        }
    });
}

}  // namespace
