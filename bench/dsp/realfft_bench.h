#pragma once
// Registers the real FFT benchmarks: forward and inverse at orders 8 to 14, each level this machine
// supports, beside FFTW's single-precision real transforms (r2c and c2r) measured in the same run. Each
// row carries xFFTW, its time over FFTW's.

void registerRealFftBenchmarks(int highestLevel);
