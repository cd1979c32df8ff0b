// Argument checks of the client engine's operations, as tables: the codes and lines every operation gives
// before start, device and path arguments, voice-font bounds, server addresses, identity, game icon and
// talker lists.

#include "codec/codec_manager.h"
#include "tests/engine/engine_rig.h"
#include "tests/engine/ice_client_rig.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

using ChecksTest = ClientRig;

// A completion that does nothing. It gives the test starts a callback when the completion itself
// is not under test.
void NoCompletion(int32_t, void*) {}
// A capsule callback that does nothing and returns 0, so capsule mode can be set.
int NoCapsule(const void*, int, void*) { return 0; }

TEST_F(ChecksTest, EveryOperationBeforeStartAnswers3WithItsWarning) {
    TestClient& client = MakeClient();
    const uint8_t bytes[4] = {1, 2, 3, 4};
    WavSpec spec;
    struct Case {
        const char* text;
        std::function<ICEError()> call;
    };
    // Each case pairs a call with the warning text it must log. Some texts end in a newline and
    // some do not. Both SetRotation variants log the same SetRotation text.
    const Case cases[] = {
        {"SetRoomMode called before start successfully completed\n", [&] { return client.SetRoomMode(2, 1); }},
        {"ReceiveCapsule called before start successfully completed\n",
         [&] { return client.ReceiveCapsule(bytes, 4); }},
        {"SetRotation called before start successfully completed\n", [&] { return client.SetRotation(10); }},
        {"SetRotation called before start successfully completed\n",
         [&] { return client.SetRotation_npr(10, 0, 0); }},
        {"TalkInto called before start successfully completed\n", [&] { return client.TalkInto(true, 3); }},
        {"OnlyTalkInto called before start successfully completed\n",
         [&] { return client.OnlyTalkInto(bytes, 2); }},
        {"SetVoiceFont called before start successfully completed", [&] { return client.SetVoiceFont(1); }},
        {"SetCustomVoiceFont called before start successfully completed",
         [&] { return client.SetCustomVoiceFont(1.0f, 1.0f); }},
        {"MuteMic called before start successfully completed\n", [&] { return client.MuteMic(true); }},
        {"Mute called before start successfully completed\n", [&] { return client.Mute(true); }},
        {"SetVolume called before start successfully completed\n", [&] { return client.SetVolume(2, 0.5f); }},
        {"GetStateDumpFile called before start successfully completed\n",
         [&] {
             // The outputs start as null and zero so the call has writable places even though it
             // is refused.
             const char* name = nullptr;
             const char* data = nullptr;
             int32_t size = 0;
             return client.GetStateDumpFile(0, &name, &data, &size);
         }},
        {"PlayWav called before start successfully completed\n", [&] { return client.PlayWav(spec); }},
        {"CancelWav called before start successfully completed\n", [&] { return client.CancelWav(1); }},
        {"StartSpkTest called before start successfully completed\n",
         [&] { return client.StartSpkTest(0, 2, &NoCompletion, nullptr); }},
        {"StopTestOutput called before start successfully completed\n", [&] { return client.StopTestOutput(); }},
        {"StartMicTestPhase1 called before start successfully completed\n",
         [&] { return client.StartMicTestPhase1(); }},
        {"StartMicTestPhase2 called before start successfully completed\n",
         [&] { return client.StartMicTestPhase2(0, 2, &NoCompletion, nullptr); }},
        {"StopMicTest called before start successfully completed\n", [&] { return client.StopMicTest(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string line = std::string("WARNING [ICEClientCommon]: ") + c.text;
        // Strips the trailing newline so a text with or without one matches the logged line.
        // "SetVoiceFont called…" has none and stays as is.
        if (line.back() == '\n') line.pop_back();
        // Flushing before counting keeps earlier lines out of the new count, and flushing after
        // the call brings in the line it logged. The count must rise by exactly one.
        Flush(client);
        const size_t before = log.Count(line);
        EXPECT_EQ(c.call(), ICE_NOT_STARTED);
        Flush(client);
        EXPECT_EQ(log.Count(line), before + 1);
    }

    // Answered without a start.
    const ICEStats stats = client.GetStats();
    // GetStats answers before start with zero values and logs its warning once. CreateStateDump
    // likewise answers 0 with one warning.
    EXPECT_EQ(stats.ping, 0u);
    EXPECT_EQ(stats.local_port, 0);
    EXPECT_EQ(Logged(client, "GetStats called before start successfully completed"), 1u);
    EXPECT_EQ(client.CreateStateDump(true), 0);
    EXPECT_EQ(Logged(client, "CreateStateDump called before start successfully completed"), 1u);
    // These setters and DoCallbacks accept calls before start and answer ICE_NO_ERROR.
    EXPECT_EQ(client.SetName("Player"), ICE_NO_ERROR);
    EXPECT_EQ(client.SetID(5, 0), ICE_NO_ERROR);
    EXPECT_EQ(client.SetEchoSupression(true), ICE_NO_ERROR);
    EXPECT_EQ(client.SetAudioLogging(false), ICE_NO_ERROR);
    EXPECT_EQ(client.SetP2P(false), ICE_NO_ERROR);
    EXPECT_EQ(client.SetGameIcon(bytes, 4), ICE_NO_ERROR);
    EXPECT_EQ(client.DoCallbacks(), ICE_NO_ERROR);
    EXPECT_EQ(client.SetCapsuleCallback(&NoCapsule, nullptr), ICE_NO_ERROR);
}

class StartedChecks : public ClientRig {
protected:
    StartedChecks() {
        mic = NullDevice("Checks mic", true);
        sink = NullDevice("Checks sink", false);
        otherSink = NullDevice("Checks other sink", false);
        client = &MakeClient();
        EXPECT_EQ(client->Start(), ICE_NO_ERROR);
    }
    DeviceGUID mic, sink, otherSink;
    TestClient* client = nullptr;
};

TEST_F(StartedChecks, DeviceAndPathArguments) {
    // A device with one byte set that matches none of the registered devices, so the device cases
    // get ICE_INVALID_DEVICE.
    DeviceGUID unknown{};
    unknown.bytes[0] = 0x5A;
    struct Case {
        const char* what;
        PathFlags paths;
        DeviceGUID device;
        RenderType type;
        ICEError result;
    };
    // The case texts read path 1 as the input path, with 3, 5 and 7 adding output bits to it.
    // Render types 0 and 6 are refused; 3 is the accepted type used in the device cases.
    const Case cases[] = {
        {"input with spatial", 3, mic, 0, ICE_INVALID_PATH},
        {"input with walkie-talkie", 5, mic, 0, ICE_INVALID_PATH},
        {"input with both", 7, mic, 0, ICE_INVALID_PATH},
        {"unknown input device", 1, unknown, 0, ICE_INVALID_DEVICE},
        {"an output device for the input path", 1, sink, 0, ICE_INVALID_DEVICE},
        {"unknown output device", 2, unknown, 3, ICE_INVALID_DEVICE},
        {"an input device for an output path", 2, mic, 3, ICE_INVALID_DEVICE},
        {"render type 0", 2, otherSink, 0, ICE_INVALID_ENGINE_TYPE},
        {"render type 6", 4, otherSink, 6, ICE_INVALID_ENGINE_TYPE},
        {"no output path", 0, otherSink, 3, ICE_INVALID_PATH},
        {"an unknown path bit", 8, otherSink, 3, ICE_INVALID_PATH},
    };
    // The three lanes are kept so each case can show that a refusal leaves every path where it
    // was.
    const uint32_t lanes[3] = {client->OutputPathLane(0), client->OutputPathLane(1), client->InputPathLane()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(client->SetDevice(c.paths, c.device, 0, c.type), c.result);
        EXPECT_EQ(client->OutputPathLane(0), lanes[0]) << "refused before any change";
        EXPECT_EQ(client->OutputPathLane(1), lanes[1]);
        EXPECT_EQ(client->InputPathLane(), lanes[2]);
    }
    // Four lines, one for each ICE_INVALID_DEVICE case in the table. The path and render type
    // refusals log no such line.
    EXPECT_EQ(Logged(*client, "ERROR [ICEClientCommon::SetDevice]: Unknown device"), 4u);

    DeviceInfo info{};
    int32_t type = 0;
    // The path is checked before the pointers: path 6 with both pointers null gives
    // ICE_INVALID_PATH, not ICE_NULL_PARAMETER.
    EXPECT_EQ(client->GetDevice(6, nullptr, nullptr), ICE_INVALID_PATH);
    EXPECT_EQ(client->GetDevice(1, nullptr, &type), ICE_NULL_PARAMETER);
    EXPECT_EQ(client->GetDevice(8, &info, &type), ICE_INVALID_PATH);
    EXPECT_EQ(client->GetDevice(0, &info, &type), ICE_INVALID_PATH);
    EXPECT_EQ(client->GetDevice(4, &info, nullptr), ICE_NO_ERROR) << "the render type may be left out";

    // Per-path settings that take output paths only or a bounded value.
    EXPECT_EQ(client->SetVolume(1, 0.5f), ICE_INVALID_PATH);
    // Room mode refuses the input path and the values 3 and -1. Path 6 with mode 2 is accepted.
    EXPECT_EQ(client->SetRoomMode(1, 1), ICE_INVALID_PATH);
    EXPECT_EQ(client->SetRoomMode(2, 3), ICE_INVALID_PARAMETER);
    EXPECT_EQ(client->SetRoomMode(2, -1), ICE_INVALID_PARAMETER);
    EXPECT_EQ(client->SetRoomMode(6, 2), ICE_NO_ERROR);
    // A speaker test is refused on paths 1, 6 and 0.
    EXPECT_EQ(client->StartSpkTest(0, 1, &NoCompletion, nullptr), ICE_INVALID_PATH);
    EXPECT_EQ(client->StartSpkTest(0, 6, &NoCompletion, nullptr), ICE_INVALID_PATH);
    EXPECT_EQ(client->StartSpkTest(0, 0, &NoCompletion, nullptr), ICE_INVALID_PATH);
    // Rotation 360 is refused while 359 is accepted, and the second angle 91 is refused while -90
    // is accepted. The third angle 65536 is refused while 180 is accepted.
    EXPECT_EQ(client->SetRotation(360), ICE_ROTATION_OUT_OF_BOUND);
    EXPECT_EQ(client->SetRotation_npr(10, 91, 0), ICE_ROTATION_OUT_OF_BOUND);
    EXPECT_EQ(client->SetRotation(65536 + 10), ICE_ROTATION_OUT_OF_BOUND) << "never wrapped into range";
    EXPECT_EQ(client->SetRotation_npr(10, 0, 65536), ICE_ROTATION_OUT_OF_BOUND);
    EXPECT_EQ(client->SetRotation_npr(359, -90, 180), ICE_NO_ERROR);
}

TEST_F(StartedChecks, VoiceFontBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float pitch;
        float timbre;
        ICEError result;
    };
    // Pitch 0.5 and timbre 2.0 are accepted as the edges, while 0.49 and 2.01 just past them are
    // refused. NaN, the infinities and negative pitch are refused too.
    const Case cases[] = {
        {0.5f, 2.0f, ICE_NO_ERROR},           {1.0f, 1.0f, ICE_NO_ERROR},          {0.49f, 1.0f, ICE_INVALID_PARAMETER},
        {1.0f, 2.01f, ICE_INVALID_PARAMETER}, {nan, 1.0f, ICE_INVALID_PARAMETER},  {1.0f, nan, ICE_INVALID_PARAMETER},
        {inf, 1.0f, ICE_INVALID_PARAMETER},   {1.0f, -inf, ICE_INVALID_PARAMETER}, {-1.0f, 1.0f, ICE_INVALID_PARAMETER},
    };
    size_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pitch << ", " << c.timbre);
        EXPECT_EQ(client->SetCustomVoiceFont(c.pitch, c.timbre), c.result);
        // Counts the refused cases, 7 here. Each must log the error line once, so the log count
        // below must equal this sum.
        refused += c.result != ICE_NO_ERROR;
    }
    EXPECT_EQ(Logged(*client, "ERROR [ICEClientCommon::SetCustomVoiceFont]: Invalid voice font config in "
                              "SetCustomVoiceFont: "),
              refused);
    // The logged values have two decimals: pitch 0.49 and timbre 1.0 appear as "0.49, 1.00".
    EXPECT_EQ(Logged(*client, "Invalid voice font config in SetCustomVoiceFont: 0.49, 1.00"), 1u);
    EXPECT_EQ(Logged(*client, "Voice font config set to: 0.50, 2.00"), 1u);

    // Presets -1, 4 and 100 are refused, while 0 and 3 are accepted.
    for (int32_t preset : {-1, 4, 100}) EXPECT_EQ(client->SetVoiceFont(preset), ICE_INVALID_PARAMETER) << preset;
    for (int32_t preset : {0, 3}) EXPECT_EQ(client->SetVoiceFont(preset), ICE_NO_ERROR) << preset;
}

