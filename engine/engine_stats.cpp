/*
 * Adds to one packet counter and records when it last changed.
 */
#include "engine/engine_stats.h"

#include "foundation/clock_time.h"

void PacketCounters::Count(Counter counter, uint32_t n) {
    counts[counter] += n;
    TimeNowFromTicks(&times[counter]);
}
