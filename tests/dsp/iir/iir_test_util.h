#pragma once
// The IIR builds of one level (the kernels have no dispatch entries), double-precision references, stable
// test filters and the cascade states that nothing in the library makes.

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/iir/iir.h"
#include "dsp/iir/iir_kernels.h"
#include "dsp/processor.h"

namespace zeltest {

struct IirBuild {
    DspStatus (*create)(DspIirState**, const float*, int, const float*);
    DspStatus (*free)(DspIirState*);
    DspStatus (*getDelayLine)(const DspIirState*, float*);
    DspStatus (*setDelayLine)(DspIirState*, const float*);
    DspStatus (*filter)(const float*, float*, int, DspIirState*);
    DspStatus (*filterInPlace)(float*, int, DspIirState*);
    int (*stateSize)(int);
    DspStatus (*cascadeDf1)(const float*, float*, int, DspIirState*);
    void (*biquadDf1)(const float*, float*, int, const float*, float*);
    // SSE builds only (null in the generic build).
    void (*directStep)(float, float*, DspIirState*);
    void (*numeratorBlock)(const float*, float*, int, const float*, int);
    void (*recursionBlock)(const float*, float*, int, const float*, int);
    void (*biquadNumeratorBlock)(const float*, float*, int, const float*);
    void (*biquadRecursionBlock)(const float*, float*, int, const float*);
    void (*biquadCascadeStep)(float, float*, DspIirState*);
    void (*directStepS16)(int16_t, int16_t*, DspIirState*, int);
    void (*directStepS16WithF32)(int16_t, int16_t*, float*, DspIirState*, int);
    void (*directStepC32)(DspComplex32, DspComplex32*, DspIirState*);
    void (*directStepCS16)(DspComplex16, DspComplex16*, DspIirState*, int);
    void (*directStepCS16WithC32)(DspComplex16, DspComplex16*, DspComplex32*, DspIirState*, int);
    void (*biquadCascadeStepS16)(int16_t, int16_t*, DspIirState*, int);
    void (*biquadCascadeStepC32)(DspComplex32, DspComplex32*, DspIirState*);
    void (*biquadCascadeStepCS16)(DspComplex16, DspComplex16*, DspIirState*, int);
    void (*numeratorBlockS16)(const int16_t*, float*, int, const float*, int);
    void (*numeratorBlockC32)(const DspComplex32*, DspComplex32*, int, const float*, int);
    void (*numeratorBlockCS16)(const DspComplex16*, DspComplex32*, int, const float*, int);
    void (*biquadNumeratorBlockS16)(const int16_t*, float*, int, const float*);
    void (*recursionBlockS16)(const float*, float*, int, const float*, int, int16_t*, int);
    void (*recursionBlockC32)(const DspComplex32*, DspComplex32*, int, const float*, int);
    void (*recursionBlockCS16)(const DspComplex32*, DspComplex32*, int, const float*, int, DspComplex16*, int);
    void (*biquadRecursionBlockS16)(const float*, float*, int, const float*, int16_t*, int);
    void (*biquadDf1Pair)(const float*, const float*, float*, float*, int, const float*, const float*, float*, float*);
};

const IirBuild& IirAt(DspProcessorLevel level);
inline bool IsSse(DspProcessorLevel level) { return level != dspLevelGeneric; }
// The Avx, Sse41 and Ssse3 builds share one code, the Sse3 and Sse2 builds another.
inline int IirFamily(DspProcessorLevel level) { return level == dspLevelGeneric ? 0 : (level >= dspLevelSsse3 ? 2 : 1); }
// The SSE levels this machine runs.
std::vector<DspProcessorLevel> SseLevels();

// b0..bN then a0..aN (as dspIirCreate takes them) of a stable filter: poles of radius at most `radius`,
// numerator in [-1, 1], everything scaled by a0.
std::vector<float> StableTaps(int order, uint32_t seed, double radius = 0.85, float a0 = 1.0f);
// Five coefficients b0 b1 b2 a1 a2 (a0 = 1) per section of a stable cascade.
std::vector<float> StableSections(int sections, uint32_t seed);
std::vector<float> RandomSignal(size_t n, uint32_t seed, float amplitude = 1.0f);

// Transposed direct form II in double over normalised taps b0..bN, a1..aN (2N+1 values, as a state
// keeps them), from and into the delay words d (N values).
std::vector<double> DirectReference(const float* taps, int order, const std::vector<float>& x, std::vector<double>& d);
// A cascade of sections b0 b1 b2 a1 a2 in transposed direct form II, two delay words per section.
std::vector<double> CascadeReference(const std::vector<float>& coeffs, const std::vector<float>& x, std::vector<double>& d);
// The same in direct form I, histories x[n-2], x[n-1], y[n-2], y[n-1] per section.
std::vector<double> CascadeDf1Reference(const std::vector<float>& coeffs, const std::vector<float>& x, std::vector<double>& h);

// Largest error at most tol times the largest of 1, `scale` and the largest expected magnitude.
::testing::AssertionResult Near(const std::vector<float>& actual, const std::vector<double>& expected, double tol, double scale = 0.0);
// The largest magnitude among the values.
double Largest(const std::vector<double>& values);

// A state of an order of `order` as dspIirCreate makes it, freed at the end of the scope.
class IirStateHolder {
public:
    IirStateHolder(DspProcessorLevel level, const std::vector<float>& taps, int order, const float* delay = nullptr);
    ~IirStateHolder();
    IirStateHolder(const IirStateHolder&) = delete;
    IirStateHolder& operator=(const IirStateHolder&) = delete;
    DspIirState* get() const { return state_; }
    DspIirState* operator->() const { return state_; }
    std::vector<float> Delay() const;

private:
    const IirBuild& build_;
    DspIirState* state_ = nullptr;
};

// A cascade state ("II02" or "II29") laid out for one level's filter operations, in a block from the
// library's allocator (allocated flag 1, so dspIirFree releases it). history: the initial delay words
// (two per section for "II02", four for "II29"), or zeros.
DspIirState* MakeCascadeState(DspProcessorLevel level, uint32_t tag, const std::vector<float>& coeffs,
                              const std::vector<float>& history = {});

}  // namespace zeltest
