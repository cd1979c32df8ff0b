#pragma once
// Registers the resampler benchmarks: the two directions of the sound devices (48 kHz to 16 kHz, 960
// samples into 320 a call, and 16 kHz to 48 kHz, 960 into 2880) through a 24-tap multirate FIR state at
// each level this machine supports, beside speexdsp's resampler at the quality whose filter spans the
// nearest number of input samples, measured in the same run. Items are input samples; each row of ours
// carries xSpeex, its time over speexdsp's.

void registerFirBenchmarks(int highestLevel);
