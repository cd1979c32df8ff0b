// The exported functions called as a game calls them: each logs its INFO line under its own tag, answers its
// code, and logs "Error %s" with the code's text on failure. The client runs on a fake engine factory.

#include "client/export_call.h"
#include "client/result_codes.h"
#include "client/zel.h"
#include "client/zel_client.h"
#include "tests/client/client_fixture.h"
#include "tests/client/fake_engine.h"
#include "tests/foundation/log_capture.h"
#include "tests/support/external_tool.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The fake engine factory shared by every test in this file. Tests switch refuseEngines and read
// live and shutdowns, so a value left over from one test would carry into the next; TearDown puts
// refuseEngines back.
clienttest::FakeEngineFactory g_engines;

// Installed before main, so the client that the first export makes uses the fake engines.
struct InstallFakeEngines {
    // g_engines is defined above g_install in the same translation unit, so it is constructed
    // first and its address points at a live object when the factory is installed.
    InstallFakeEngines() { ZEL_client::InstallEngineFactory(&g_engines); }
} g_install;

// Every test shares one capture. Its lines pile up across tests, so callers take the current line
// count as a mark and look only at lines after it.
zeltest::LogCapture& CapturedLog() {
    static zeltest::LogCapture capture;
    // A function-local static is initialised once, so the forwarding is registered on the first
    // call only. Later calls re-check the stored result. The capture is static too, so the pointer
    // handed over as user data stays valid for the whole run.
    static const bool installed =
        ZEL_client::Instance().ForwardLog(&zeltest::LogCapture::Callback, &capture);
    EXPECT_TRUE(installed);
    return capture;
}

// Strips only trailing newlines, so "[ZEL_LeaveRoom]: Room 3\n" becomes "[ZEL_LeaveRoom]: Room 3"
// and HasLine's suffix test can match it. Trailing spaces are kept, which the single-space INFO
// texts below rely on.
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The tag's four characters and 40 upper-case hexadecimal digits.
std::string GuidText(const ZEL_DeviceGUID& guid) {
    // The first four bytes are copied as characters (the tests expect "INUL" or "ONUL" there).
    std::string text(reinterpret_cast<const char*>(guid.bytes), 4);
    // Two hex digits plus the terminator that snprintf always writes.
    char digits[3];
    // Bytes 4 to 23 are 20 bytes, printed as 40 digits, so the text is 44 characters long. "%02X"
    // pads, so 0x0A prints as "0A", not "A".
    for (int i = 4; i < 24; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", guid.bytes[i]);
        text += digits;
    }
    return text;
}

// One export call with the answer and log lines it must produce. Check runs it.
struct Case {
    const char* label;
    // Lambdas in the tables capture test locals by reference, so those locals must outlive every
    // Check that runs the call.
    std::function<ZEL_Error()> call;
    // Besides being compared with the result, this decides whether Check demands exactly one
    // "Error" line or none.
    ZEL_Error expected;
    const char* tag;       // the export's own tag
    const char* info;      // its INFO text, or nullptr when none is checked (an empty text writes no line)
    const char* errorTag;  // tag of the "Error %s" line when it is not the export's own
};

class Exports : public ::testing::Test {
protected:
    // Shutting down after each test makes the next one start uninitialised; the first case of
    // BeforeInitialisationAndBadArguments depends on that. The result is not checked, because a
    // test may already have shut down.
    void TearDown() override {
        ZEL_Shutdown();
        // Put back here as well, so a test that stops at a failed assertion does not leave joins
        // refused.
        g_engines.refuseEngines = false;
    }

    // Whether a line of the level ends with "[tag]: text", among the lines since the mark.
    static bool HasLine(size_t mark, int32_t level, const std::string& tag, const std::string& text) {
        // A copy of the captured lines at this moment; each entry pairs a level with its text.
        const auto lines = CapturedLog().Lines();
        const std::string wanted = "[" + tag + "]: " + text;
        for (size_t i = mark; i < lines.size(); ++i) {
            if (lines[i].first != level) continue;
            const std::string line = Trimmed(lines[i].second);
            // A suffix match, so any prefix before the tag is ignored, but "Room 3" does not match
            // a line ending "Room 31". The size check comes first because a longer wanted text
            // would make the unsigned start position wrap.
            if (line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0) {
                return true;
            }
        }
        return false;
    }

    // Counts ERROR lines since the mark that contain "[tag]: Error " anywhere, not only at the
    // end. Each bool adds 0 or 1.
    static size_t ErrorLinesOf(size_t mark, const std::string& tag) {
        const auto lines = CapturedLog().Lines();
        size_t count = 0;
        for (size_t i = mark; i < lines.size(); ++i) {
            count += lines[i].first == ERROR && lines[i].second.find("[" + tag + "]: Error ") != std::string::npos;
        }
        return count;
    }

    static void Check(const Case& c) {
        SCOPED_TRACE(c.label);
        // Taken before the call, so only lines written by this call, or later, are searched.
        const size_t mark = CapturedLog().Lines().size();
        const ZEL_Error result = c.call();
        EXPECT_EQ(result, c.expected);
        if (c.info != nullptr) {
            EXPECT_TRUE(HasLine(mark, INFO, c.tag, c.info)) << "no INFO line \"" << c.info << "\"";
        }
        // Some exports log their failure under another export's tag. The talking-flags cases give
        // "ZEL_GetRoomStats" here.
        const std::string errorTag = c.errorTag != nullptr ? c.errorTag : c.tag;
        // ZEL_Shutdown is exempt: it can answer ZEL_NO_EFFECT without writing any "Error" line.
        const bool logsError = c.expected != ZEL_NO_ERROR && std::string(c.tag) != "ZEL_Shutdown";
        if (logsError) {
            EXPECT_TRUE(HasLine(mark, ERROR, errorTag, std::string("Error ") + ZEL_ErrorToString(c.expected)));
        }
        // Requiring exactly one line catches a failure logged twice under the same tag, and an
        // error line written on success.
        EXPECT_EQ(ErrorLinesOf(mark, errorTag), logsError ? 1u : 0u);
    }

