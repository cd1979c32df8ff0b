/*
 * Maps the engine's numeric results onto the ICEError codes the game receives, using a table
 * indexed by the result.
 */
#include "engine/engine_result.h"

#include "engine/ice_error.h"

#include <array>

int32_t EngineResultToICEError(uint32_t result) {
    // Entry i is the error for result i, so the order must follow the enum in engine_result.h; 7,
    // 17 and 18 all give ICE_CAPTURE_INIT_FAILED, and 19 gives ICE_UNKNOWN_ERROR.
    static constexpr std::array<int32_t, 37> kTable = {
        ICE_NO_ERROR,                  // 0
        ICE_INVALID_PARAMETER,         // 1
        ICE_NO_MEMORY,                 // 2
        ICE_PLATFORM_NOT_INITED,       // 3
        ICE_SOCKET_BIND_FAILED,        // 4
        ICE_ENGINE_CREATE_FAILED,      // 5
        ICE_AUDIO_ENGINE_FAILED,       // 6
        ICE_CAPTURE_INIT_FAILED,       // 7
        ICE_WAV_BUFFER_FAILED,         // 8
        ICE_LANE_CREATE_FAILED,        // 9
        ICE_NO_LANE,                   // 10
        ICE_NO_INPUT_LANE,             // 11
        ICE_NO_OUTPUT_LANE,            // 12
        ICE_MIC_PLAYBACK_IN_SPK_TEST,  // 13
        ICE_NO_CODEC_RATE,             // 14
        ICE_ROTATION_OUT_OF_BOUND,     // 15
        ICE_ENGINE_START_FAILED,       // 16
        ICE_CAPTURE_INIT_FAILED,       // 17
        ICE_CAPTURE_INIT_FAILED,       // 18
        ICE_UNKNOWN_ERROR,             // 19
        ICE_DATA_NOT_RECOGNISED,       // 20
        ICE_PLATFORM_AUDIO_FAILED,     // 21
        ICE_STOPPING,                  // 22
        ICE_INVALID_DEVICE,            // 23
        ICE_UNKNOWN_SUBDEVICE,         // 24
        ICE_DEVICE_REMOVED,            // 25
        ICE_SUBSYSTEM_NOT_READY,       // 26
        ICE_FILE_OPEN_FAILED,          // 27
        ICE_FILE_OP_FAILED,            // 28
        ICE_FILE_TOO_BIG,              // 29
        ICE_FILE_IN_USE,               // 30
        ICE_AU_NO_HEADER,              // 31
        ICE_AU_BAD_RATE,               // 32
        ICE_AU_BAD_CHANNELS,           // 33
        ICE_AU_BAD_TYPE,               // 34
        ICE_OUTPUT_INIT_FAILED,        // 35
        ICE_NOT_IN_MIC_PHASE1,         // 36
    };
    // The result arrives unsigned, so a negative EngineResult becomes a huge value and falls to
    // ICE_UNKNOWN_ERROR, as do 37 and above; for example 25 gives ICE_DEVICE_REMOVED and 40 gives
    // ICE_UNKNOWN_ERROR.
    return result < kTable.size() ? kTable[result] : ICE_UNKNOWN_ERROR;
}
