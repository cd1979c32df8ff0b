#pragma once
// The radix constant table of the SSE FFT kernels: the interleaved radix passes and the split-array
// transforms of a level read this one table. Included only by dsp/fft/*_sse.inc: internal linkage, each
// level its own copy.
//
// Rows 0 and 1: the cosines and negated sines of W8^k, k = 0 .. 3, with the square root of 1/2 as the
// bits 0x3F3504F4 (one unit above the nearest float): they fix the bits of the eight-point stage. Rows 2
// to 4 are sign masks (lane 2; lane 3; lanes 0 and 2).

#include <bit>

namespace {

alignas(16) constexpr float dspFftRadixConstTable[5][4] = {
    {1.0f, std::bit_cast<float>(0x3F3504F4u), 0.0f, std::bit_cast<float>(0xBF3504F4u)},
    {0.0f, std::bit_cast<float>(0xBF3504F4u), -1.0f, std::bit_cast<float>(0xBF3504F4u)},
    {0.0f, 0.0f, -0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, -0.0f},
    {-0.0f, 0.0f, -0.0f, 0.0f},
};

}  // namespace
