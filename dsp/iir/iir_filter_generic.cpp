// Generic builds of the IIR filter operations and of their kernels. Where the x87 unit would keep
// intermediates at its working precision, these keep them in double (its 53-bit significand); values
// are rounded to single precision only when stored.

#include "dsp/iir/iir_filter_checks.h"
#include "dsp/iir/iir_kernels.h"
#include "dsp/scalar_access.h"

using scalar::load;
using scalar::store;

// Transposed direct form II over taps b0..bN then a1..aN, so a(j) reads t[n + j]; delay words are
// kept as float, while each step's sums stay in double.
void dspIirDirectTdf2_Generic(const float* src, float* dst, int len, DspIirState* state)
{
    const int order = state->order;
    const size_t n = static_cast<size_t>(order > 0 ? order : 0);
    const size_t total = static_cast<size_t>(len);
    const float* t = state->taps;
    float* d = state->delay;
    auto b = [&](size_t j) -> double { return t[j]; };
    auto a = [&](size_t j) -> double { return t[n + j]; };
    // Order 0 has no delay words, only the b0 gain.
    if (n == 0) {
        for (size_t i = 0; i < total; ++i) store(dst, i, static_cast<float>(b(0) * load(src, i)));
        return;
    }
    if (n == 1) {
        for (size_t i = 0; i < total; ++i) {
            const double x = load(src, i);
            const double y = b(0) * x + d[0];
            d[0] = static_cast<float>(b(1) * x - a(1) * y);
            store(dst, i, static_cast<float>(y));
        }
        return;
    }
    size_t i = 0;
    // Each pass takes two samples: y1 folds in the first step's update of d[0] without rounding
    // it, and d[j] takes both steps at once. j ascends, so d[j + 2] is still the old word when it
    // is read; for j = n - 2 that is d[n], the extra word that stays 0. Example, n = 2: d[0] takes
    // both steps and d[1] = b2 x1 - a2 y1.
    for (; i + 2 <= total; i += 2) {
        // Both inputs are read before either output is stored.
        const double x0 = load(src, i), x1 = load(src, i + 1);
        const double y0 = b(0) * x0 + d[0];
        const double y1 = ((b(0) * x1 + d[1]) + b(1) * x0) - a(1) * y0;
        for (size_t j = 0; j + 2 <= n; ++j)
            d[j] = static_cast<float>((((b(j + 1) * x1 - a(j + 1) * y1) + b(j + 2) * x0) - a(j + 2) * y0) + d[j + 2]);
        d[n - 1] = static_cast<float>(b(n) * x1 - a(n) * y1);
        store(dst, i, static_cast<float>(y0));
        store(dst, i + 1, static_cast<float>(y1));
    }
    // An odd last sample takes a single step, and j = n - 1 again adds the zero word d[n].
    if (i < total) {
        const double x = load(src, i);
        const double y = b(0) * x + d[0];
        for (size_t j = 0; j < n; ++j) d[j] = static_cast<float>((b(j + 1) * x - a(j + 1) * y) + d[j + 1]);
        store(dst, i, static_cast<float>(y));
    }
}

// coeffs holds b0 b1 b2 a1 a2, and history holds x[n-2], x[n-1], y[n-2], y[n-1]; the running
// values stay double and are rounded into history once at the end. count <= 0 leaves history
// unchanged.
void dspIirBiquadDf1_Generic(const float* src, float* dst, int count, const float* coeffs, float* history)
{
    if (count <= 0) return;
    const double b0 = coeffs[0], b1 = coeffs[1], b2 = coeffs[2], a1 = coeffs[3], a2 = coeffs[4];
    // The previous inputs are kept, not read again: in place their places hold outputs by now.
    double x2 = load(history, 0), x1 = load(history, 1), y2 = load(history, 2), y1 = load(history, 3);
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        const double x = load(src, i);
        const double y = (((b1 * x1 + b2 * x2) - a1 * y1) - a2 * y2) + b0 * x;
        store(dst, i, static_cast<float>(y));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
    const float h[4] = {static_cast<float>(x2), static_cast<float>(x1), static_cast<float>(y2), static_cast<float>(y1)};
    for (size_t k = 0; k < 4; ++k) store(history, k, h[k]);
}

DspStatus dspIirCascadeDf1_Generic(const float* src, float* dst, int count, DspIirState* state)
{
    // The first section reads src, and each later one filters dst in place with its own five taps
    // and four history words; with no sections dst is not written.
    for (int s = 0; s < state->sections; ++s) dspIirBiquadDf1_Generic(s == 0 ? src : dst, dst, count, state->taps + 5 * s, state->delay + 4 * s);
    return dspOk;
}

namespace {

// "II02": one sample at a time through the sections, as many as the delay words give.
void biquadSamples(const float* src, float* dst, int len, DspIirState* state)
{
    for (size_t i = 0; i < static_cast<size_t>(len); ++i) {
        double x = load(src, i);
        // Each sample passes through every section, one section's output feeding the next, before
        // the next sample is read; sections take two delay words each across order.
        for (int w = 0; w < state->order; w += 2) {
            const float* c = state->taps + 5 * (w / 2);
            float* d = state->delay + w;
            const double y = c[0] * x + d[0];
            d[0] = static_cast<float>((c[1] * x + d[1]) - c[3] * y);
            d[1] = static_cast<float>(c[2] * x + -static_cast<double>(c[4]) * y);
            x = y;
        }
        store(dst, i, static_cast<float>(x));
    }
}

void filter(const float* src, float* dst, int len, DspIirState* state)
{
    switch (state->tag) {
    case dspIirTagDirect:
        dspIirDirectTdf2_Generic(src, dst, len, state);
        break;
    case dspIirTagBiquadTdf2:
        biquadSamples(src, dst, len, state);
        break;
    // check has already refused every other tag, so this case is II29.
    default:
        dspIirCascadeDf1_Generic(src, dst, len, state);
        break;
    }
}

}  // namespace

DspStatus dspIirF32_Generic(const float* src, float* dst, int len, DspIirState* state)
{
    // check runs first, so on any error nothing is written and the delay line is left as it was.
    const DspStatus status = iirfilter::check(state, src, dst, len);
    if (status == dspOk) filter(src, dst, len, state);
    return status;
}

DspStatus dspIirF32InPlace_Generic(float* srcdst, int len, DspIirState* state)
{
    const DspStatus status = iirfilter::check(state, srcdst, srcdst, len);
    if (status == dspOk) filter(srcdst, srcdst, len, state);
    return status;
}
