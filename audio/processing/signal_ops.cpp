/*
 * Implements SignalOps by forwarding each call to one routine of the dsp library and turning its
 * status into a bool. PeakAbs and Rms are the exceptions: they return a float and fall back to 0
 * on short input or a failed call. Every member except the constructor is static. The constructor
 * only triggers the shared one-time set-up, so instances carry no state. SetFlushToZero alone acts
 * on the floating-point control register rather than on buffers.
 */
#include "audio/processing/signal_ops.h"

#include "audio/processing/dsp_setup.h"
#include "dsp/dsp.h"
#include "dsp/fp_env.h"

#include <cmath>

namespace {

// Bit 15 of the SSE MXCSR register, the flush-to-zero flag; SetFlushToZero passes it as the
// selected bit and, when turning it on, as its value.
constexpr uint32_t kFlushToZero = 0x8000;

}  // namespace

// Init's result is ignored because it always returns true.
SignalOps::SignalOps() { Init(); }

bool SignalOps::Init() {
    InitSignalProcessingOnce();
    return true;
}

bool SignalOps::ConvertS16ToF32(const int16_t* src, float* dst, int len) {
    return dspConvertS16ToF32(src, dst, len, 15) == dspOk;
}

bool SignalOps::ConvertF32ToS16(const float* src, int16_t* dst, int len) {
    return dspConvertF32ToS16(src, dst, len, 1, -15) == dspOk;
}

float SignalOps::PeakAbs(const float* src, int len) {
    if (len <= 0) return 0.0f;
    float low = 0.0f, high = 0.0f;
    if (dspMinMaxF32(src, len, &low, &high) != dspOk) return 0.0f;
    // The largest magnitude comes from whichever extreme is further from zero: a minimum of -0.8
    // and a maximum of 0.5 give 0.8.
    return std::fmax(std::fabs(low), std::fabs(high));
}

float SignalOps::Rms(const float* src, int len) {
    if (len <= 1) return 0.0f;
    float norm = 0.0f;
    if (dspNormL2F32(src, len, &norm) != dspOk) return 0.0f;
    // The L2 norm is sqrt(sum x^2), so dividing by sqrt(len) gives the RMS. For 4 samples of 0.5
    // the norm is 1.0 and the result is 0.5.
    return norm / std::sqrt(static_cast<float>(len));
}

bool SignalOps::ScaleInPlace(float value, float* srcdst, int len) {
    return dspMulConstF32InPlace(value, srcdst, len) == dspOk;
}

bool SignalOps::Scale(const float* src, float value, float* dst, int len) {
    return dspMulConstF32(src, value, dst, len) == dspOk;
}

bool SignalOps::AddScaled(const float* src, float value, float* srcdst, int len) {
    return dspAddProductConstF32(src, value, srcdst, len) == dspOk;
}

bool SignalOps::AddConst(const float* src, float value, float* dst, int len) {
    return dspAddConstF32(src, value, dst, len) == dspOk;
}

bool SignalOps::AddConstInPlace(float value, float* srcdst, int len) {
    return dspAddConstF32InPlace(value, srcdst, len) == dspOk;
}

bool SignalOps::Add(const float* src1, const float* src2, float* dst, int len) {
    return dspAddF32(src1, src2, dst, len) == dspOk;
}

bool SignalOps::Subtract(const float* src1, const float* src2, float* dst, int len) {
    return dspSubF32(src1, src2, dst, len) == dspOk;
}

bool SignalOps::SquareInPlace(float* srcdst, int len) { return dspSqrF32InPlace(srcdst, len) == dspOk; }

bool SignalOps::Square(const float* src, float* dst, int len) { return dspSqrF32(src, dst, len) == dspOk; }

bool SignalOps::SqrtInPlace(float* srcdst, int len) { return dspSqrtF32InPlace(srcdst, len) == dspOk; }

bool SignalOps::MaxInPlace(const float* src, float* srcdst, int len) {
    return dspMaxF32InPlace(src, srcdst, len) == dspOk;
}

bool SignalOps::MultiplyInPlace(const float* src, float* srcdst, int len) {
    return dspMulF32InPlace(src, srcdst, len) == dspOk;
}

bool SignalOps::DivideConstInPlace(float value, float* srcdst, int len) {
    return dspDivConstByF32InPlace(value, srcdst, len) == dspOk;
}

bool SignalOps::ClipInPlace(float* srcdst, int len, float level) {
    return dspClipMagnitudeF32InPlace(srcdst, len, level) == dspOk;
}

bool SignalOps::Copy(const float* src, float* dst, int len) { return dspCopyF32(src, dst, len) == dspOk; }

bool SignalOps::Move(const float* src, float* dst, int len) { return dspMoveF32(src, dst, len) == dspOk; }

bool SignalOps::LinearPrediction(const float* src, int len, float* lpc, int order) {
    return dspLpcFromSignal(src, len, lpc, order) == dspOk;
}

bool SignalOps::SetFlushToZero(bool on) {
    // The result is read as the register contents before the change, so the returned flag lets a
    // caller restore the earlier mode with a second call.
    const uint32_t previous = dspMxcsrChange(kFlushToZero, on ? kFlushToZero : 0);
    return (previous & kFlushToZero) != 0;
}
