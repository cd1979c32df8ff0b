/*
 * Checks how engine result numbers map to ICE error codes and how those codes map to their texts.
 * One table gives the expected code and text for each known result and for out-of-range results. A
 * scan then shows which codes no result ever produces. Finally every code from 0 to 52 is shown to
 * have a distinct text, with anything outside that range reported as undefined.
 */
#include "engine/engine_result.h"
#include "engine/ice_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// One expected row: an engine result, the ICE code it maps to, and that code's text.
struct Mapping {
    uint32_t result;
    int32_t ice;
    const char* text;
};

// Results 37, 1000 and 0xFFFFFFFF fall outside the known results and map to code 52. Results 7, 17
// and 18 share code 9.
TEST(EngineResultMapping, EveryResultBecomesItsCodeAndText) {
    const Mapping table[] = {
        {0, 0, "No Error"},
        {1, 16, "Passed an invalid/unsupported parameter"},
        {2, 39, "Unable to allocate memory (OS error)"},
        {3, 38, "PS3 was not inited: call ICEClient_InitSystem"},
        {4, 23, "Failed to bind socket"},
        {5, 49, "Unable to create audio engine (internal error)"},
        {6, 8, "Failed to create audio engine or initialize audio device"},
        {7, 9, "Failed to initialize capture device"},
        {8, 10, "Failed to initialize buffer to play a wave file"},
        {9, 46, "Unable to create audio lane (internal eror)"},
        {10, 43, "Unable to found audio lane (internal error)"},
        {11, 44, "Unable to found input audio lane (internal error)"},
        {12, 45, "Unable to found output audio lane (internal error)"},
        {13, 51, "cannot playback mic test while in spk test"},
        {14, 42, "Unable to find suitable rate for selected codec (internal error)"},
        {15, 20, "Rotation is out of bound"},
        {16, 12, "Failed to start audio engine"},
        {17, 9, "Failed to initialize capture device"},
        {18, 9, "Failed to initialize capture device"},
        {19, 52, "Unknown error (internal error)"},
        {20, 24, "The data received could not be recognised"},
        {21, 40, "Unable to service the platforms audio engine"},
        {22, 26, "ICE Client is stopping"},
        {23, 1, "Invalid device"},
        {24, 27, "Unknwon subdevice"},
        {25, 28, "Device removed from system while in use"},
        {26, 50, "The underlying audio subsystem is not ready for use yet"},
        {27, 30, "Failed opening file"},
        {28, 31, "File operation failed"},
        {29, 32, "Reached maximum allowable file size"},
        {30, 33, "File already in use"},
        {31, 34, "Sun AU file format header not found"},
        {32, 35, "Sun AU file format sample rate not supported"},
        {33, 36, "Sun AU file format channel count not supported"},
        {34, 37, "Sun AU file format data type not supported"},
        {35, 48, "Output device cannot be inited (internal error)"},
        {36, 41, "unable to start phase 2 of input as the system is currently not in input test phase 1"},
        {37, 52, "Unknown error (internal error)"},
        {1000, 52, "Unknown error (internal error)"},
        {0xFFFFFFFFu, 52, "Unknown error (internal error)"},
    };
    for (const Mapping& m : table) {
        SCOPED_TRACE(m.result);
        EXPECT_EQ(EngineResultToICEError(m.result), m.ice);
        // The text is looked up from the mapped code, so a wrong mapping also fails on the text.
        EXPECT_STREQ(ICEErrorText(EngineResultToICEError(m.result)), m.text);
    }
}

TEST(EngineResultMapping, SomeCodesAreNeverProducedFromAnEngineResult) {
    std::set<int32_t> produced;
    // Results 0 to 99 cover every known result plus a span of unknown ones, which all map to 52.
    for (uint32_t r = 0; r < 100; ++r) produced.insert(EngineResultToICEError(r));
    // These codes still have texts of their own, as the next test shows for 2, 11, 29 and 47.
    for (int32_t never : {2, 3, 4, 5, 6, 7, 11, 13, 14, 15, 17, 18, 19, 21, 22, 25, 29, 47}) {
        EXPECT_EQ(produced.count(never), 0u) << never;
    }
}

TEST(ICEErrorTexts, CodesOutsideTheTableAreUndefined) {
    EXPECT_STREQ(ICEErrorText(2), "ICE Client is not configured");
    EXPECT_STREQ(ICEErrorText(11), "Device could not be set due to conflicting engine type requests");
    EXPECT_STREQ(ICEErrorText(29), "GUID would be identical to an existing GUID");
    EXPECT_STREQ(ICEErrorText(47), "Unable to grab the ticker flag (internal error)");
    EXPECT_STREQ(ICEErrorText(52), "Unknown error (internal error)");
    // Negative codes and codes above 52 all share one fallback text.
    for (int32_t code : {-1, 53, 1000, INT32_MIN}) EXPECT_STREQ(ICEErrorText(code), "Undefined error") << code;
    // Every code from 0 to 52 has a text of its own.
    std::set<std::string> texts;
    for (int32_t code = 0; code <= 52; ++code) texts.insert(ICEErrorText(code));
    // Fifty-three distinct texts for 53 codes means no two codes share a text.
    EXPECT_EQ(texts.size(), 53u);
}

}  // namespace