    // The config is zero-initialised, so any field left unset is zero or null. The version string
    // matches what ZEL_GetVersion returns in the last test.
    static ZEL_Error InitialiseOnFreePort() {
        ZEL_Config config{};
        // A port from FreeUdpPort rather than a fixed number.
        config.port = clienttest::FreeUdpPort();
        config.game_name_short = "Game";
        config.game_name_full = "The Game";
        return ZEL_Initialise(&config, "1.3.0");
    }
};

// The cases run in array order and share client state. The failed null-config initialise decides
// the answers of the two cases after it.
TEST_F(Exports, BeforeInitialisationAndBadArguments) {
    // A token built from a default-constructed spec.
    const std::string token = clienttest::TokenText({});
    // Join only reaches it when a case succeeds, and none does here.
    uint16_t roomId = 0;
    const Case cases[] = {
        {"shutdown without initialisation", [] { return ZEL_Shutdown(); }, ZEL_NO_EFFECT, "ZEL_Shutdown", nullptr, nullptr},
        {"leave", [] { return ZEL_LeaveRoom(3); }, ZEL_NOT_INITIALISED, "ZEL_LeaveRoom", "Room 3", nullptr},
        {"join with a good token",
         [&] { return ZEL_JoinRoom(token.c_str(), 42, "Ann", 0, &roomId); }, ZEL_NOT_INITIALISED, "ZEL_JoinRoom",
         nullptr, nullptr},
        {"join with no token", [&] { return ZEL_JoinRoom(nullptr, 42, nullptr, 7, &roomId); }, ZEL_NULL_PARAMETER,
         "ZEL_JoinRoom", "Token (null); id 42; name (null); audio port 7", nullptr},
        {"complaint", [] { return ZEL_ComplaintRequest(5, 1, 99, "a", "b", "c"); }, ZEL_NOT_INITIALISED,
         "ZEL_ComplaintRequest", "Room 5, has complainnee 1, id 99", nullptr},
        {"initialise with no config", [] { return ZEL_Initialise(nullptr, "1.3.0"); }, ZEL_NULL_PARAMETER,
         "ZEL_Initialise", "Config (null), Version 1.3.0", nullptr},
        // The managers stay after a failed initialisation, so it answers 22 until a shutdown.
        {"initialise after a failure", [] { return InitialiseOnFreePort(); }, ZEL_NO_EFFECT, "ZEL_Initialise",
         nullptr, nullptr},
        {"shutdown after a failed initialisation", [] { return ZEL_Shutdown(); }, ZEL_NO_EFFECT, "ZEL_Shutdown",
         nullptr, nullptr},
        {"initialise with no version",
         [] {
             // Only the port is set, so both game names are null; the INFO text shows them as
             // "(null)" between the port and the version.
             ZEL_Config config{};
             config.port = 4321;
             return ZEL_Initialise(&config, nullptr);
         },
         ZEL_NULL_PARAMETER, "ZEL_Initialise", "Port 4321, (null), (null), Version (null)", nullptr},
    };
    // Order matters: each case sees the state the earlier ones left.
    for (const Case& c : cases) Check(c);
}

// The first initialise succeeds and a second answers ZEL_NO_EFFECT. Unknown room ids and bad
// arguments are rejected, a join gives a room, and that room is used until shutdown.
TEST_F(Exports, InitialisedRoomsAndUnknownIds) {
    const std::string token = clienttest::TokenText({});
    // A sentinel: if it is still 0xFFFF after the join, the join did not write its room id, and
    // the assertion below stops the test.
    uint16_t roomId = 0xFFFF;
    const Case setup[] = {
        {"initialise", [] { return InitialiseOnFreePort(); }, ZEL_NO_ERROR, "ZEL_Initialise", nullptr, nullptr},
        {"initialise again", [] { return InitialiseOnFreePort(); }, ZEL_NO_EFFECT, "ZEL_Initialise", nullptr,
         nullptr},
        {"leave an unknown room", [] { return ZEL_LeaveRoom(999); }, ZEL_INVALID_ROOM_ID, "ZEL_LeaveRoom",
         "Room 999", nullptr},
        {"complaint on an unknown room", [] { return ZEL_ComplaintRequest(999, 0, 0, "a", "b", "c"); },
         ZEL_INVALID_ROOM_ID, "ZEL_ComplaintRequest", "Room 999, has complainnee 0, id 0", nullptr},
        {"complaint without its texts", [] { return ZEL_ComplaintRequest(999, 0, 0, nullptr, "b", "c"); },
         ZEL_NULL_PARAMETER, "ZEL_ComplaintRequest", nullptr, nullptr},
        {"join with a token that does not decode", [&] { return ZEL_JoinRoom("!!not a token", 1, "Ann", 0, &roomId); },
         ZEL_INVALID_TOKEN, "ZEL_JoinRoom", "Token !!not a ... (13 characters); id 1; name Ann; audio port 0",
         nullptr},
        {"join without a place for the room id", [&] { return ZEL_JoinRoom(token.c_str(), 1, "Ann", 0, nullptr); },
         ZEL_NULL_PARAMETER, "ZEL_JoinRoom", nullptr, nullptr},
        {"join", [&] { return ZEL_JoinRoom(token.c_str(), 1, "Ann", 0, &roomId); }, ZEL_NO_ERROR, "ZEL_JoinRoom",
         nullptr, nullptr},
    };
    // The join case must succeed before the room-id cases can run.
    for (const Case& c : setup) Check(c);
    ASSERT_NE(roomId, 0xFFFF);

    // The c_str pointers taken from this string stay valid while the table below is checked,
    // because the string outlives it.
    const std::string room = "Room " + std::to_string(roomId);
    // Before shutdown the room is rejected as unknown only after it has been left. After shutdown
    // it is rejected as ZEL_NOT_INITIALISED.
    const Case rest[] = {
        {"complaint on a room not yet connected", [&] { return ZEL_ComplaintRequest(roomId, 0, 0, "a", "b", "c"); },
         ZEL_COMPLAINT_NOT_CONNECTED, "ZEL_ComplaintRequest", nullptr, nullptr},
        {"leave", [&] { return ZEL_LeaveRoom(roomId); }, ZEL_NO_ERROR, "ZEL_LeaveRoom", room.c_str(), nullptr},
        {"leave again", [&] { return ZEL_LeaveRoom(roomId); }, ZEL_INVALID_ROOM_ID, "ZEL_LeaveRoom", room.c_str(),
         nullptr},
        {"shutdown", [] { return ZEL_Shutdown(); }, ZEL_NO_ERROR, "ZEL_Shutdown", nullptr, nullptr},
        {"leave after shutdown", [&] { return ZEL_LeaveRoom(roomId); }, ZEL_NOT_INITIALISED, "ZEL_LeaveRoom",
         room.c_str(), nullptr},
    };
    for (const Case& c : rest) Check(c);
}

