#pragma once
// A double-precision complex value as the library stores it: real part first, interleaved.

struct DspComplex64 {
    double re;
    double im;
};
static_assert(sizeof(DspComplex64) == 16, "complex double vectors are pairs of 64-bit doubles");
