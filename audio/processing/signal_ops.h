#pragma once
// Thin wrappers over signal-processing operations: each runs one operation of the library and answers
// true when it returned status 0.

#include <cstdint>

class SignalOps {
public:
    // Runs the library's one-time set-up (InitSignalProcessingOnce).
    SignalOps();
    static bool Init();

    // Times 2^-15.
    static bool ConvertS16ToF32(const int16_t* src, float* dst, int len);
    // Times 2^15, rounded to nearest with ties to even, saturated.
    static bool ConvertF32ToS16(const float* src, int16_t* dst, int len);
    // The largest magnitude; 0 for len <= 0 or a failed call.
    static float PeakAbs(const float* src, int len);
    // The root mean square; 0 for len <= 1 or a failed call.
    static float Rms(const float* src, int len);
    static bool ScaleInPlace(float value, float* srcdst, int len);
    static bool Scale(const float* src, float value, float* dst, int len);
    // srcdst += src x value.
    static bool AddScaled(const float* src, float value, float* srcdst, int len);
    static bool AddConst(const float* src, float value, float* dst, int len);
    static bool AddConstInPlace(float value, float* srcdst, int len);
    static bool Add(const float* src1, const float* src2, float* dst, int len);
    // dst = src2 - src1.
    static bool Subtract(const float* src1, const float* src2, float* dst, int len);
    static bool SquareInPlace(float* srcdst, int len);
    static bool Square(const float* src, float* dst, int len);
    static bool SqrtInPlace(float* srcdst, int len);
    static bool MaxInPlace(const float* src, float* srcdst, int len);
    static bool MultiplyInPlace(const float* src, float* srcdst, int len);
    // srcdst = value / srcdst.
    static bool DivideConstInPlace(float value, float* srcdst, int len);
    // Limits every magnitude to level.
    static bool ClipInPlace(float* srcdst, int len, float level);
    static bool Copy(const float* src, float* dst, int len);
    // A copy for regions that may overlap.
    static bool Move(const float* src, float* dst, int len);
    // The prediction-error filter 1 + a1 z^-1 + ... + ap z^-p of a signal: a1..ap into lpc[0 .. order-1].
    static bool LinearPrediction(const float* src, int len, float* lpc, int order);
    // Sets (on) or clears the flush-to-zero bit of the SSE control register; returns whether it was set.
    static bool SetFlushToZero(bool on);
    static bool False() { return false; }
};