// Shows that the room id line follows success only.
TEST_F(Exports, JoinLogsTheRoomIdOnlyOnSuccess) {
    ASSERT_EQ(InitialiseOnFreePort(), ZEL_NO_ERROR);
    const std::string token = clienttest::TokenText({});
    uint16_t roomId = 0;
    // Makes the next join fail inside the engine factory, after initialisation has succeeded.
    g_engines.refuseEngines = true;
    size_t mark = CapturedLog().Lines().size();
    // Any failure code will do; the test only needs the join to fail and log it once.
    EXPECT_NE(ZEL_JoinRoom(token.c_str(), 1, "Ann", 0, &roomId), ZEL_NO_ERROR);
    EXPECT_EQ(ErrorLinesOf(mark, "ZEL_JoinRoom"), 1u);
    // roomId is still 0 here, so a result line from the failed join would read exactly "Result
    // room id 0".
    EXPECT_FALSE(HasLine(mark, INFO, "ZEL_JoinRoom", "Result room id 0"));

    g_engines.refuseEngines = false;
    mark = CapturedLog().Lines().size();
    // With engines allowed again, the same join succeeds, and the line must carry the id it wrote.
    ASSERT_EQ(ZEL_JoinRoom(token.c_str(), 1, "Ann", 0, &roomId), ZEL_NO_ERROR);
    EXPECT_TRUE(HasLine(mark, INFO, "ZEL_JoinRoom", "Result room id " + std::to_string(roomId)));
}