TEST_F(StartedChecks, ServerAddressesAndIdentity) {
    struct ServerCase {
        const char* address;
        ICEError result;
    };
    const ServerCase servers[] = {
        {nullptr, ICE_NULL_PARAMETER},
        {"0.0.0.0", ICE_INVALID_PARAMETER},
        {"255.255.255.255", ICE_INVALID_PARAMETER},
        {"127.0.0.1", ICE_NO_ERROR},
        {"localhost", ICE_NO_ERROR},
        {"10.1.2.3", ICE_NO_ERROR},
    };
    for (const ServerCase& c : servers) {
        SCOPED_TRACE(c.address ? c.address : "null");
        EXPECT_EQ(client->SetServer(c.address, 4000), c.result);
    }
    EXPECT_EQ(Logged(*client, "WARNING [ICEClientCommon::SetServer]: SetServer called with invalid IP address"), 2u);
    WendEngine& e = *client->Engine();
    EXPECT_EQ(e.GetServerAddress(), IPv4Address(10, 1, 2, 3));
    EXPECT_EQ(e.GetServerPort(), 4000);

    // In capsule mode the server is not set; a second capsule function is refused.
    ASSERT_EQ(client->SetCapsuleCallback(&NoCapsule, nullptr), ICE_NO_ERROR);
    // Once a capsule function is set, a second one and any SetServer are refused with
    // ICE_CALLBACK_ALREADY_SET. ReceiveCapsule rejects null data.
    EXPECT_EQ(client->SetCapsuleCallback(&NoCapsule, nullptr), ICE_CALLBACK_ALREADY_SET);
    EXPECT_EQ(client->SetServer("127.0.0.1", 4000), ICE_CALLBACK_ALREADY_SET);
    EXPECT_EQ(client->ReceiveCapsule(nullptr, 4), ICE_NULL_PARAMETER);

    struct IdCase {
        uint64_t player;
        uint16_t game;
        ICEError result;
        const char* line;
    };
    // An all-ones player id is refused with any game, and game 0xFFFF is refused. A player id
    // above 48 bits is refused with a nonzero game but accepted with game 0.
    const IdCase ids[] = {
        {0xFFFFFFFFFFFFFFFFull, 0, ICE_INVALID_PARAMETER, "SetID failed: 0xFFFFFFFFFFFFFFFF is not a valid player id"},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFF, ICE_INVALID_PARAMETER,
         "SetID failed: 0xFFFFFFFFFFFFFFFF is not a valid player id"},
        {1, 0xFFFF, ICE_INVALID_PARAMETER, "SetID failed: 0xFFFF is not a valid game id"},
        {0x0001000000000000ull, 1, ICE_INVALID_PARAMETER,
         "SetPlayerID failed: id > 0x0000FFFFFFFFFFFF not compatible with multigame"},
        {0x0001000000000000ull, 0, ICE_NO_ERROR, nullptr},
        {0x0000FFFFFFFFFFFFull, 7, ICE_NO_ERROR, nullptr},
        {0, 0, ICE_NO_ERROR, nullptr},
    };
    for (const IdCase& c : ids) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.player << " " << c.game);
        Flush(*client);
        // The first two cases log the same line, so counting before each call checks that each
        // call adds its own line.
        const size_t before = c.line ? log.Count(c.line) : 0;
        EXPECT_EQ(client->SetID(c.player, c.game), c.result);
        if (c.line) {
            EXPECT_EQ(Logged(*client, c.line), before + 1);
        }
    }
    // The last accepted case was player 0 with game 0, giving id 0.
    EXPECT_EQ(e.GetID(), 0u) << "the last accepted id";
    client->SetID(0x0000FFFFFFFFFFFFull, 7);
    // Game 7 shifted left by 48, OR player 0x0000FFFFFFFFFFFF, gives 0x0007FFFFFFFFFFFF.
    EXPECT_EQ(e.GetID(), 0x0007FFFFFFFFFFFFull) << "the game id rides in the top 16 bits";
    EXPECT_EQ(client->SetName(nullptr), ICE_NULL_PARAMETER);
}

