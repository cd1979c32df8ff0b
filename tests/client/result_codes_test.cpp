// Result codes: their texts, the mapping of engine results, and the log line of a failed engine call.

#include "client/result_codes.h"
#include "foundation/logger.h"
#include "tests/foundation/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text that every code without its own entry returns; EXPECT_EQ against a std::string compares
// the whole content, so any change to this wording must be made here too.
const std::string kDefault = "Internal error, please report to Halvo with context and the error code";

// Covers each code that has its own fixed wording: 0 to 22, 36, 1000 to 1006 and 1100 to 1102;
// codes 23 to 33 and 35 take the engine's text instead and are checked in the next test.
TEST(ResultTexts, EveryCodeWithItsText) {
    // One row per code: the number passed to ZEL_ErrorToString and the exact text it must return.
    struct Case {
        ZEL_Error code;
        const char* text;
    } const cases[] = {
        {0, "No Error"},
        {1, "Port bind failed"},
        {2, "Invalid room token"},
        {3, "Invalid room id"},
        {4, "Essential Parameter was NULL"},
        {5, "Failed to set the initial input device during room creation"},
        {6, "Rotation is out of bounds"},
        {7, "Gain is out of bounds"},
        {8, "Allocated array needs to be larger"},
        {9, "Codec invalid"},
        {10, "Token prevents changing to the specified codec"},
        {11, "Voice font invalid"},
        {12, "Input device invalid"},
        {13, "Output device invalid"},
        {14, "Device is invalid"},
        {15, "Rendering mode invalid"},
        {16, "Invalid parameter"},
        {17, "Version of token provided is not compatible with this ZEL client DLL"},
        {18, "Incompatible ZEL client version"},
        {19, "ZEL Servers have sent an error putting the room in a unrecoverable FAILED state; check ZEL_GetStats"},
        {20, "ZEL is not initialised"},
        {21, "A shutdown is currently in progress"},
        {22, "Operation has no effect"},
        {36, "Room not connected to its audio server"},
        {1000, "Another player with the same player id has replaced you in the room"},
        {1001, "Room server is not available"},
        {1002, "Invalid server version in token"},
        {1003, "The room has expired"},
        {1004, "The room has reached its maximum number of participants"},
        {1005, "Server failed to create an audio channel"},
        {1006, "internal server error during room creation"},
        {1100, "Server disconnected the room asking client to retry connecting (unspecfied reason)"},
        {1101, "Server disconnected the room asking client not to retry connecting (unspecfied reason)"},
        {1102, "Server returned an error this client version is too old to decode"},
    };
    // EXPECT_STREQ compares the characters rather than the pointers, and streaming the code names
    // the failing row.
    for (const Case& c : cases) EXPECT_STREQ(ZEL_ErrorToString(c.code), c.text) << c.code;
}

// Codes 23 to 33 and 35 have no text of their own and return the text of the engine result they
// stand for.
TEST(ResultTexts, EngineCodesCarryTheEngineText) {
    // Pairs of public code and engine result; they are the inverse of the MapIceError table below,
    // where engine results 29 to 37 give 23 to 31, 41 gives 32, 11 gives 33 and 14 gives 35.
    const std::pair<ZEL_Error, ICEError> sources[] = {
        {23, 29}, {24, 30}, {25, 31}, {26, 32}, {27, 33}, {28, 34}, {29, 35}, {30, 36}, {31, 37}, {32, 41}, {33, 11},
        {35, 14},
    };
    // Each pair is checked twice: once for equal characters and once, with EXPECT_EQ on the raw
    // pointers, for the very same string.
    for (const auto& [code, engine] : sources) {
        EXPECT_STREQ(ZEL_ErrorToString(code), ICEErrorText(engine)) << code;
        // The same text object: the engine's, not a copy.
        EXPECT_EQ(ZEL_ErrorToString(code), ICEErrorText(engine)) << code;
    }
    // Pins one borrowed text to a literal, so a change in the engine's table is caught as well as
    // a change in the lookup.
    EXPECT_STREQ(ZEL_ErrorToString(27), "File already in use");
}

// Every code outside the tables above falls back to kDefault.
TEST(ResultTexts, EverythingElseHasTheDefaultText) {
    // The list holds the gap code 34, the internal error 100, the first, a middle and the last
    // engine-only code, a negative value, the neighbours of each named block (37, 999, 1007, 1099,
    // 1103), 1256, and both ends of int32.
    for (ZEL_Error code : {34, 100, 0x10000, 0x10005, 0x10021, -1, 37, 999, 1007, 1099, 1103, 256 + 1000,
                           INT32_MIN, INT32_MAX}) {
        // Compares the returned C string with the std::string kDefault by content.
        EXPECT_EQ(ZEL_ErrorToString(code), kDefault) << code;
    }
}

