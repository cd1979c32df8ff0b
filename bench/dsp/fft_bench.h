#pragma once
// Registers the complex FFT benchmarks: both directions at orders 6 to 20, each level this machine
// supports forced, beside FFTW's single-precision transform of the same direction measured in the same
// run. Each row carries xFFTW, its time over FFTW's.

void registerFftBenchmarks(int highestLevel);