TEST_F(StartedChecks, GameIconTalkersAndCodecs) {
    // The icon limit is 1000000 bytes: exactly that many is accepted, and one byte more is refused
    // with ICE_DATA_TOO_BIG and one error line.
    std::vector<uint8_t> icon(1000001, 0xAB);
    EXPECT_EQ(client->SetGameIcon(icon.data(), 1000000), ICE_NO_ERROR);
    EXPECT_EQ(client->GameIcon().size(), 1000000u);
    EXPECT_EQ(client->SetGameIcon(icon.data(), 1000001), ICE_DATA_TOO_BIG);
    EXPECT_EQ(client->GameIcon().size(), 1000000u) << "a refused icon changes nothing";
    EXPECT_EQ(Logged(*client, "ERROR [ICEClientCommon::SetGameIcon]: Attempt to set game icon failed, data to big: "
                              "1000001 bytes"),
              1u);
    // Null data with a nonzero size is accepted and clears the icon.
    EXPECT_EQ(client->SetGameIcon(nullptr, 10), ICE_NO_ERROR);
    EXPECT_TRUE(client->GameIcon().empty());

    WendEngine& e = *client->Engine();
    e.Talkers().SetLevel(0x1111, 40.0f);
    e.Talkers().SetLevel(0x2222, 300.0f);
    uint64_t ids[2] = {};
    uint8_t levels[2] = {};
    uint32_t count = 0;
    EXPECT_EQ(client->GetTalkingFlags(nullptr, nullptr, nullptr), ICE_NULL_PARAMETER);
    // With the count pointer alone, the call answers ICE_DATA_TOO_BIG and writes the 2 entries
    // needed, so a caller can size its arrays.
    EXPECT_EQ(client->GetTalkingFlags(nullptr, nullptr, &count), ICE_DATA_TOO_BIG);
    EXPECT_EQ(count, 2u);
    count = 1;
    // Room for 1 of 2 talkers is too small, and the count is rewritten to 2.
    EXPECT_EQ(client->GetTalkingFlags(ids, levels, &count), ICE_DATA_TOO_BIG);
    EXPECT_EQ(count, 2u);
    count = 2;
    // Ids given but levels null gives ICE_NULL_PARAMETER, and the count still reports 2.
    EXPECT_EQ(client->GetTalkingFlags(ids, nullptr, &count), ICE_NULL_PARAMETER);
    EXPECT_EQ(count, 2u);
    count = 5;
    // A count larger than needed succeeds and is cut down to the 2 entries written.
    ASSERT_EQ(client->GetTalkingFlags(ids, levels, &count), ICE_NO_ERROR);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[0], 0x1111u);
    EXPECT_EQ(ids[1], 0x2222u);
    EXPECT_EQ(levels[0], 40);
    // Levels come back as bytes: 300 is 0x12C, whose low byte 0x2C gives 44.
    EXPECT_EQ(levels[1], 300 & 0xFF);

    // The codec list ends at a zero byte. Its ids must match CodecManager's list in count and in
    // order.
    const uint8_t* codecs = client->GetCodecs();
    ASSERT_NE(codecs, nullptr);
    size_t n = 0;
    while (codecs[n] != 0) ++n;
    const auto listed = CodecManager::Instance()->ListCodecs();
    ASSERT_EQ(n, listed.size());
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(codecs[i], listed[i].first);
    EXPECT_EQ(client->SetCodec(21), ICE_NO_ERROR);
    // 277 (256 + 21) is refused, so an id is not reduced to its low byte. Each of the four
    // refusals logs one critical line.
    for (int32_t id : {0, 200, 256 + 21, -1}) EXPECT_EQ(client->SetCodec(id), ICE_INVALID_PARAMETER) << id;
    EXPECT_EQ(Logged(*client, "CRITICAL [ICEClientCommon::SetCodec]: Codec not found"), 4u);
}

