#pragma once
// The arithmetic of the codelets of lengths 3, 4, 5, 6, 8 and 12 and the symmetric-pair form of the odd
// prime lengths, written once for both kinds of build:
// Real = float is the SSE builds' arithmetic (every operation rounded to single, the scale on the
// outputs, or on the 3-point results for length 6); Real = double is the generic build's (the x87
// register format: intermediates wide, the scale on the first sums, a few named intermediates rounded to
// single, outputs rounded when stored). Inv reverses every +/- i term. Included only by the codelet
// build files: internal linkage.

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {
namespace codelet {

template <class Real>
struct Cx {
    Real re;
    Real im;
};

template <class Real>
inline Cx<Real> operator+(Cx<Real> a, Cx<Real> b)
{
    return {a.re + b.re, a.im + b.im};
}
template <class Real>
inline Cx<Real> operator-(Cx<Real> a, Cx<Real> b)
{
    return {a.re - b.re, a.im - b.im};
}
template <class Real>
inline Cx<Real> operator*(Real c, Cx<Real> a)
{
    return {c * a.re, c * a.im};
}

// i v for the forward direction, -i v for the inverse, by exchanging parts.
template <bool Inv, class Real>
inline Cx<Real> rot(Cx<Real> v)
{
    return Inv ? Cx<Real>{v.im, -v.re} : Cx<Real>{-v.im, v.re};
}

template <class Real>
inline Cx<Real> load(const float* p, size_t k)
{
    float v[2];
    std::memcpy(v, p + 2 * k, 8);
    return {v[0], v[1]};
}
template <class Real>
inline void store(float* p, size_t k, Cx<Real> v)
{
    const float out[2] = {static_cast<float>(v.re), static_cast<float>(v.im)};
    std::memcpy(p + 2 * k, out, 8);
}
template <class Real>
inline void store(float* p, size_t k, Cx<Real> v, bool scaled, Real scale)
{
    store(p, k, scaled ? scale * v : v);
}

// Single precision where the generic build spills a value; nothing for the SSE builds.
template <class Real>
inline Cx<Real> spill(Cx<Real> v)
{
    return {static_cast<Real>(static_cast<float>(v.re)), static_cast<Real>(static_cast<float>(v.im))};
}

constexpr bool isGeneric(float) { return false; }
constexpr bool isGeneric(double) { return true; }

// The 3-point kernel T3(a; b, c): t = b + c, d = b - c, z0 = t + a, m = h t + a, z1,2 = m +/- i s d.
// The generic build scales a, t and d first.
template <bool Inv, class Real>
inline void t3(Cx<Real> a, Cx<Real> b, Cx<Real> c, Cx<Real>* z, bool scaleFirst, Real scale)
{
    constexpr Real h = -0.5f, s = 0.866025388f;
    Cx<Real> t = b + c, d = b - c;
    if (scaleFirst) a = scale * a, t = scale * t, d = scale * d;
    const Cx<Real> m = (h * t) + a, sd = rot<Inv>(s * d);
    z[0] = t + a;
    z[1] = m + sd;
    z[2] = m - sd;
}

template <bool Inv, class Real>
void length3(const float* src, float* dst, bool scaled, Real scale)
{
    constexpr bool generic = isGeneric(Real{});
    Cx<Real> z[3];
    t3<Inv>(load<Real>(src, 0), load<Real>(src, 1), load<Real>(src, 2), z, generic && scaled, scale);
    for (size_t k = 0; k < 3; ++k) store(dst, k, z[k], !generic && scaled, scale);
}

// F4: e = a0 + a2, f = a0 - a2, g = a1 + a3, q = a1 - a3; z = e + g, f + i q, e - g, f - i q.
template <bool Inv, class Real>
inline void f4(const Cx<Real>* a, Cx<Real>* z, bool scaleFirst, Real scale)
{
    Cx<Real> e = a[0] + a[2], f = a[0] - a[2], g = a[1] + a[3], q = a[1] - a[3];
    if (scaleFirst) e = scale * e, f = scale * f, g = scale * g, q = scale * q;
    if (isGeneric(Real{})) f.im = static_cast<float>(f.im);
    const Cx<Real> iq = rot<Inv>(q);
    z[0] = e + g;
    z[1] = f + iq;
    z[2] = e - g;
    z[3] = f - iq;
}

template <bool Inv, class Real>
void length4(const float* src, float* dst, bool scaled, Real scale)
{
    constexpr bool generic = isGeneric(Real{});
    Cx<Real> x[4], z[4];
    for (size_t k = 0; k < 4; ++k) x[k] = load<Real>(src, k);
    f4<Inv>(x, z, generic && scaled, scale);
    for (size_t k = 0; k < 4; ++k) store(dst, k, z[k], !generic && scaled, scale);
}

// The single-precision cosines c[m] and sines s[m] = cos, sin(2 pi m/P) of an odd length, m = 1 .. P/2.
template <int P>
struct PairConstants;
template <>
struct PairConstants<5> {
    static constexpr float c[3] = {0, 0.309017003f, -0.809017003f};
    static constexpr float s[3] = {0, 0.95105654f, 0.587785244f};
};
template <>
struct PairConstants<7> {
    static constexpr float c[4] = {0, 0.623489797f, -0.222520933f, -0.90096885f};
    static constexpr float s[4] = {0, 0.781831503f, 0.974927902f, 0.433883727f};
};
template <>
struct PairConstants<11> {
    static constexpr float c[6] = {0, 0.841253519f, 0.415415019f, -0.142314836f, -0.654860735f, -0.959492981f};
    static constexpr float s[6] = {0, 0.540640831f, 0.909631968f, 0.989821434f, 0.755749583f, 0.281732559f};
};
template <>
struct PairConstants<13> {
    static constexpr float c[7] = {0, 0.885456026f, 0.568064749f, 0.120536678f, -0.3546049f, -0.748510778f, -0.970941842f};
    static constexpr float s[7] = {0, 0.46472317f, 0.822983861f, 0.992708862f, 0.935016215f, 0.663122654f, 0.239315659f};
};

// Pair j enters output k of a prime length P with cos and sin of 2 pi m/P, m = jk mod P: the cosine
// c[|e|] and the sine s[|e|] with the sign of e, e = m folded into -(P/2) .. P/2.
constexpr int pairIndex(int P, int k, int j)
{
    const int m = (j * k) % P;
    return m <= P / 2 ? m : -(P - m);
}

// How one symmetric-pair transform is arranged: where x0 joins the sums (last, as the SSE builds add it,
// or right after the first term, as the generic build does), whether the scale multiplies x0 and the
// pairs first, and which intermediates the generic build rounds to single precision.
template <class Real>
struct PairArrangement {
    bool x0Last;
    bool scaleFirst = false;
    Real scale = 1;
    bool spillPairs = false, spillDifferences = false, spillChains = false;
};

// The prime-length transform by symmetric pairs: a[j] = w[j] + w[P - j], d[j] = w[j] - w[P - j];
// y[0] = sum a + w[0]; for k = 1 .. P/2 the cosine chain r over a and the sine chain q over d, each
// summed in ascending j; y[k] = r + i q and y[P - k] = r - i q (the inverse reverses i).
template <int P, bool Inv, class Real>
void pairForm(const Cx<Real>* w, Cx<Real>* y, const PairArrangement<Real>& o)
{
    constexpr int h = P / 2;
    using K = PairConstants<P>;
    Cx<Real> x0 = w[0], a[h + 1], d[h + 1];
    for (int j = 1; j <= h; ++j) {
        a[j] = w[j] + w[P - j];
        d[j] = w[j] - w[P - j];
        if (o.spillPairs) a[j] = spill(a[j]);
        if (o.spillDifferences) d[j] = spill(d[j]);
        if (o.scaleFirst) a[j] = o.scale * a[j], d[j] = o.scale * d[j];
    }
    if (o.scaleFirst) x0 = o.scale * x0;
    Cx<Real> sum = o.x0Last ? a[1] : x0 + a[1];
    for (int j = 2; j <= h; ++j) sum = sum + a[j];
    y[0] = o.x0Last ? sum + x0 : sum;
    for (int k = 1; k <= h; ++k) {
        Cx<Real> r = Real{K::c[k]} * a[1];
        if (!o.x0Last) r = r + x0;
        Cx<Real> q = Real{K::s[k]} * d[1];
        for (int j = 2; j <= h; ++j) {
            const int e = pairIndex(P, k, j);
            r = r + Real{K::c[e < 0 ? -e : e]} * a[j];
            q = e < 0 ? q - Real{K::s[-e]} * d[j] : q + Real{K::s[e]} * d[j];
        }
        if (o.x0Last) r = r + x0;
        if (o.spillChains) r = spill(r), q = spill(q);
        const Cx<Real> iq = rot<Inv>(q);
        y[k] = r + iq;
        y[P - k] = r - iq;
    }
}

// The arrangement of a whole prime-length codelet in its build: the SSE builds add x0 last and scale
// the outputs; the generic build joins x0 early and scales x0 and the pairs.
template <class Real>
inline PairArrangement<Real> codeletArrangement(bool scaled, Real scale)
{
    PairArrangement<Real> o{!isGeneric(Real{})};
    o.scaleFirst = isGeneric(Real{}) && scaled;
    o.scale = scale;
    return o;
}

template <int P, bool Inv, class Real>
void primeLength(const float* src, float* dst, bool scaled, Real scale, PairArrangement<Real> o)
{
    Cx<Real> x[P], y[P];
    for (size_t k = 0; k < P; ++k) x[k] = load<Real>(src, k);
    pairForm<P, Inv>(x, y, o);
    const bool scaleOut = !isGeneric(Real{}) && scaled;
    for (size_t k = 0; k < P; ++k) store(dst, k, y[k], scaleOut, scale);
}

// Length 5: the generic build rounds the differences before it scales them.
template <bool Inv, class Real>
void length5(const float* src, float* dst, bool scaled, Real scale)
{
    PairArrangement<Real> o = codeletArrangement(scaled, scale);
    o.spillDifferences = isGeneric(Real{});
    primeLength<5, Inv>(src, dst, scaled, scale, o);
}

// Prime-factor split 2 x 3, no twiddles: two T3 on (x0; x2, x4) and (x3; x5, x1), then
// y_k = A_(k mod 3) + (-1)^k B_(k mod 3).
template <bool Inv, class Real>
void length6(const float* src, float* dst, bool scaled, Real scale)
{
    constexpr bool generic = isGeneric(Real{});
    Cx<Real> x[6], A[3], B[3];
    for (size_t k = 0; k < 6; ++k) x[k] = load<Real>(src, k);
    t3<Inv>(x[0], x[2], x[4], A, generic && scaled, scale);
    t3<Inv>(x[3], x[5], x[1], B, generic && scaled, scale);
    if (!generic && scaled)
        for (size_t k = 0; k < 3; ++k) A[k] = scale * A[k], B[k] = scale * B[k];
    if constexpr (generic)
        for (size_t k = 0; k < 3; ++k) A[k] = spill(A[k]), B[k] = spill(B[k]);
    for (size_t k = 0; k < 6; ++k) store(dst, k, (k % 2) ? A[k % 3] - B[k % 3] : A[k % 3] + B[k % 3]);
}

// Radix-2 split: a 4-point transform of the sums a_k, and of the differences b_k twiddled by the
// eighth roots (1 +/- i)/sqrt 2 and (-1 +/- i)/sqrt 2.
template <bool Inv, class Real>
void length8(const float* src, float* dst, bool scaled, Real scale)
{
    constexpr bool generic = isGeneric(Real{});
    constexpr Real r = 0.707106769f;
    Cx<Real> x[8], a[4], b[4], even[4];
    for (size_t k = 0; k < 8; ++k) x[k] = load<Real>(src, k);
    for (size_t k = 0; k < 4; ++k) {
        a[k] = x[k] + x[k + 4];
        b[k] = x[k] - x[k + 4];
        if (generic && scaled) a[k] = scale * a[k], b[k] = scale * b[k];
    }
    f4<Inv>(a, even, false, scale);
    const Cx<Real> P = b[0] + rot<Inv>(b[2]), Q = b[1] + rot<Inv>(b[3]);
    const Cx<Real> R = b[0] - rot<Inv>(b[2]), T = b[1] - rot<Inv>(b[3]);
    // Forward: V = Q (1 + i)/sqrt 2, W = T (-1 + i)/sqrt 2; inverse: the conjugate roots.
    Cx<Real> V, W;
    if constexpr (generic) {
        V = Inv ? Cx<Real>{r * Q.re + r * Q.im, r * Q.im - r * Q.re} : Cx<Real>{r * Q.re - r * Q.im, r * Q.re + r * Q.im};
        W = Inv ? Cx<Real>{-r * T.re + r * T.im, -r * T.im - r * T.re} : Cx<Real>{-r * T.re - r * T.im, -r * T.im + r * T.re};
    } else {
        V = Inv ? Cx<Real>{(Q.re + Q.im) * r, (Q.im - Q.re) * r} : Cx<Real>{(Q.re - Q.im) * r, (Q.im + Q.re) * r};
        W = Inv ? Cx<Real>{(T.re - T.im) * -r, (T.im + T.re) * -r} : Cx<Real>{(T.re + T.im) * -r, (T.im - T.re) * -r};
    }
    const bool scaleOut = !generic && scaled;
    for (size_t k = 0; k < 4; ++k) store(dst, 2 * k, even[k], scaleOut, scale);
    store(dst, 1, P + V, scaleOut, scale);
    store(dst, 5, P - V, scaleOut, scale);
    store(dst, 3, R + W, scaleOut, scale);
    store(dst, 7, R - W, scaleOut, scale);
}

// Prime-factor split 3 x 4, no twiddles: a T3 over the inputs 3g + 4j (mod 12) of each group g, then an
// F4 across the groups for each T3 output k3; its output k4 is y_k with k = k3 mod 3 and k4 mod 4.
template <bool Inv, class Real>
void length12(const float* src, float* dst, bool scaled, Real scale)
{
    constexpr bool generic = isGeneric(Real{});
    Cx<Real> G[4][3];
    for (size_t g = 0; g < 4; ++g) {
        t3<Inv>(load<Real>(src, 3 * g), load<Real>(src, (3 * g + 4) % 12), load<Real>(src, (3 * g + 8) % 12), G[g],
                generic && scaled, scale);
        if constexpr (generic)
            for (Cx<Real>& v : G[g]) v = spill(v);
    }
    for (size_t k3 = 0; k3 < 3; ++k3) {
        const Cx<Real> a[4] = {G[0][k3], G[1][k3], G[2][k3], G[3][k3]};
        Cx<Real> z[4];
        f4<Inv>(a, z, false, scale);
        for (size_t k4 = 0; k4 < 4; ++k4) store(dst, (4 * k3 + 9 * k4) % 12, z[k4], !generic && scaled, scale);
    }
}

}  // namespace codelet
}  // namespace
