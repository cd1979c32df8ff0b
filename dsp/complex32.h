#pragma once
// A single-precision complex value as the library stores it: real part first, interleaved.

struct DspComplex32 {
    float re;
    float im;
};
static_assert(sizeof(DspComplex32) == 8, "complex vectors are pairs of 32-bit floats");
