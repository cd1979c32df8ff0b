#pragma once
// Registers the DFT benchmarks: the in-place exponent -1 transform (dspDftInverse) of each benchmarked
// length, each level this machine supports forced, beside FFTW's in-place single-precision transform of
// the same length and exponent measured in the same run. Each row carries xFFTW, its time over FFTW's.

void registerDftBenchmarks(int highestLevel);
