#pragma once
// Result codes of the signal-processing library.
//
// Every operation returns a DspStatus except the allocators and dspFree. 0 is success; a negative value
// is an error after which nothing has been written; a positive value is a warning after which the whole
// output has been written. Operations added to the library take their codes from this list and add new
// ones here.

#include <cstdint>

using DspStatus = int32_t;

inline constexpr DspStatus dspOk = 0;

inline constexpr DspStatus dspErrLength = -6;            // a length, count, order or byte size out of range
inline constexpr DspStatus dspErrNullPointer = -8;       // a required pointer is null
inline constexpr DspStatus dspErrNoMemory = -9;          // an allocation failed
inline constexpr DspStatus dspErrDivideByZero = -10;     // IIR taps whose a0 is 0 or NaN
inline constexpr DspStatus dspErrFftOrder = -15;         // FFT order outside 0..30
inline constexpr DspStatus dspErrScaleFlag = -16;        // scale flag other than 1, 2, 4 or 8
inline constexpr DspStatus dspErrWrongTag = -17;         // a spec or state of another or unknown kind
inline constexpr DspStatus dspErrNegativeLevel = -19;    // negative clip level
inline constexpr DspStatus dspErrIirOrder = -25;         // IIR order <= 0
inline constexpr DspStatus dspErrFirLength = -26;        // FIR taps length <= 0
inline constexpr DspStatus dspErrMultiratePhase = -28;   // multirate phase outside [0, factor)
inline constexpr DspStatus dspErrMultirateFactor = -29;  // multirate up or down factor <= 0
inline constexpr DspStatus dspErrPredictionEnergy = -117;  // Levinson-Durbin: error energy not positive

inline constexpr DspStatus dspWarnSqrtNegative = 3;    // square root of a negative element: NaN written there
inline constexpr DspStatus dspWarnDivideByZero = 6;    // division by a zero element: infinity or NaN written there

inline constexpr DspStatus dspWarnProcessorUnrecognised = 20;  // no CPUID, or a vendor other than Intel
inline constexpr DspStatus dspErrUnknownProcessorCode = 21;    // explicit level selection: unknown code
inline constexpr DspStatus dspErrNoCpuid = 36;                 // feature query on a processor without CPUID
