#pragma once
// Floating-point environment functions of the library (nothing in the system calls them), and the
// double-precision classification tests.

#include <cstdint>

// SSE control and status register.
inline constexpr uint32_t dspMxcsrDefault = 0x1F80;
inline constexpr uint32_t dspMxcsrRoundingMask = 0x6000;
inline constexpr uint32_t dspMxcsrDenormalsAreZero = 0x40;

uint32_t dspMxcsrLoadDefault();  // loads 0x1F80, returns the previous value
uint32_t dspMxcsrRead();
void dspMxcsrWrite(uint32_t value);
uint32_t dspMxcsrChange(uint32_t mask, uint32_t bits);  // bits under mask; returns the previous value
// Writes the rounding field (0 nearest, 1 down, 2 up, 3 toward zero) only when it differs.
void dspMxcsrSetRounding(uint32_t rounding);

// x87 control word and status word.
uint16_t dspX87ControlRead();
void dspX87ControlWrite(uint16_t value);
uint16_t dspX87ControlChange(uint16_t mask, uint16_t bits);  // returns the previous value
void dspX87ControlChangeIfDifferent(uint16_t mask, uint16_t bits);
uint16_t dspX87StatusRead();
uint16_t dspX87StatusReadAndClear();  // returns the word as it was before its exception flags were cleared

bool dspIsNaN64(double value);
bool dspIsFinite64(double value);

// Whether the processor supports denormals-are-zero (bit 6 of the MXCSR mask that FXSAVE stores).
bool dspCpuSupportsDaz();
