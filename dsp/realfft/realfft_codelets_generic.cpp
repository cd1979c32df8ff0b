// Generic builds of the real FFT codelets: the shared formulas at double precision.

#include "dsp/realfft/realfft_codelet_formulas.h"
#include "dsp/realfft/realfft_codelets.h"

// Each plain generic build calls the shared formula with the scaled flag false and double as the
// working type, and passes 1.0f as scale.
#define DSP_REAL_FFT_CODELET(name, formula, order)                                                     \
    void name##order##_Generic(const float* src, float* dst) { rcodelet::formula<order, false, double>(src, dst, 1.0f); }
// The scaled builds pass true and the caller's scale. The codelet list included below expands both
// macros for every name, formula and order.
#define DSP_REAL_FFT_SCALED_CODELET(name, formula, order)                                               \
    void name##order##_Generic(const float* src, float* dst, float scale)                               \
    {                                                                                                    \
        rcodelet::formula<order, true, double>(src, dst, scale);                                         \
    }
#include "dsp/realfft/realfft_codelet_list.inc"
