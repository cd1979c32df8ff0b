#pragma once
// MDCT filterbanks with a sine window of N samples and M = N/2 coefficients per hop.
//
// AnalysisFilterbank takes M new samples per call and gives the M coefficients of the window made of the
// previous hop and the new one:
//     X[k] = s sum_{n<N} w[n] x[n] cos(2 pi/N (n + 1/2 + N/4)(k + 1/2)),  s = sqrt(2/M),
//     w[n] = sin((n + 1/2) pi/N).
// SynthesisFilterbank takes M coefficients per call and gives M samples by overlap-add of
//     y[n] = s w[n] sum_{k<M} X[k] cos(2 pi/N (n + 1/2 + N/4)(k + 1/2)).
// Analysis then synthesis returns the input delayed by one hop. Both work in place on the caller's array
// through an N/4-point complex DFT of the library (exponent -1, no scaling); N must be a positive multiple
// of 8. The system uses N = 640.
//
// Init reports whether the DFT and the tables were made; Forward and Inverse report whether the transform
// ran. A filterbank that is not ready, or whose transform fails, writes zeros instead of coefficients or
// samples.

#include "audio/processing/complex_dft.h"
#include "dsp/complex32.h"

#include <cstdint>
#include <memory>
#include <vector>

class MdctFilterbankBase {
public:
    // True when the window length can be used: positive and a multiple of 8.
    static bool ValidLength(int32_t n) { return n > 0 && n % 8 == 0; }

    // Sets N, M, Q and the scale, zeroes the kept hop and makes the window, twiddles and DFT. False (and not
    // ready) for an invalid N or when the library cannot make the DFT or its memory.
    bool Init(int32_t n);
    // Zeroes the kept hop.
    void Clear();
    // Recomputes the window from N.
    void ComputeWindow();

    bool IsReady() const { return ready_; }
    int32_t GetWindowLength() const { return n_; }
    int32_t GetHop() const { return m_; }
    float GetScale() const { return scale_; }
    const std::vector<float>& GetWindow() const { return window_; }
    const std::vector<float>& GetKept() const { return kept_; }
    const DspComplex32* GetTwiddles() const { return twiddles_.get(); }

protected:
    MdctFilterbankBase() = default;
    ~MdctFilterbankBase() = default;
    MdctFilterbankBase(const MdctFilterbankBase&) = delete;
    MdctFilterbankBase& operator=(const MdctFilterbankBase&) = delete;

    // The spectrum transformed in place by the DFT.
    bool TransformSpectrum();

    struct LibraryFree {
        void operator()(void* block) const;
    };

    int32_t n_ = 0;
    int32_t m_ = 0;
    int32_t q_ = 0;
    float scale_ = 0.0f;
    bool ready_ = false;
    std::vector<float> kept_;
    std::vector<float> work_;
    std::unique_ptr<DspComplex32[], LibraryFree> spectrum_;
    std::unique_ptr<DspComplex32[], LibraryFree> twiddles_;
    std::vector<float> window_;
    ComplexDft dft_;
};

class AnalysisFilterbank : public MdctFilterbankBase {
public:
    // Replaces M samples by M coefficients. False when the filterbank is not ready or the transform failed;
    // the array then holds zeros (a filterbank that was never made ready leaves it alone).
    bool Forward(float* samples);
};

class SynthesisFilterbank : public MdctFilterbankBase {
public:
    // Replaces M coefficients by M output samples; false as Forward.
    bool Inverse(float* coefficients);
};