// The room operations' own checks are tested with the client; here, that each export logs, answers and tags
// its failure as it should, before initialisation, for an unknown room, and on a joined room.
TEST_F(Exports, RoomOperations) {
    // Captured by reference, so every call, and the INFO prefix built in run, use its value at the
    // time they run.
    uint16_t room = 1;
    ZEL_RoomStats stats{};
    // Buffers for four talking entries; count says how many fit.
    uint64_t ids[4] = {};
    uint8_t flags[4] = {};
    uint32_t count = 4;
    // One table built for each expected code. The same calls are checked before initialisation,
    // for an unknown room, and on a joined room.
    const auto cases = [&](ZEL_Error expected) {
        return std::vector<Case>{
            {"position", [&] { return ZEL_SetRoomPosition(room, 1, 2, 3, 90, -10, 20); }, expected,
             "ZEL_SetRoomPosition", nullptr, nullptr},
            {"mute a player", [&] { return ZEL_MutePlayer(room, 2); }, expected, "ZEL_MutePlayer", "player 2",
             nullptr},
            {"unmute a player", [&] { return ZEL_UnMutePlayer(room, 2); }, expected, "ZEL_UnMutePlayer", "player 2",
             nullptr},
            {"mute myself", [&] { return ZEL_MuteMyself(room); }, expected, "ZEL_MuteMyself", "", nullptr},
            {"unmute myself", [&] { return ZEL_UnMuteMyself(room); }, expected, "ZEL_UnMuteMyself", "", nullptr},
            {"emphasis", [&] { return ZEL_PlayerEmphasis(room, 2, 1.5f); }, expected, "ZEL_PlayerEmphasis",
             "player 2, gain 1.500000", nullptr},
            {"volume", [&] { return ZEL_SetRoomVolume(room, 0.5f); }, expected, "ZEL_SetRoomVolume",
             "volume 0.500000", nullptr},
            {"mute the room", [&] { return ZEL_MuteRoom(room); }, expected, "ZEL_MuteRoom", "", nullptr},
            {"unmute the room", [&] { return ZEL_UnMuteRoom(room); }, expected, "ZEL_UnMuteRoom", "", nullptr},
            {"codec", [&] { return ZEL_SetRoomCodec(room, 20); }, expected, "ZEL_SetRoomCodec", "codec 20", nullptr},
            {"voice font", [&] { return ZEL_SetRoomVoiceFont(room, 120, 1.5f, 0.75f); }, expected,
             "ZEL_SetRoomVoiceFont", "voice font 120 1.500000 0.750000", nullptr},
            {"statistics", [&] { return ZEL_GetRoomStats(room, &stats); }, expected, "ZEL_GetRoomStats", nullptr,
             nullptr},
            {"talking flags", [&] { return ZEL_GetTalkingFlags(room, ids, flags, &count); }, expected,
             "ZEL_GetTalkingFlags", nullptr, "ZEL_GetRoomStats"},
        };
    };
    // The INFO texts start with the room; the table gives what follows it.
    const auto run = [&](const std::vector<Case>& table) {
        // Each Case is copied, so its info can point at the local string without changing the
        // table. The string lives until Check has returned.
        for (Case c : table) {
            std::string info;
            if (c.info != nullptr) {
                // For room 999 and "player 2" this gives "Room 999, player 2". An empty text gives
                // just "Room 999". A null text stays null and is not checked.
                info = "Room " + std::to_string(room) + (*c.info != '\0' ? ", " : "") + c.info;
                c.info = info.c_str();
            }
            Check(c);
        }
    };
    // Every room operation answers ZEL_NOT_INITIALISED before ZEL_Initialise.
    run(cases(ZEL_NOT_INITIALISED));

    ASSERT_EQ(InitialiseOnFreePort(), ZEL_NO_ERROR);
    // An id taken to be unknown just after initialisation, with no room joined yet.
    room = 999;
    run(cases(ZEL_INVALID_ROOM_ID));

    const std::string token = clienttest::TokenText({});
    // The join overwrites room with the new room's id. The player id passed here, 77, is the one
    // the muting-oneself case uses later.
    ASSERT_EQ(ZEL_JoinRoom(token.c_str(), 77, "Ann", 0, &room), ZEL_NO_ERROR);
    // On the joined room every operation in the table succeeds.
    run(cases(ZEL_NO_ERROR));
    // Argument checks on a joined room, with the same INFO prefix built from room.
    run({
        {"statistics without a record", [&] { return ZEL_GetRoomStats(room, nullptr); }, ZEL_NULL_PARAMETER,
         "ZEL_GetRoomStats", nullptr, nullptr},
        {"talking flags without a count", [&] { return ZEL_GetTalkingFlags(room, ids, flags, nullptr); },
         ZEL_NULL_PARAMETER, "ZEL_GetTalkingFlags", nullptr, "ZEL_GetRoomStats"},
        {"yaw out of bounds", [&] { return ZEL_SetRoomPosition(room, 0, 0, 0, 360, 0, 0); },
         ZEL_ROTATION_OUT_OF_BOUNDS, "ZEL_SetRoomPosition", nullptr, nullptr},
        {"muting oneself as a player", [&] { return ZEL_MutePlayer(room, 77); }, ZEL_INVALID_PARAMETER,
         "ZEL_MutePlayer", "player 77", nullptr},
        {"negative emphasis", [&] { return ZEL_PlayerEmphasis(room, 2, -1.0f); }, ZEL_INVALID_PARAMETER,
         "ZEL_PlayerEmphasis", "player 2, gain -1.000000", nullptr},
        {"volume above 10", [&] { return ZEL_SetRoomVolume(room, 10.5f); }, ZEL_INVALID_PARAMETER,
         "ZEL_SetRoomVolume", "volume 10.500000", nullptr},
        {"unknown codec", [&] { return ZEL_SetRoomCodec(room, 5); }, ZEL_CODEC_INVALID, "ZEL_SetRoomCodec",
         "codec 5", nullptr},
        {"unknown voice font", [&] { return ZEL_SetRoomVoiceFont(room, 7, 1.0f, 1.0f); }, ZEL_INVALID_PARAMETER,
         "ZEL_SetRoomVoiceFont", "voice font 7 1.000000 1.000000", nullptr},
    });
}

