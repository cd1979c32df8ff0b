/*
 * Polls the handles once with a zero timeout and reports whether any came back signalled.
 */
#include "foundation/event_handle.h"

bool AnyEventSignalled(const platform::NativeHandle* handles, uint32_t count) {
    if (count == 0) return false;
    const platform::WaitResult r = platform::WaitForAny(handles, count, 0);
    return r.status == platform::WaitStatus::Signalled && r.index < count;
}
