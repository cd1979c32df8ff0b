/*
 * Reads and sets the SSE control register and the x87 control and status words, and each change
 * alters only the bits under its mask. The change functions that return a value return the old
 * word so the caller can restore it. Doubles are classified from their bits, and
 * denormals-are-zero support is read from the FXSAVE image.
 */
#include "dsp/fp_env.h"

#include <cstring>
#include <xmmintrin.h>

uint32_t dspMxcsrLoadDefault()
{
    const uint32_t previous = _mm_getcsr();
    // 0x1F80 masks every exception, rounds to nearest and leaves flush-to-zero and
    // denormals-are-zero off.
    _mm_setcsr(dspMxcsrDefault);
    return previous;
}

uint32_t dspMxcsrRead() { return _mm_getcsr(); }

void dspMxcsrWrite(uint32_t value) { _mm_setcsr(value); }

uint32_t dspMxcsrChange(uint32_t mask, uint32_t bits)
{
    const uint32_t previous = _mm_getcsr();
    _mm_setcsr((previous & ~mask) | (bits & mask));
    return previous;
}

void dspMxcsrSetRounding(uint32_t rounding)
{
    const uint32_t current = _mm_getcsr();
    // The two-bit rounding field sits at bits 13 and 14, so rounding 3 gives 0x6000; higher bits
    // of rounding are dropped by the mask.
    const uint32_t wanted = (current & ~dspMxcsrRoundingMask) | ((rounding << 13) & dspMxcsrRoundingMask);
    if (wanted != current) _mm_setcsr(wanted);
}

uint16_t dspX87ControlRead()
{
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void dspX87ControlWrite(uint16_t value) { __asm__ volatile("fldcw %0" : : "m"(value)); }

uint16_t dspX87ControlChange(uint16_t mask, uint16_t bits)
{
    const uint16_t previous = dspX87ControlRead();
    dspX87ControlWrite(static_cast<uint16_t>((previous & ~mask) | (bits & mask)));
    return previous;
}

void dspX87ControlChangeIfDifferent(uint16_t mask, uint16_t bits)
{
    const uint16_t current = dspX87ControlRead();
    if ((current & mask) != (bits & mask)) dspX87ControlWrite(static_cast<uint16_t>((current & ~mask) | (bits & mask)));
}

uint16_t dspX87StatusRead()
{
    uint16_t word = 0;
    __asm__ volatile("fnstsw %0" : "=m"(word));
    return word;
}

uint16_t dspX87StatusReadAndClear()
{
    const uint16_t word = dspX87StatusRead();
    // The flags are cleared only after the word is read, so the returned word still shows them.
    __asm__ volatile("fnclex");
    return word;
}

bool dspIsNaN64(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // A NaN has all exponent bits set and a nonzero fraction, so its magnitude bits exceed
    // infinity's; infinity itself compares equal and gives false.
    return (bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
}

bool dspIsFinite64(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
}

bool dspCpuSupportsDaz()
{
    alignas(16) uint8_t area[512] = {};
    // fxsave needs a 16-byte aligned area of 512 bytes.
    __asm__ volatile("fxsave %0" : "=m"(area));
    uint32_t mask;
    std::memcpy(&mask, area + 28, sizeof mask);  // MXCSR_MASK; 0 means the default 0xFFBF
    return (mask & 0x40) != 0;
}