// Each name of the public header holds the code of the result-code table, and that code has its text.
TEST(ResultTexts, PublicNamesHoldTheirCodesAndTexts) {
    // name is the stringised constant, used only in failure messages; named is that constant's
    // value and code is the number it must have.
    struct Case {
        const char* name;
        ZEL_Error named;
        ZEL_Error code;
        // A std::string so that rows can use kDefault directly.
        std::string text;
    };
// Stringises the constant for the message and also takes its value, so each row checks the
// header's name and its number together.
#define ZEL_NAMED_CODE(name, code, text) {#name, name, code, text}
    // Includes the block limits ZEL_ENGINE_ERROR_FIRST and ZEL_ENGINE_ERROR_LAST, which, like
    // ZEL_INTERNAL_ERROR, have only the default text.
    const Case cases[] = {
        ZEL_NAMED_CODE(ZEL_NO_ERROR, 0, "No Error"),
        ZEL_NAMED_CODE(ZEL_PORT_BIND_FAILED, 1, "Port bind failed"),
        ZEL_NAMED_CODE(ZEL_INVALID_TOKEN, 2, "Invalid room token"),
        ZEL_NAMED_CODE(ZEL_INVALID_ROOM_ID, 3, "Invalid room id"),
        ZEL_NAMED_CODE(ZEL_NULL_PARAMETER, 4, "Essential Parameter was NULL"),
        ZEL_NAMED_CODE(ZEL_INITIAL_INPUT_DEVICE_FAILED, 5,
                       "Failed to set the initial input device during room creation"),
        ZEL_NAMED_CODE(ZEL_ROTATION_OUT_OF_BOUNDS, 6, "Rotation is out of bounds"),
        ZEL_NAMED_CODE(ZEL_GAIN_OUT_OF_BOUNDS, 7, "Gain is out of bounds"),
        ZEL_NAMED_CODE(ZEL_ARRAY_TOO_SMALL, 8, "Allocated array needs to be larger"),
        ZEL_NAMED_CODE(ZEL_CODEC_INVALID, 9, "Codec invalid"),
        ZEL_NAMED_CODE(ZEL_TOKEN_FIXES_CODEC, 10, "Token prevents changing to the specified codec"),
        ZEL_NAMED_CODE(ZEL_VOICE_FONT_INVALID, 11, "Voice font invalid"),
        ZEL_NAMED_CODE(ZEL_INPUT_DEVICE_INVALID, 12, "Input device invalid"),
        ZEL_NAMED_CODE(ZEL_OUTPUT_DEVICE_INVALID, 13, "Output device invalid"),
        ZEL_NAMED_CODE(ZEL_DEVICE_INVALID, 14, "Device is invalid"),
        ZEL_NAMED_CODE(ZEL_RENDER_MODE_INVALID, 15, "Rendering mode invalid"),
        ZEL_NAMED_CODE(ZEL_INVALID_PARAMETER, 16, "Invalid parameter"),
        ZEL_NAMED_CODE(ZEL_TOKEN_VERSION_INCOMPATIBLE, 17,
                       "Version of token provided is not compatible with this ZEL client DLL"),
        ZEL_NAMED_CODE(ZEL_CLIENT_VERSION_INCOMPATIBLE, 18, "Incompatible ZEL client version"),
        ZEL_NAMED_CODE(ZEL_ROOM_FAILED, 19,
                       "ZEL Servers have sent an error putting the room in a unrecoverable FAILED state; check "
                       "ZEL_GetStats"),
        ZEL_NAMED_CODE(ZEL_NOT_INITIALISED, 20, "ZEL is not initialised"),
        ZEL_NAMED_CODE(ZEL_SHUTDOWN_IN_PROGRESS, 21, "A shutdown is currently in progress"),
        ZEL_NAMED_CODE(ZEL_NO_EFFECT, 22, "Operation has no effect"),
        ZEL_NAMED_CODE(ZEL_GUID_NOT_UNIQUE, 23, "GUID would be identical to an existing GUID"),
        ZEL_NAMED_CODE(ZEL_FILE_OPEN_FAILED, 24, "Failed opening file"),
        ZEL_NAMED_CODE(ZEL_FILE_OPERATION_FAILED, 25, "File operation failed"),
        ZEL_NAMED_CODE(ZEL_FILE_SIZE_REACHED, 26, "Reached maximum allowable file size"),
        ZEL_NAMED_CODE(ZEL_FILE_IN_USE, 27, "File already in use"),
        ZEL_NAMED_CODE(ZEL_AU_HEADER_NOT_FOUND, 28, "Sun AU file format header not found"),
        ZEL_NAMED_CODE(ZEL_AU_RATE_NOT_SUPPORTED, 29, "Sun AU file format sample rate not supported"),
        ZEL_NAMED_CODE(ZEL_AU_CHANNELS_NOT_SUPPORTED, 30, "Sun AU file format channel count not supported"),
        ZEL_NAMED_CODE(ZEL_AU_TYPE_NOT_SUPPORTED, 31, "Sun AU file format data type not supported"),
        ZEL_NAMED_CODE(ZEL_NOT_IN_INPUT_TEST_PHASE1, 32,
                       "unable to start phase 2 of input as the system is currently not in input test phase 1"),
        ZEL_NAMED_CODE(ZEL_ENGINE_TYPE_CONFLICT, 33, "Device could not be set due to conflicting engine type requests"),
        ZEL_NAMED_CODE(ZEL_AUDIO_TEST_INTERRUPTED, 35, "Audio test was interrupted"),
        ZEL_NAMED_CODE(ZEL_COMPLAINT_NOT_CONNECTED, 36, "Room not connected to its audio server"),
        ZEL_NAMED_CODE(ZEL_INTERNAL_ERROR, 100, kDefault),
        ZEL_NAMED_CODE(ZEL_ENGINE_ERROR_FIRST, 0x10000, kDefault),
        ZEL_NAMED_CODE(ZEL_ENGINE_ERROR_LAST, 0x10021, kDefault),
        ZEL_NAMED_CODE(ZEL_SERVER_REPLACED, 1000, "Another player with the same player id has replaced you in the room"),
        ZEL_NAMED_CODE(ZEL_SERVER_NOT_AVAILABLE, 1001, "Room server is not available"),
        ZEL_NAMED_CODE(ZEL_SERVER_BAD_VERSION, 1002, "Invalid server version in token"),
        ZEL_NAMED_CODE(ZEL_SERVER_ROOM_EXPIRED, 1003, "The room has expired"),
        ZEL_NAMED_CODE(ZEL_SERVER_ROOM_FULL, 1004, "The room has reached its maximum number of participants"),
        ZEL_NAMED_CODE(ZEL_SERVER_NO_AUDIO_CHANNEL, 1005, "Server failed to create an audio channel"),
        ZEL_NAMED_CODE(ZEL_SERVER_INTERNAL_ERROR, 1006, "internal server error during room creation"),
        ZEL_NAMED_CODE(ZEL_SERVER_RETRY, 1100,
                       "Server disconnected the room asking client to retry connecting (unspecfied reason)"),
        ZEL_NAMED_CODE(ZEL_SERVER_NO_RETRY, 1101,
                       "Server disconnected the room asking client not to retry connecting (unspecfied reason)"),
        ZEL_NAMED_CODE(ZEL_SERVER_UNKNOWN_ERROR, 1102, "Server returned an error this client version is too old to decode"),
    };
#undef ZEL_NAMED_CODE
    // A wrong value and a wrong text are reported as separate failures under the constant's name.
    for (const Case& c : cases) {
        EXPECT_EQ(c.named, c.code) << c.name;
        EXPECT_EQ(ZEL_ErrorToString(c.named), c.text) << c.name;
    }
}