// Devices, audio tests, callbacks and diagnostics: their log lines and answers before initialisation, for an
// unknown room, and for missing pointers; a state dump made and deleted through the exports.
TEST_F(Exports, DevicesTestsCallbacksAndDiagnostics) {
    // Buffers for two input entries and one output entry; count starts at 2, and the INFO line
    // reports it as array_size.
    ZEL_InputDeviceInfo inputs[2] = {};
    ZEL_OutputDeviceInfo output{};
    int32_t renderType = 0;
    uint32_t count = 2;
    // Starts at -1 so the later EXPECT_GE shows the export wrote a handle.
    ZEL_EventHandle handle = -1;
    ZEL_StateDump* dump = nullptr;
    ZEL_DeviceGUID mic{};
    ZEL_DeviceGUID speakers{};
    // Fake devices are created before initialisation, and these asserts require that to succeed.
    ASSERT_EQ(ZEL_CreateFakeNULLInputDevice(&mic, "Export mic"), ZEL_NO_ERROR);
    ASSERT_EQ(ZEL_CreateFakeNULLOutputDevice(&speakers, "Export speakers"), ZEL_NO_ERROR);
    const std::string micText = GuidText(mic);
    const std::string speakersText = GuidText(speakers);
    char handleAddress[32];
    // ZEL_GetEventHandle logs the address it was given. The expected text is formatted the same
    // way with %p.
    std::snprintf(handleAddress, sizeof handleAddress, "%p", static_cast<void*>(&handle));
    const std::string handleInfo = std::string("handle ") + handleAddress;
    // A captureless lambda converts to the plain function pointer that the test exports take.
    const auto callback = [](ZEL_Error, void*) {};

    uint16_t room = 1;
    // Each Case is paired with its full INFO text. The text is built from room when perRoom is
    // called, so it must be called after room changes.
    const auto perRoom = [&](ZEL_Error expected) {
        const std::string info = "Room " + std::to_string(room);
        return std::vector<std::pair<Case, std::string>>{
            {{"current output", [&] { return ZEL_GetCurrentOutputDevice(room, &output, &renderType); }, expected,
              "ZEL_GetCurrentOutputDevice", nullptr, nullptr}, info},
            {{"room output", [&] { return ZEL_ConfigureRoomAudioOutput(room, speakers, 0, 3); }, expected,
              "ZEL_ConfigureRoomAudioOutput", nullptr, nullptr}, info + ", Device " + speakersText + ":0, 3"},
            {{"output test", [&] { return ZEL_StartRoomAudioOutputTest(room, callback, nullptr); }, expected,
              "ZEL_StartRoomAudioOutputTest", nullptr, nullptr}, info},
            {{"stop the output test", [&] { return ZEL_StopRoomAudioOutputTest(room); }, expected,
              "ZEL_StopRoomAudioOutputTest", nullptr, nullptr}, info},
            {{"input test recording", [&] { return ZEL_StartRoomAudioInputTest_Rec(room); }, expected,
              "ZEL_StartRoomAudioInputTest_Rec", nullptr, nullptr}, info},
            {{"input test playing", [&] { return ZEL_StartRoomAudioInputTest_Play(room, callback, nullptr); },
              expected, "ZEL_StartRoomAudioInputTest_Play", nullptr, nullptr}, info},
            {{"stop the input test", [&] { return ZEL_StopRoomAudioInputTest(room); }, expected,
              "ZEL_StopRoomAudioInputTest", nullptr, nullptr}, info},
        };
    };
    // Unpacked by value, so c.info points into the copied string, which lives until Check returns.
    const auto run = [&](const std::vector<std::pair<Case, std::string>>& table) {
        for (auto [c, info] : table) {
            c.info = info.c_str();
            Check(c);
        }
    };

    // Before initialisation.
    run(perRoom(ZEL_NOT_INITIALISED));
    // Each of these answers ZEL_NOT_INITIALISED before initialisation except the state-dump
    // delete, which checks its null pointer first. A text of one space is matched as it stands:
    // the line must end in "]: " followed by that space.
    run({
        {{"input list", [&] { return ZEL_GetAvailableInputDevices(inputs, &count); }, ZEL_NOT_INITIALISED,
          "ZEL_GetAvailableInputDevices", nullptr, nullptr}, "array_size 2"},
        {{"output list", [&] { return ZEL_GetAvailableOutputDevices(&output, &count); }, ZEL_NOT_INITIALISED,
          "ZEL_GetAvailableOutputDevices", nullptr, nullptr}, "array_size 2"},
        {{"current input", [&] { return ZEL_GetCurrentInputDevice(inputs); }, ZEL_NOT_INITIALISED,
          "ZEL_GetCurrentInputDevice", nullptr, nullptr}, " "},
        {{"input device", [&] { return ZEL_ConfigureAudioInput(mic, 2); }, ZEL_NOT_INITIALISED,
          "ZEL_ConfigureAudioInput", nullptr, nullptr}, "Device " + micText + ":2"},
        {{"echo reduction on", [] { return ZEL_EnableEchoReduction(); }, ZEL_NOT_INITIALISED,
          "ZEL_EnableEchoReduction", nullptr, nullptr}, " "},
        {{"echo reduction off", [] { return ZEL_DisableEchoReduction(); }, ZEL_NOT_INITIALISED,
          "ZEL_DisableEchoReduction", nullptr, nullptr}, " "},
        {{"callbacks", [] { return ZEL_DoCallbacks(); }, ZEL_NOT_INITIALISED, "ZEL_DoCallbacks", nullptr, nullptr},
         " "},
        {{"event handle", [&] { return ZEL_GetEventHandle(&handle); }, ZEL_NOT_INITIALISED, "ZEL_GetEventHandle",
          nullptr, nullptr}, handleInfo},
        {{"log lines", [] { return ZEL_SetLoggingLines(500); }, ZEL_NOT_INITIALISED, "ZEL_SetLoggingLines", nullptr,
          nullptr}, "Lines 500"},
        {{"audio logging on", [] { return ZEL_EnableAudioLogging(); }, ZEL_NOT_INITIALISED,
          "ZEL_EnableAudioLogging", nullptr, nullptr}, " "},
        {{"audio logging off", [] { return ZEL_DisableAudioLogging(); }, ZEL_NOT_INITIALISED,
          "ZEL_DisableAudioLogging", nullptr, nullptr}, " "},
        {{"state dump", [&] { return ZEL_CreateStateDump(&dump); }, ZEL_NOT_INITIALISED, "ZEL_CreateStateDump",
          nullptr, nullptr}, " "},
        {{"delete no dump", [] { return ZEL_DeleteStateDump(nullptr); }, ZEL_NULL_PARAMETER, "ZEL_DeleteStateDump",
          nullptr, nullptr}, "Dump (nil)"},
    });

    // From here the client is initialised, so only room 999 and the null pointers fail.
    ASSERT_EQ(InitialiseOnFreePort(), ZEL_NO_ERROR);
    room = 999;
    run(perRoom(ZEL_INVALID_ROOM_ID));
    // A null count is logged as "array_size 0". The calls with every pointer present succeed.
    run({
        {{"input list without a count", [&] { return ZEL_GetAvailableInputDevices(inputs, nullptr); },
          ZEL_NULL_PARAMETER, "ZEL_GetAvailableInputDevices", nullptr, nullptr}, "array_size 0"},
        {{"output list without a count", [&] { return ZEL_GetAvailableOutputDevices(&output, nullptr); },
          ZEL_NULL_PARAMETER, "ZEL_GetAvailableOutputDevices", nullptr, nullptr}, "array_size 0"},
        {{"current input without a record", [] { return ZEL_GetCurrentInputDevice(nullptr); }, ZEL_NULL_PARAMETER,
          "ZEL_GetCurrentInputDevice", nullptr, nullptr}, " "},
        {{"event handle without a place", [] { return ZEL_GetEventHandle(nullptr); }, ZEL_NULL_PARAMETER,
          "ZEL_GetEventHandle", nullptr, nullptr}, "handle (nil)"},
        {{"event handle", [&] { return ZEL_GetEventHandle(&handle); }, ZEL_NO_ERROR, "ZEL_GetEventHandle", nullptr,
          nullptr}, handleInfo},
        {{"echo reduction off", [] { return ZEL_DisableEchoReduction(); }, ZEL_NO_ERROR,
          "ZEL_DisableEchoReduction", nullptr, nullptr}, " "},
        {{"callbacks", [] { return ZEL_DoCallbacks(); }, ZEL_NO_ERROR, "ZEL_DoCallbacks", nullptr, nullptr}, " "},
        {{"log lines", [] { return ZEL_SetLoggingLines(500); }, ZEL_NO_ERROR, "ZEL_SetLoggingLines", nullptr,
          nullptr}, "Lines 500"},
        {{"audio logging on", [] { return ZEL_EnableAudioLogging(); }, ZEL_NO_ERROR, "ZEL_EnableAudioLogging",
          nullptr, nullptr}, " "},
        {{"audio logging off", [] { return ZEL_DisableAudioLogging(); }, ZEL_NO_ERROR, "ZEL_DisableAudioLogging",
          nullptr, nullptr}, " "},
        {{"state dump without a place", [] { return ZEL_CreateStateDump(nullptr); }, ZEL_NULL_PARAMETER,
          "ZEL_CreateStateDump", nullptr, nullptr}, " "},
    });
    // Shows that the successful ZEL_GetEventHandle wrote a non-negative handle over the -1.
    EXPECT_GE(handle, 0);

    // The mark for the dump's INFO line, which names its address, known only after the call.
    const size_t mark = CapturedLog().Lines().size();
    ASSERT_EQ(ZEL_CreateStateDump(&dump), ZEL_NO_ERROR);
    ASSERT_NE(dump, nullptr);
    char dumpAddress[32];
    std::snprintf(dumpAddress, sizeof dumpAddress, "%p", static_cast<void*>(dump));
    EXPECT_TRUE(HasLine(mark, INFO, "ZEL_CreateStateDump", std::string("Dump ") + dumpAddress));
    // The dump's text must have no earlier null byte and must agree with its stored size.
    EXPECT_EQ(std::strlen(dump->text), dump->text_size);
    // The temporary string lives to the end of the full expression, which includes the Check call,
    // so the c_str pointer stays valid.
    Check({"delete the dump", [&] { return ZEL_DeleteStateDump(dump); }, ZEL_NO_ERROR, "ZEL_DeleteStateDump",
           (std::string("Dump ") + dumpAddress).c_str(), nullptr});

    // The fake devices outlive initialisation and shutdown, so they are destroyed here explicitly.
    EXPECT_EQ(ZEL_DestroyFakeDevice(mic), ZEL_NO_ERROR);
    EXPECT_EQ(ZEL_DestroyFakeDevice(speakers), ZEL_NO_ERROR);
}

