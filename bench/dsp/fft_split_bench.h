#pragma once
// Registers the split-array FFT benchmarks: the mid-size split kernels of both exponents at orders 6 to
// 17, each SSE level this machine supports, beside FFTW's split-array transform of the same exponent.
// Each row carries xFFTW, its time over FFTW's, and xInterleaved, its time over the interleaved mid-size
// kernel of the same level on the same values, both measured in the same run.

void registerFftSplitBenchmarks(int highestLevel);
