#pragma once
// The constant table through which the transform entries reach their codelets: one row per processor
// level, row r holding the routines of level 5 - r, so a build of level L reads row 5 - L only.
//
// DFT blocks: column n - 1 of `plain`, or of `scaled` when the direction's scale flag is set, for a spec
// of length n up to 16; the inverse block reuses the forward codelets of lengths 1 and 2.
// FFT blocks: column `order` (0 to 5) of `plain`, or of `scaled` when the direction's scale flag is set.
// Orders 0 to 4 are the DFT codelets of lengths 1, 2, 4, 8 and 16 (the inverse block reuses the forward
// codelets of lengths 1 and 2), order 5 the FFT's own 32-point codelets. The real FFT keeps a table of
// its own (dsp/realfft/realfft_codelets.h).

#include "dsp/dft/codelets/codelets.h"
#include "dsp/processor.h"

struct DspDftCodeletRow {
    DspCodelet plain[16];
    DspScaledCodelet scaled[16];
};

struct DspFftCodeletRow {
    DspCodelet plain[6];
    DspScaledCodelet scaled[6];
};

struct DspCodeletTable {
    DspDftCodeletRow dftForward[dspLevelCount];  // exponent +1
    DspDftCodeletRow dftInverse[dspLevelCount];  // exponent -1
    DspFftCodeletRow fftForward[dspLevelCount];  // exponent +1
    DspFftCodeletRow fftInverse[dspLevelCount];  // exponent -1
};

extern const DspCodeletTable dspCodeletTable;

// The row of a level.
constexpr int dspCodeletRow(int level) { return dspLevelCount - 1 - level; }
