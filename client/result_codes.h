#pragma once
// Result codes of the exported functions (named in client/zel.h), their texts, and how a client-engine result
// becomes one.

#include "client/zel.h"
#include "engine/ice_error.h"

class Logger;

// The code of an engine result.
ZEL_Error MapIceError(ICEError error);

// Logs a failed engine call at ERROR under the label ("JoinRoom:ice->SetDevice"); nothing for 0.
void ReportIceError(Logger& log, const char* label, ICEError error);
