#pragma once
// A convolver with one filter channel writing into output channel 0, driven block by block, and the
// double-precision direct convolution to hold its output against.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "render/convolver.h"
#include "render/filter_channel.h"
#include "render/filter_definition.h"

namespace rendertest {

inline std::vector<float> RandomSignal(size_t count, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(count);
    for (float& v : x) v = dist(rng);
    return x;
}

// y[n] = sum h[m] x[n - m], in double.
inline std::vector<double> DirectConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t m = 0; m < h.size() && m <= n; ++m) y[n] += double(h[m]) * double(x[n - m]);
    return y;
}

// The convolver's cross-fade weight of sample m of a block: fade[m] + fade[V - 1 - m], 1 from V on.
inline double FadeWeight(int32_t m, int32_t V)
{
    if (m >= V) return 1.0;
    auto fade = [V](int32_t i) {
        const float s = std::sin(float(i) / float(V) * 0.5f * 3.14159265358979323846f);
        return double(s * s);
    };
    return fade(m) + fade(V - 1 - m);
}

struct ConvolutionHarness {
    Convolver convolver;
    FilterDefinition definition;
    FilterChannel channel;
    int32_t B;

    ConvolutionHarness(int32_t blockSize, const std::vector<float>& taps) : B(blockSize)
    {
        EXPECT_EQ(convolver.Init(blockSize, 1), 0) << convolver.GetLastText();
        EXPECT_EQ(definition.Init(&convolver, taps.data(), int32_t(taps.size()), 0), 0) << definition.GetLastText();
        EXPECT_EQ(channel.Init(&convolver), 0);
        EXPECT_EQ(channel.SetFilter(&definition), 0);
    }

    // One block in (plain gain 1), one block out.
    void Block(const float* in, float* out)
    {
        ASSERT_EQ(channel.MixInput(in, 1.0f, 0), 0);
        ASSERT_EQ(convolver.ClearOutput(), 0);
        ASSERT_EQ(channel.Render(), 0) << channel.GetLastText();
        ASSERT_EQ(convolver.RenderOutput(0, out), 0);
    }

    std::vector<float> Run(const std::vector<float>& x)
    {
        std::vector<float> y(x.size());
        for (size_t start = 0; start + size_t(B) <= x.size(); start += size_t(B)) Block(x.data() + start, y.data() + start);
        return y;
    }
};

}  // namespace rendertest