TEST_F(Exports, FakeDevicesWorkAtAnyTimeAndRefuseDuplicates) {
    // The test's files live in a temporary directory.
    zeltest::TempDir dir;
    // A file holding plain text, used as an input source that exists but is not an .au file.
    const std::string notAu = dir.file("speech.txt");
    FILE* file = std::fopen(notAu.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not a sound file", file);
    std::fclose(file);
    // These paths are never created: one is opened as a missing input, the other serves as an
    // output path.
    const std::string missing = dir.file("missing.au");
    const std::string recording = dir.file("heard.au");

    ZEL_DeviceGUID first{};
    ZEL_DeviceGUID second{};
    ZEL_DeviceGUID output{};
    ZEL_DeviceGUID scratch{};
    // The same name gives a duplicate and answers 23. Null names, identifier places or files
    // answer ZEL_NULL_PARAMETER. Destroying a device twice answers ZEL_DEVICE_INVALID.
    const Case cases[] = {
        {"null input", [&] { return ZEL_CreateFakeNULLInputDevice(&first, "Pad mic"); }, ZEL_NO_ERROR,
         "ZEL_CreateFakeNULLInputDevice", "Name Pad mic", nullptr},
        {"the same null input again", [&] { return ZEL_CreateFakeNULLInputDevice(&second, "Pad mic"); }, 23,
         "ZEL_CreateFakeNULLInputDevice", "Name Pad mic", nullptr},
        {"null input without a name", [&] { return ZEL_CreateFakeNULLInputDevice(&scratch, nullptr); },
         ZEL_NULL_PARAMETER, "ZEL_CreateFakeNULLInputDevice", "Name (null)", nullptr},
        {"null input without a place for its id", [&] { return ZEL_CreateFakeNULLInputDevice(nullptr, "x"); },
         ZEL_NULL_PARAMETER, "ZEL_CreateFakeNULLInputDevice", "Name x", nullptr},
        {"null output", [&] { return ZEL_CreateFakeNULLOutputDevice(&output, "Pad mic"); }, ZEL_NO_ERROR,
         "ZEL_CreateFakeNULLOutputDevice", "Name Pad mic", nullptr},
        {"file input without a file", [&] { return ZEL_CreateFakeFileInputDevice(&scratch, nullptr); },
         ZEL_NULL_PARAMETER, "ZEL_CreateFakeFileInputDevice", "File (null)", nullptr},
        {"file input from a missing file", [&] { return ZEL_CreateFakeFileInputDevice(&scratch, missing.c_str()); },
         24, "ZEL_CreateFakeFileInputDevice", nullptr, nullptr},
        {"file input from a text file", [&] { return ZEL_CreateFakeFileInputDevice(&scratch, notAu.c_str()); }, 28,
         "ZEL_CreateFakeFileInputDevice", nullptr, nullptr},
        {"file output without a file",
         [&] { return ZEL_CreateFakeFileOutputDevice(&scratch, nullptr, 1000000, 1); }, ZEL_NULL_PARAMETER,
         "ZEL_CreateFakeFileOutputDevice", "File (null), max size 1000000, record silence 1", nullptr},
        {"file output without a place for its id",
         [&] { return ZEL_CreateFakeFileOutputDevice(nullptr, recording.c_str(), 1000, 0); }, ZEL_NULL_PARAMETER,
         "ZEL_CreateFakeFileOutputDevice", nullptr, nullptr},
        {"destroy the null input", [&] { return ZEL_DestroyFakeDevice(first); }, ZEL_NO_ERROR,
         "ZEL_DestroyFakeDevice", nullptr, nullptr},
        {"destroy it again", [&] { return ZEL_DestroyFakeDevice(first); }, ZEL_DEVICE_INVALID,
         "ZEL_DestroyFakeDevice", nullptr, nullptr},
        {"destroy the null output", [&] { return ZEL_DestroyFakeDevice(output); }, ZEL_NO_ERROR,
         "ZEL_DestroyFakeDevice", nullptr, nullptr},
    };
    // Order matters: the duplicate case needs the first device to exist, and the second destroy
    // needs the first to have removed it.
    for (const Case& c : cases) Check(c);

    // The duplicate answers with the identifier of the device that exists; input and output differ in tag.
    EXPECT_EQ(std::memcmp(first.bytes, second.bytes, sizeof first.bytes), 0);
    // Input ids carry the tag "INUL" and output ids "ONUL".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.bytes), 4), "INUL");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(output.bytes), 4), "ONUL");
    // With the same name, the input and output ids share the 20 bytes after the tag.
    EXPECT_EQ(std::memcmp(first.bytes + 4, output.bytes + 4, 20), 0);
}

// The identifier's text is logged when a fake device is created and again when it is destroyed.
TEST_F(Exports, IdentifiersAreLoggedAsTheirText) {
    ZEL_DeviceGUID guid{};
    // Marks are retaken before each call, so each line is looked for only after the call that
    // should write it.
    size_t mark = CapturedLog().Lines().size();
    ASSERT_EQ(ZEL_CreateFakeNULLOutputDevice(&guid, "Speakers"), ZEL_NO_ERROR);
    const std::string text = GuidText(guid);
    EXPECT_EQ(text.substr(0, 4), "ONUL");
    EXPECT_TRUE(HasLine(mark, INFO, "ZEL_CreateFakeNULLOutputDevice", "Result GUID " + text));
    mark = CapturedLog().Lines().size();
    EXPECT_EQ(ZEL_DestroyFakeDevice(guid), ZEL_NO_ERROR);
    EXPECT_TRUE(HasLine(mark, INFO, "ZEL_DestroyFakeDevice", "Device " + text));
}

// An exception from the work never crosses the C boundary: the export answers 100 and says why.
TEST_F(Exports, FailuresThatThrowBecomeAnInternalError) {
    // RunLogged and ContainFailure wrap a call as an export does. They are called directly with a
    // lambda that throws.
    ZEL_client& client = ZEL_client::Instance();
    const size_t mark = CapturedLog().Lines().size();
    // A std::exception gives ZEL_INTERNAL_ERROR, a CRITICAL line ending in its what() text, and
    // the usual "Error" line for code 100.
    EXPECT_EQ(RunLogged(client, "ZEL_Test", []() -> ZEL_Error { throw std::runtime_error("no memory left"); }),
              ZEL_INTERNAL_ERROR);
    EXPECT_TRUE(HasLine(mark, CRITICAL, "ZEL_Test", "Unexpected failure: no memory left"));
    EXPECT_TRUE(HasLine(mark, ERROR, "ZEL_Test", std::string("Error ") + ZEL_ErrorToString(100)));
    // A thrown value that is not a std::exception is caught as well.
    EXPECT_EQ(ContainFailure(client, "ZEL_Test", []() -> ZEL_Error { throw 7; }), ZEL_INTERNAL_ERROR);
    // Same mark as above, but the first CRITICAL line ends in ": no memory left", so this suffix
    // can only be matched by the line from the int throw.
    EXPECT_TRUE(HasLine(mark, CRITICAL, "ZEL_Test", "Unexpected failure"));
}

// An engine that throws inside an export that takes every unit: the export answers 100 and the units are
// free again, so the next export runs.
TEST_F(Exports, AThrowingEngineLeavesNoUnitTaken) {
    // A joined room means the factory has made exactly one engine, which the next assertion
    // checks.
    ASSERT_EQ(InitialiseOnFreePort(), ZEL_NO_ERROR);
    const std::string token = clienttest::TokenText({});
    uint16_t roomId = 0;
    ASSERT_EQ(ZEL_JoinRoom(token.c_str(), 1, "Ann", 0, &roomId), ZEL_NO_ERROR);
    ASSERT_EQ(g_engines.live.size(), 1u);
    // The next device call on that engine throws, inside an export that takes every unit.
    g_engines.live.back()->setDeviceThrows = true;

    const size_t mark = CapturedLog().Lines().size();
    // Any identifier will do; the engine throws before it matters.
    EXPECT_EQ(ZEL_ConfigureAudioInput(ZEL_DeviceGUID{}, 0), ZEL_INTERNAL_ERROR);
    EXPECT_TRUE(HasLine(mark, CRITICAL, "ZEL_ConfigureAudioInput", "Unexpected failure: device call failed"));

    // Both kinds of later export: one unit, then every unit with the client mutex.
    std::promise<std::pair<ZEL_Error, ZEL_Error>> answers;
    // The later exports run on another thread, so that if they block on units left taken, the main
    // thread can notice after the wait and free them.
    std::thread game([&] {
        uint32_t count = 0;
        // A null array with room for 0 entries answers ZEL_ARRAY_TOO_SMALL, but only once the
        // export has taken its unit.
        const ZEL_Error listed = ZEL_GetAvailableInputDevices(nullptr, &count);
        answers.set_value({listed, ZEL_LeaveRoom(roomId)});
    });
    auto answered = answers.get_future();
    // Twenty seconds is the limit before the exports are treated as stuck.
    const bool done = answered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!done) {
        // Free the units the failed export kept, so that the test ends and reports.
        ZEL_client::Instance().ReturnLeakedUnits();
    }
    // Joined before the ASSERT, since destroying a joinable std::thread calls std::terminate.
    game.join();
    ASSERT_TRUE(done) << "the second export waited for the units";
    const auto [listed, left] = answered.get();
    EXPECT_EQ(listed, ZEL_ARRAY_TOO_SMALL);
    EXPECT_EQ(left, ZEL_NO_ERROR);
}