TEST_F(StartedChecks, TalkTargetsReachTheEngineOnlyWhenTheyChange) {
    WendEngine& e = *client->Engine();
    // Targets start as {0}, removing 9 (never added) changes nothing, and adding 4 gives {0, 4}.
    EXPECT_EQ(client->TalkInto(true, 0), ICE_NO_ERROR);
    EXPECT_EQ(client->TalkInto(false, 9), ICE_NO_ERROR);
    EXPECT_EQ(client->TalkInto(true, 4), ICE_NO_ERROR);
    EXPECT_EQ(e.Sender().PendingTargets(), (TalkTargets{0, 4}));
    const uint8_t targets[3] = {7, 2, 7};
    // The list {7, 2, 7} replaces the targets and yields {2, 7}, with the duplicate 7 kept once.
    EXPECT_EQ(client->OnlyTalkInto(targets, 3), ICE_NO_ERROR);
    EXPECT_EQ(e.Sender().PendingTargets(), (TalkTargets{2, 7}));
    EXPECT_EQ(client->OnlyTalkInto(nullptr, 0), ICE_NO_ERROR);
    EXPECT_TRUE(e.Sender().PendingTargets().empty()) << "the local player talks to nobody";
    // A null list is accepted whatever its count, and leaves no targets.
    EXPECT_EQ(client->OnlyTalkInto(nullptr, 5), ICE_NO_ERROR);
    EXPECT_TRUE(e.Sender().PendingTargets().empty());
}

