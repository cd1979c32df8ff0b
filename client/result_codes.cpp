/*
 * Turns engine results into exported codes and exported codes into texts. Codes 0 to 36 take their
 * text from a table, except the range EngineSourceOf recognises, which borrows the engine's text
 * of the result it came from. Codes 1000 to 1102 are server decisions. Every other code, the
 * engine block included, gets the default text. MapIceError and EngineSourceOf must pair the same
 * codes with the same results, or a code would show another result's text.
 */
#include "client/result_codes.h"

#include "foundation/logger.h"

#include <array>
#include <cstdint>

namespace {

constexpr const char* kDefaultText = "Internal error, please report to Halvo with context and the error code";

// Texts of 0 to 36; null where the engine's text of the mapped result stands, or the default.
constexpr std::array<const char*, 37> kOwnTexts = {
    "No Error",
    "Port bind failed",
    "Invalid room token",
    "Invalid room id",
    "Essential Parameter was NULL",
    "Failed to set the initial input device during room creation",
    "Rotation is out of bounds",
    "Gain is out of bounds",
    "Allocated array needs to be larger",
    "Codec invalid",
    "Token prevents changing to the specified codec",
    "Voice font invalid",
    "Input device invalid",
    "Output device invalid",
    "Device is invalid",
    "Rendering mode invalid",
    "Invalid parameter",
    "Version of token provided is not compatible with this ZEL client DLL",
    "Incompatible ZEL client version",
    "ZEL Servers have sent an error putting the room in a unrecoverable FAILED state; check ZEL_GetStats",
    "ZEL is not initialised",
    "A shutdown is currently in progress",
    "Operation has no effect",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,  // 23 to 35
    "Room not connected to its audio server",
};
// The table must end exactly at the last own code so that any code in 0 to that code indexes
// inside it.
static_assert(kOwnTexts.size() == ZEL_COMPLAINT_NOT_CONNECTED + 1);

// The engine result whose text codes 23 to 35 carry; 0 for none (34).
constexpr ICEError EngineSourceOf(ZEL_Error code) {
    // This range mirrors a range of engine results in the same order: the k-th code after
    // ZEL_GUID_NOT_UNIQUE stems from the k-th result after ICE_GUID_NOT_UNIQUE.
    if (code >= ZEL_GUID_NOT_UNIQUE && code <= ZEL_AU_TYPE_NOT_SUPPORTED) {
        return ICE_GUID_NOT_UNIQUE + (code - ZEL_GUID_NOT_UNIQUE);
    }
    if (code == ZEL_NOT_IN_INPUT_TEST_PHASE1) return ICE_NOT_IN_MIC_PHASE1;
    if (code == ZEL_ENGINE_TYPE_CONFLICT) return ICE_ENGINE_TYPE_CONFLICT;
    if (code == ZEL_AUDIO_TEST_INTERRUPTED) return ICE_AUDIO_TEST_INTERRUPTED;
    // 0 is the no-error result, which ZEL_ErrorToString takes as "no engine text", so it falls
    // back to the own table.
    return 0;
}

// Server decisions from 1001 on, indexed by the difference to 1000 (a byte), null where there is none.
constexpr std::array<const char*, 103> MakeServerTexts() {
    // Value-initialised, so every index not set below stays null and reads as the default text.
    std::array<const char*, 103> texts{};
    texts[1] = "Room server is not available";
    texts[2] = "Invalid server version in token";
    texts[3] = "The room has expired";
    texts[4] = "The room has reached its maximum number of participants";
    texts[5] = "Server failed to create an audio channel";
    texts[6] = "internal server error during room creation";
    // Indexes 100 to 102 are codes 1100 to 1102; the gap 7 to 99 stays null.
    texts[100] = "Server disconnected the room asking client to retry connecting (unspecfied reason)";
    texts[101] = "Server disconnected the room asking client not to retry connecting (unspecfied reason)";
    texts[102] = "Server returned an error this client version is too old to decode";
    return texts;
}
constexpr std::array<const char*, 103> kServerTexts = MakeServerTexts();

// The engine results that fill the 0x10000 block, in ascending order.
constexpr std::array<ICEError, 34> kBlockSources = {2,  3,  5,  6,  7,  8,  9,  10, 12, 13, 15, 16,
                                                    17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 38,
                                                    39, 40, 42, 43, 46, 47, 48, 49, 50, 52};
// One block code per listed result, by position: engine result 5 is third, so it becomes
// ZEL_ENGINE_ERROR_FIRST + 2.
static_assert(kBlockSources.size() == ZEL_ENGINE_ERROR_LAST - ZEL_ENGINE_ERROR_FIRST + 1);

}  // namespace

extern "C" ZEL_EXPORT const char* ZEL_ErrorToString(ZEL_Error code) {
    // Negative codes fail this test and end at the default text.
    if (code >= 0 && code < static_cast<ZEL_Error>(kOwnTexts.size())) {
        // For a code mapped from an engine result, the engine's text wins over the own table.
        if (const ICEError source = EngineSourceOf(code); source != 0) return ICEErrorText(source);
        return kOwnTexts[static_cast<size_t>(code)] != nullptr ? kOwnTexts[static_cast<size_t>(code)] : kDefaultText;
    }
    if (code == 1000) return "Another player with the same player id has replaced you in the room";
    // The bounds keep the index within 1 to 102. Code 1003 gives "The room has expired", while
    // 1050 finds null and ends at the default.
    if (code > 1000 && code <= 1102 && kServerTexts[static_cast<size_t>(code - 1000)] != nullptr) {
        return kServerTexts[static_cast<size_t>(code - 1000)];
    }
    return kDefaultText;
}

ZEL_Error MapIceError(ICEError error) {
    // These results map to named codes one for one and are matched before the ordered range and
    // the block below.
    switch (error) {
    case ICE_NO_ERROR: return ZEL_NO_ERROR;
    case ICE_INVALID_DEVICE: return ZEL_DEVICE_INVALID;
    case ICE_ENGINE_TYPE_CONFLICT: return ZEL_ENGINE_TYPE_CONFLICT;
    case ICE_AUDIO_TEST_INTERRUPTED: return ZEL_AUDIO_TEST_INTERRUPTED;
    case ICE_ROTATION_OUT_OF_BOUND: return ZEL_ROTATION_OUT_OF_BOUNDS;
    case ICE_NOT_IN_MIC_PHASE1: return ZEL_NOT_IN_INPUT_TEST_PHASE1;
    default: break;
    }
    if (error >= ICE_GUID_NOT_UNIQUE && error <= ICE_AU_BAD_TYPE) {
        return ZEL_GUID_NOT_UNIQUE + (error - ICE_GUID_NOT_UNIQUE);
    }
    // A linear search, where the position found is the offset into the block. Any result matched
    // nowhere becomes ZEL_INTERNAL_ERROR.
    for (size_t i = 0; i < kBlockSources.size(); ++i) {
        if (kBlockSources[i] == error) return ZEL_ENGINE_ERROR_FIRST + static_cast<ZEL_Error>(i);
    }
    return ZEL_INTERNAL_ERROR;
}

void ReportIceError(Logger& log, const char* label, ICEError error) {
    // The text comes from the engine, and the label names the call that failed.
    if (error != ICE_NO_ERROR) log.Error(label, "ICE error: %s\n", ICEErrorText(error));
}
