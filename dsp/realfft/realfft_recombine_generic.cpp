// Generic builds of the recombination passes: one bin and its partner a step, at double precision.

#include "dsp/realfft/realfft_recombine.h"

// Each step reads bin k and its partner h - k into doubles before writing either, so the in-place
// update sees only original values; with h = 8, half = 4 pairs bins 1-7, 2-6 and 3-5, then bin 4.
void dspRealFftRecombineFwd_Generic(float* data, int h, int, const float* table)
{
    const int half = h / 2;
    const double zr = data[2 * half], zi = data[2 * half + 1];
    for (int k = 1; k < half; ++k) {
        float* x = data + 2 * k;
        float* y = data + 2 * (h - k);
        const double ar = x[0], ai = x[1], br = y[0], bi = y[1];
        // The table holds (A, B) pairs in bin order, indexed by k from 1; slot 0 is never read.
        const double A = table[2 * k], B = table[2 * k + 1];
        const double p = ar - br, q = ai + bi;
        const double G = B * p + A * q, H = B * q - A * p;
        x[0] = static_cast<float>(br + G);
        x[1] = static_cast<float>(H - bi);
        y[0] = static_cast<float>(ar - G);
        y[1] = static_cast<float>(H - ai);
    }
    data[2 * half] = static_cast<float>(zr);
    data[2 * half + 1] = static_cast<float>(-zi);
}

void dspRealFftRecombineInv_Generic(const float* src, float* dst, int h, int, const float* table)
{
    const int half = h / 2;
    const double zr = src[2 * half], zi = src[2 * half + 1];
    // With src equal to dst, each step writes only the two slots it has just read, and k < half <
    // h - k keeps bin half untouched until the end.
    for (int k = 1; k < half; ++k) {
        const float* x = src + 2 * k;
        const float* y = src + 2 * (h - k);
        const double ar = x[0], ai = x[1], br = y[0], bi = y[1];
        const double C = table[2 * k], S = table[2 * k + 1];
        const double p = ar - br, q = ai + bi;
        const double P = S * p - C * q, Q = C * p + S * q;
        const double sum = ar + br, diff = ai - bi;
        dst[2 * k] = static_cast<float>(sum + P);
        dst[2 * k + 1] = static_cast<float>(diff + Q);
        dst[2 * (h - k)] = static_cast<float>(sum - P);
        dst[2 * (h - k) + 1] = static_cast<float>(Q - diff);
    }
    dst[2 * half] = static_cast<float>(zr + zr);
    dst[2 * half + 1] = static_cast<float>(-(zi + zi));
}