// Pins MapIceError for every engine result from 0 to 52. Results with a public meaning get that
// code, a few get 100, and all the others take the engine-only codes 0x10000 to 0x10021 in
// ascending order. That accounts for 34 of the 53 results.
TEST(MapIceError, WholeEngineRange) {
    // Expected code of every engine result 0 to 52.
    const ZEL_Error expected[53] = {
        0,       14,      0x10000, 0x10001, 100,     0x10002, 0x10003, 0x10004, 0x10005, 0x10006, 0x10007,
        33,      0x10008, 0x10009, 35,      0x1000A, 0x1000B, 0x1000C, 0x1000D, 0x1000E, 6,       0x1000F,
        0x10010, 0x10011, 0x10012, 0x10013, 0x10014, 0x10015, 0x10016, 23,      24,      25,      26,
        27,      28,      29,      30,      31,      0x10017, 0x10018, 0x10019, 32,      0x1001A, 0x1001B,
        100,     100,     0x1001C, 0x1001D, 0x1001E, 0x1001F, 0x10020, 100,     0x10021,
    };
    // The engine result is the array index, so expected[e] is the code for result e.
    for (ICEError e = 0; e <= 52; ++e) EXPECT_EQ(MapIceError(e), expected[e]) << e;
    // Negative results and results past 52 all fall back to 100, the internal error.
    for (ICEError e : {-1, 53, 1000, INT32_MIN}) EXPECT_EQ(MapIceError(e), 100) << e;
}

// A success writes nothing to the log, and a failure writes exactly one ERROR line naming the call
// and the engine's text.
TEST(ReportIceError, LogsOnlyFailures) {
    // Collects the lines written by the logger below, so the counts search only this test's
    // output.
    zeltest::LogCapture capture;
    // The logger hands its lines to the capture through the static callback, with &capture as its
    // context.
    Logger log(6, nullptr, false, &zeltest::LogCapture::Callback, &capture, true);
    ReportIceError(log, "JoinRoom:ice->SetDevice", ICE_NO_ERROR);
    // ICE_NO_ERROR produces no line at all, not even at a lower level.
    EXPECT_EQ(capture.Count("ICE error"), 0u);
    ReportIceError(log, "JoinRoom:ice->SetDevice", ICE_INVALID_DEVICE);
    EXPECT_EQ(capture.Count("ICE error"), 1u);
    // Format "ERROR [label]: ICE error: " followed by the engine text; ICEErrorText(1) is used
    // here because ICE_INVALID_DEVICE is taken to be engine result 1, which also maps to
    // ZEL_DEVICE_INVALID in the table above.
    EXPECT_EQ(capture.Count("ERROR [JoinRoom:ice->SetDevice]: ICE error: " + std::string(ICEErrorText(1))), 1u);
}

}  // namespace
