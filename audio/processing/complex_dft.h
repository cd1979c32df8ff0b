#pragma once
// One complex DFT of the signal-processing library, unscaled, with the work buffer its spec asks for.

#include "dsp/complex32.h"

#include <cstdint>

struct DspDftSpec;

class ComplexDft {
public:
    // Empty: length 0, no spec, no buffer.
    ComplexDft() = default;
    ~ComplexDft();
    ComplexDft(const ComplexDft&) = delete;
    ComplexDft& operator=(const ComplexDft&) = delete;

    // Frees any previous spec and buffer, then makes the spec of an n-point DFT without scaling and its work
    // buffer. False (left empty) when either cannot be made.
    bool Init(int32_t n);
    // C[k] = sum over i of c[i] e^(-j2 pi ik/n); source and destination may be the same array. True when the
    // library returned status 0.
    bool Transform(const DspComplex32* source, DspComplex32* destination);
    // The same with e^(+j2 pi ik/n).
    bool TransformConjugate(const DspComplex32* source, DspComplex32* destination);

    int32_t GetLength() const { return length_; }
    const DspDftSpec* GetSpec() const { return spec_; }
    uint8_t* GetBuffer() const { return buffer_; }

private:
    void Free();

    int32_t length_ = 0;
    DspDftSpec* spec_ = nullptr;
    uint8_t* buffer_ = nullptr;
};
