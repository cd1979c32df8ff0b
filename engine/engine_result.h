#pragma once
// Results of the audio engine, the device manager and the devices: small non-negative integers, 0 for
// success. The client engine turns each into the ICEError the game sees.

#include <cstdint>

using EngineResult = int32_t;

enum : EngineResult {
    ENGINE_OK = 0,
    ENGINE_BAD_PARAMETER = 1,
    ENGINE_NO_MEMORY = 2,
    ENGINE_PLATFORM_NOT_READY = 3,
    ENGINE_SOCKET_BIND_FAILED = 4,
    ENGINE_CREATE_FAILED = 5,
    ENGINE_DEVICE_INIT_FAILED = 6,
    ENGINE_CAPTURE_INIT_FAILED = 7,
    ENGINE_WAV_BUFFER_FAILED = 8,
    ENGINE_LANE_CONFLICT = 9,
    ENGINE_NO_LANE = 10,
    ENGINE_NO_INPUT_LANE = 11,
    ENGINE_NO_OUTPUT_LANE = 12,
    ENGINE_MIC_TEST_DURING_SPK_TEST = 13,
    ENGINE_NO_CODEC_RATE = 14,
    ENGINE_ROTATION_OUT_OF_RANGE = 15,
    ENGINE_PLAYBACK_START_FAILED = 16,
    ENGINE_RECORD_START_FAILED = 17,
    ENGINE_CAPTURE_FAILED = 18,
    ENGINE_UNMAPPED_19 = 19,
    ENGINE_BAD_DATA = 20,
    ENGINE_PLATFORM_FAILED = 21,
    ENGINE_STOPPING = 22,
    ENGINE_INVALID_DEVICE = 23,
    ENGINE_UNKNOWN_SUBDEVICE = 24,
    ENGINE_DEVICE_REMOVED = 25,
    ENGINE_SUBSYSTEM_NOT_READY = 26,
    ENGINE_FILE_OPEN_FAILED = 27,
    ENGINE_FILE_OP_FAILED = 28,
    ENGINE_FILE_TOO_BIG = 29,
    ENGINE_FILE_IN_USE = 30,
    ENGINE_AU_NO_HEADER = 31,
    ENGINE_AU_BAD_RATE = 32,
    ENGINE_AU_BAD_CHANNELS = 33,
    ENGINE_AU_BAD_TYPE = 34,
    ENGINE_OUTPUT_INIT_FAILED = 35,
    ENGINE_NOT_IN_MIC_PHASE1 = 36,
};

// The ICEError of an engine result; 52 ("Unknown error") for 19 and every value without an entry.
int32_t EngineResultToICEError(uint32_t result);