// A game thread runs the callbacks, and a callback calls exports that take every unit; then two game threads
// shut down at once, and only one of them takes the process-wide managers down.
TEST_F(Exports, ACallbackOnAGameThreadJoinsAndLeavesThenTwoThreadsShutDown) {
    // The watchdog takes a label naming what it guards.
    const zeltest::Watchdog watchdog("exports called from a callback and two shutdowns");
    ASSERT_EQ(InitialiseOnFreePort(), ZEL_NO_ERROR);
    uint16_t room = 0;
    ASSERT_EQ(ZEL_JoinRoom(clienttest::TokenText({}).c_str(), 1, "Ann", 0, &room), ZEL_NO_ERROR);

    // The callback's user data: the room to leave and the answers of the exports called inside the
    // callback.
    struct InCallback {
        uint16_t room;
        std::vector<ZEL_Error> answers;
        // Static so its address fits the plain function pointer that ZEL_StartRoomAudioOutputTest
        // takes.
        static void Run(ZEL_Error, void* user) {
            auto* self = static_cast<InCallback*>(user);
            clienttest::TokenSpec other;
            // Differs from the default token only in instance_id.
            other.guid.instance_id = 9;
            uint16_t joined = 0;
            self->answers.push_back(ZEL_JoinRoom(clienttest::TokenText(other).c_str(), 2, "Bo", 0, &joined));
            self->answers.push_back(ZEL_LeaveRoom(self->room));
        }
    } inCallback{room, {}};
    // The callback is registered with the address of inCallback as its user data.
    ASSERT_EQ(ZEL_StartRoomAudioOutputTest(room, &InCallback::Run, &inCallback), ZEL_NO_ERROR);
    {
        // The hold is taken while the fake engine reports the test as complete. The braces release
        // it before any export runs again.
        ClientHold hold = ZEL_client::Instance().HoldClient(true);
        g_engines.live.back()->CompleteTest(0);
    }
    // ZEL_DoCallbacks runs the queued callback on this thread, so the join and leave are exports
    // called from inside a callback.
    std::thread game([] { EXPECT_EQ(ZEL_DoCallbacks(), ZEL_NO_ERROR); });
    game.join();
    EXPECT_EQ(inCallback.answers, (std::vector<ZEL_Error>{ZEL_NO_ERROR, ZEL_NO_ERROR}));

    // Engine shutdowns are counted as a difference from here, so earlier tests do not affect the
    // result.
    const int before = g_engines.shutdowns;
    // Both threads call ZEL_Shutdown at once, and the answers come back as a multiset.
    const std::multiset<ZEL_Error> answers = clienttest::FromTwoThreadsAtOnce([] { return ZEL_Shutdown(); });
    EXPECT_EQ(answers.count(ZEL_NO_ERROR), 1u);
    // With exactly one ZEL_NO_ERROR required, the last element in the set's order is taken as the
    // other thread's answer.
    const ZEL_Error other = *answers.rbegin();
    EXPECT_TRUE(other == ZEL_SHUTDOWN_IN_PROGRESS || other == ZEL_NO_EFFECT) << other;
    // The expected count depends on the other answer: 2 engine shutdowns with ZEL_NO_EFFECT, 1
    // with ZEL_SHUTDOWN_IN_PROGRESS.
    EXPECT_EQ(g_engines.shutdowns - before, other == ZEL_NO_EFFECT ? 2 : 1);
}

TEST_F(Exports, VersionAndTextsLogNothing) {
    // Any log line from these three calls would raise the count above the mark.
    const size_t mark = CapturedLog().Lines().size();
    // The same version string InitialiseOnFreePort passes.
    EXPECT_STREQ(ZEL_GetVersion(), "1.3.0");
    EXPECT_STREQ(ZEL_ErrorToString(4), "Essential Parameter was NULL");
    // A negative code still maps to a text, the internal-error message.
    EXPECT_STREQ(ZEL_ErrorToString(-1), "Internal error, please report to Halvo with context and the error code");
    EXPECT_EQ(CapturedLog().Lines().size(), mark);
}

}  // namespace
