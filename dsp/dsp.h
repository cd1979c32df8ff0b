#pragma once
// The signal-processing library's public operations, for callers outside dsp/.

#include "dsp/arith_reduce.h"
#include "dsp/complex.h"
#include "dsp/convert.h"
#include "dsp/dft/dft.h"
#include "dsp/fft/fft.h"
#include "dsp/iir/iir.h"
#include "dsp/lpc/lpc.h"
#include "dsp/max_div_clip.h"
#include "dsp/memory.h"
#include "dsp/move_const.h"
#include "dsp/processor.h"
#include "dsp/square.h"
#include "dsp/status.h"