TEST_F(StartedChecks, LoggingSettings) {
    auto otherCallback = [](int32_t, const char*, void*) {};
    // Clearing to null, or setting the same function and context already installed, is accepted. A
    // different function is then refused with ICE_CALLBACK_ALREADY_SET.
    EXPECT_EQ(client->SetLoggingCallback(nullptr, nullptr), ICE_NO_ERROR);
    EXPECT_EQ(client->SetLoggingCallback(&zeltest::LogCapture::Callback, &log), ICE_NO_ERROR) << "the same pair";
    EXPECT_EQ(client->SetLoggingCallback(otherCallback, nullptr), ICE_CALLBACK_ALREADY_SET);
    struct Case {
        int32_t level;
        int32_t set;
        const char* name;
    };
    // Levels 0 to 3 map to CRITICAL, ERROR, WARNING and DEBUG. Out-of-range values such as -4 and
    // 9 fall to DEBUG.
    const Case cases[] = {{0, CRITICAL, "CRITICAL"}, {1, ERROR, "ERROR"}, {2, WARNING, "WARNING"},
                          {3, DEBUG, "DEBUG"},       {-4, DEBUG, "DEBUG"}, {9, DEBUG, "DEBUG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(client->SetLoggingLevel(c.level), ICE_NO_ERROR);
        EXPECT_EQ(client->ClientLogger()->GetLevel(), c.set);
    }
    // A size of 10 leaves 6 lines kept per level.
    EXPECT_EQ(client->SetLoggingSize(10), ICE_NO_ERROR);
    EXPECT_EQ(client->ClientLogger()->LinesKeptPerLevel(), 6u);
}

}  // namespace
