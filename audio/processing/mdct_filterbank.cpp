/*
 * Implements the MDCT filterbanks as window, fold into N/4 complex values, twiddle rotation, one
 * complex DFT and a second rotation. Init must succeed before Forward or Inverse produce anything,
 * and each keeps M samples from the previous call in kept_, so one object serves one continuous
 * stream.
 */
#include "audio/processing/mdct_filterbank.h"

#include "dsp/dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void MdctFilterbankBase::LibraryFree::operator()(void* block) const { dspFree(block); }

bool MdctFilterbankBase::Init(int32_t n) {
    // Cleared first so that any early return leaves the filterbank not ready.
    ready_ = false;
    if (!ValidLength(n)) return false;
    n_ = n;
    m_ = n / 2;
    q_ = m_ / 2;
    // For N = 640, M is 320, Q is 160 and the scale is sqrt(2/320), about 0.079.
    scale_ = static_cast<float>(std::sqrt(2.0 / m_));
    kept_.assign(static_cast<size_t>(m_), 0.0f);
    work_.assign(static_cast<size_t>(n_), 0.0f);
    spectrum_.reset(dspAllocC32(q_));
    twiddles_.reset(dspAllocC32(q_));
    if (!spectrum_ || !twiddles_) return false;

    // t[i] = e^(j 2 pi (i + 1/8) / N), each from the one before by a single-precision complex product.
    const double pi = std::numbers::pi;
    const float stepRe = static_cast<float>(std::cos(2.0 * pi / n_));
    const float stepIm = static_cast<float>(std::sin(2.0 * pi / n_));
    DspComplex32* t = twiddles_.get();
    t[0] = {static_cast<float>(std::cos(pi / (4.0 * n_))), static_cast<float>(std::sin(pi / (4.0 * n_)))};
    for (int32_t i = 1; i < q_; ++i) {
        t[i].re = t[i - 1].re * stepRe - t[i - 1].im * stepIm;
        t[i].im = t[i - 1].re * stepIm + t[i - 1].im * stepRe;
    }
    ComputeWindow();
    if (!dft_.Init(q_)) return false;
    ready_ = true;
    return true;
}

void MdctFilterbankBase::ComputeWindow() {
    window_.resize(static_cast<size_t>(n_));
    for (int32_t i = 0; i < n_; ++i) {
        // Since w[n]^2 + w[n + M]^2 = 1 for this sine window, the overlap-add in synthesis
        // rebuilds the input.
        window_[static_cast<size_t>(i)] = static_cast<float>(std::sin((i + 0.5) * std::numbers::pi / n_));
    }
}

void MdctFilterbankBase::Clear() { std::fill(kept_.begin(), kept_.end(), 0.0f); }

bool MdctFilterbankBase::TransformSpectrum() { return dft_.Transform(spectrum_.get(), spectrum_.get()); }

bool AnalysisFilterbank::Forward(float* x) {
    if (!x) return false;
    if (!ready_) {
        // Only the M of an earlier Init is zeroed; a never-initialised filterbank has M = 0 and
        // writes nothing.
        std::fill(x, x + m_, 0.0f);
        return false;
    }
    const int32_t N = n_, M = m_, Q = q_;
    float* u = work_.data();
    const float* w = window_.data();
    // The frame's first half is the previous hop from kept_ and its second half the new hop;
    // kept_[i] is read before it takes x[i].
    for (int32_t i = 0; i < M; ++i) {
        u[i] = w[i] * kept_[static_cast<size_t>(i)];
        kept_[static_cast<size_t>(i)] = x[i];
        u[M + i] = w[M + i] * x[i];
    }

    // Fold the windowed 2M samples into Q complex values and rotate them.
    const DspComplex32* t = twiddles_.get();
    DspComplex32* c = spectrum_.get();
    for (int32_t i = 0; i < Q; ++i) {
        float a, b;
        if (i < Q / 2) {
            a = u[3 * Q + 2 * i] + u[3 * Q - 1 - 2 * i];
            b = u[Q + 2 * i] - u[Q - 1 - 2 * i];
        } else {
            a = u[3 * Q - 1 - 2 * i] - u[2 * i - Q];
            b = u[N + Q - 1 - 2 * i] + u[Q + 2 * i];
        }
        c[i] = {a * t[i].re + b * t[i].im, b * t[i].re - a * t[i].im};
    }

    if (!TransformSpectrum()) {
        std::fill(x, x + M, 0.0f);
        return false;
    }

    // Each complex value yields two coefficients: an even one from the real part, and an odd one
    // from the imaginary part, counted down from the end.
    for (int32_t i = 0; i < Q; ++i) {
        const float re = c[i].re * t[i].re + c[i].im * t[i].im;
        const float im = c[i].im * t[i].re - c[i].re * t[i].im;
        x[2 * i] = -scale_ * re;
        x[M - 1 - 2 * i] = scale_ * im;
    }
    return true;
}

bool SynthesisFilterbank::Inverse(float* X) {
    if (!X) return false;
    if (!ready_) {
        std::fill(X, X + m_, 0.0f);
        return false;
    }
    const int32_t N = n_, M = m_, Q = q_;
    const DspComplex32* t = twiddles_.get();
    DspComplex32* c = spectrum_.get();
    for (int32_t i = 0; i < Q; ++i) {
        const float a = -X[2 * i];
        const float b = X[M - 1 - 2 * i];
        c[i] = {a * t[i].re - b * t[i].im, -(a * t[i].im + b * t[i].re)};
    }

    if (!TransformSpectrum()) {
        // Silence, and nothing of this block left to add to the next.
        std::fill(X, X + M, 0.0f);
        Clear();
        return false;
    }

    float* y = work_.data();
    for (int32_t i = 0; i < Q; ++i) {
        const float p = scale_ * (c[i].re * t[i].re + c[i].im * t[i].im);
        const float q = scale_ * (c[i].re * t[i].im - c[i].im * t[i].re);
        y[3 * Q - 1 - 2 * i] = p;
        y[Q + 2 * i] = q;
        if (i < Q / 2) {
            y[3 * Q + 2 * i] = p;
            y[Q - 1 - 2 * i] = -q;
        } else {
            y[2 * i - Q] = -p;
            y[N + Q - 1 - 2 * i] = q;
        }
    }

    const float* w = window_.data();
    // The windowed first half plus the previous frame's stored second half gives the output; this
    // frame's windowed second half waits in kept_ for the next call.
    for (int32_t i = 0; i < M; ++i) {
        y[i] = w[i] * y[i];
        X[i] = y[i] + kept_[static_cast<size_t>(i)];
        kept_[static_cast<size_t>(i)] = w[M + i] * y[M + i];
    }
    return true;
}
