#pragma once
// Internal to platform/: which descriptors belong to auto-reset events, so that a wait on bare handles can
// take the signal of the one it reports, as a wait on the event itself does.

#include "platform/wait.h"

namespace platform {

class Event;

namespace detail {

void RegisterAutoReset(NativeHandle fd, Event* event);
void UnregisterAutoReset(NativeHandle fd);

}  // namespace detail
}  // namespace platform
