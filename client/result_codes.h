#pragma once
// Result codes of the exported functions, their texts, and how a client-engine result becomes one.

#include "client/zel.h"
#include "engine/ice_error.h"

class Logger;

// The library's own codes.
enum : ZEL_Error {
    ZEL_NO_ERROR = 0,
    ZEL_PORT_BIND_FAILED = 1,
    ZEL_INVALID_TOKEN = 2,
    ZEL_INVALID_ROOM_ID = 3,
    ZEL_NULL_PARAMETER = 4,
    ZEL_INITIAL_INPUT_DEVICE_FAILED = 5,
    ZEL_ROTATION_OUT_OF_BOUNDS = 6,
    ZEL_GAIN_OUT_OF_BOUNDS = 7,
    ZEL_ARRAY_TOO_SMALL = 8,
    ZEL_CODEC_INVALID = 9,
    ZEL_TOKEN_FIXES_CODEC = 10,
    ZEL_VOICE_FONT_INVALID = 11,
    ZEL_INPUT_DEVICE_INVALID = 12,
    ZEL_OUTPUT_DEVICE_INVALID = 13,
    ZEL_DEVICE_INVALID = 14,
    ZEL_RENDER_MODE_INVALID = 15,
    ZEL_INVALID_PARAMETER = 16,
    ZEL_TOKEN_VERSION_INCOMPATIBLE = 17,
    ZEL_CLIENT_VERSION_INCOMPATIBLE = 18,
    ZEL_ROOM_FAILED = 19,
    ZEL_NOT_INITIALISED = 20,
    ZEL_SHUTDOWN_IN_PROGRESS = 21,
    ZEL_NO_EFFECT = 22,
    ZEL_COMPLAINT_NOT_CONNECTED = 36,
    // Engine results without a code of their own.
    ZEL_UNMAPPED_ENGINE_ERROR = 100,
    ZEL_ENGINE_ERROR_BASE = 0x10000,
    // Decisions of the room managers and room servers.
    ZEL_SERVER_REPLACED = 1000,
    ZEL_SERVER_NOT_AVAILABLE = 1001,
    ZEL_SERVER_BAD_VERSION = 1002,
    ZEL_SERVER_ROOM_EXPIRED = 1003,
    ZEL_SERVER_ROOM_FULL = 1004,
    ZEL_SERVER_NO_AUDIO_CHANNEL = 1005,
    ZEL_SERVER_INTERNAL_ERROR = 1006,
    ZEL_SERVER_RETRY = 1100,
    ZEL_SERVER_NO_RETRY = 1101,
    ZEL_SERVER_UNKNOWN_ERROR = 1102,
};

// The code of an engine result.
ZEL_Error MapIceError(ICEError error);

// Logs a failed engine call at ERROR under the label ("JoinRoom:ice->SetDevice"); nothing for 0.
void ReportIceError(Logger& log, const char* label, ICEError error);
