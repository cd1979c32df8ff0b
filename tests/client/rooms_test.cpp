// Joining and leaving rooms: the token checks, the id pool, reuse of a failed room, the engine set-up and
// the room's text form.

#include "client/client_text.h"
#include "client/result_codes.h"
#include "tests/client/client_fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace clienttest {
namespace {

using Rooms = ClientTest;

TokenSpec Instance(uint16_t n) {
    TokenSpec spec;
    spec.guid.instance_id = n;
    return spec;
}

// Each malformed or incompatible token is refused before any room or engine exists, and the room
// id out value keeps its 4321 sentinel. The null text is checked after the table, so the whole
// test ends with no rooms, no engines and no "Result room id" line.
TEST_F(Rooms, TokenChecksBeforeAnythingIsCreated) {
    InitialiseOnFreePort();
    TokenSpec badChecksum;
    badChecksum.validChecksum = false;
    TokenSpec codec7;
    codec7.codec = 7;
    TokenSpec twoNumbers;
    twoNumbers.clientVersion = "1.3";
    TokenSpec tooNew;
    tooNew.clientVersion = "1.3.1";
    // A case with roomIdOut false passes a null out pointer. A token that is otherwise valid then
    // answers ZEL_NULL_PARAMETER rather than a token error.
    struct Case {
        std::string text;
        bool roomIdOut;
        ZEL_Error expected;
    } const cases[] = {
        {"not*base64url", true, ZEL_INVALID_TOKEN},
        {"QUJD", true, ZEL_INVALID_TOKEN},  // decodes to three bytes: the token ends early
        {TokenText(badChecksum), true, ZEL_INVALID_TOKEN},
        {TokenText(TokenSpec{}), false, ZEL_NULL_PARAMETER},
        {TokenText(codec7), true, ZEL_INVALID_TOKEN},
        {TokenText(twoNumbers), true, ZEL_INVALID_TOKEN},
        {TokenText(tooNew), true, ZEL_TOKEN_VERSION_INCOMPATIBLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t id = 4321;
        EXPECT_EQ(client->RunJoinRoom(c.text.c_str(), 1, "P", 0, c.roomIdOut ? &id : nullptr), c.expected);
        EXPECT_EQ(id, 4321);
    }
    uint16_t id = 0;
    // A null token text is refused too, but the call is still logged first, as the "Token (null)"
    // line counted below shows.
    EXPECT_EQ(client->RunJoinRoom(nullptr, 1, "P", 0, &id), ZEL_NULL_PARAMETER);
    EXPECT_EQ(client->Rooms().rooms, 0u);
    EXPECT_EQ(engines.created, 0);
    EXPECT_EQ(log.Count("Token client version: 1.3.1 is not compatible with this DLL version: 1.3.0"), 1u);
    EXPECT_EQ(log.Count("Token (null); id 1; name P"), 1u);
    EXPECT_EQ(log.Count("Result room id"), 0u);
}

// Both joining and leaving are refused until the client is initialised, and no engine is made.
TEST_F(Rooms, JoinBeforeInitialiseAnswers20) {
    uint16_t id = 0;
    EXPECT_EQ(Join(TokenSpec{}, &id), ZEL_NOT_INITIALISED);
    EXPECT_EQ(client->RunLeaveRoom(0), ZEL_NOT_INITIALISED);
    EXPECT_EQ(engines.created, 0);
}

// The direct join refuses in the same way before initialisation. After it, a GUID that any room
// already holds answers ZEL_NO_EFFECT with that room's id. This includes a failed room, which a
// game's join would reuse instead.
TEST_F(Rooms, DirectJoinRefusals) {
    const std::string text = TokenText(TokenSpec{});
    uint16_t id = 4321;
    EXPECT_EQ(client->JoinRoomAtServer(text.c_str(), 1, "P", 0, kLoopback, 7000, &id), ZEL_NOT_INITIALISED);
    EXPECT_EQ(engines.created, 0);

    InitialiseOnFreePort();
    uint16_t normal = 0;
    ASSERT_EQ(Join(Instance(1), &normal), ZEL_NO_ERROR);
    uint16_t failed = 0;
    ASSERT_EQ(Join(Instance(2), &failed), ZEL_NO_ERROR);
    MarkFailed(failed);
    uint16_t direct = 0;
    ASSERT_EQ(client->JoinRoomAtServer(TokenText(Instance(3)).c_str(), 1, "P", 0, kLoopback, 7000, &direct),
              ZEL_NO_ERROR);
    // This snapshot lets the check after the table prove that no refused call made an engine.
    const int createdBefore = engines.created;

    // The client-version and checksum checks of a game's join are not made here.
    TokenSpec tooNew = Instance(4);
    tooNew.clientVersion = "1.3.1";
    struct Case {
        const char* label;
        std::optional<std::string> text;
        bool roomIdOut;
        ZEL_Error expected;
        uint16_t idAfter;
    } const cases[] = {
        {"no text", std::nullopt, true, ZEL_NULL_PARAMETER, 4321},
        {"no room-id pointer", text, false, ZEL_NULL_PARAMETER, 4321},
        {"not base64url", std::string("not*base64url"), true, ZEL_INVALID_TOKEN, 4321},
        {"ends early", std::string("QUJD"), true, ZEL_INVALID_TOKEN, 4321},
        {"GUID of a room on its road", TokenText(Instance(1)), true, ZEL_NO_EFFECT, normal},
        {"GUID of a failed room", TokenText(Instance(2)), true, ZEL_NO_EFFECT, failed},
        {"GUID of a room joined straight", TokenText(Instance(3)), true, ZEL_NO_EFFECT, direct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        id = 4321;
        EXPECT_EQ(client->JoinRoomAtServer(c.text ? c.text->c_str() : nullptr, 1, "P", 0, kLoopback, 7000,
                                           c.roomIdOut ? &id : nullptr),
                  c.expected);
        EXPECT_EQ(id, c.idAfter);
    }
    // The refusals left the three rooms as they were; in particular the failed room was not
    // revived.
    EXPECT_EQ(engines.created, createdBefore);
    EXPECT_EQ(client->Rooms().rooms, 3u);
    EXPECT_EQ(Room(failed)->room_state, ROOM_STATE_FAILED);
    // A client version newer than the DLL's, which a game's join refuses, is accepted here.
    EXPECT_EQ(client->JoinRoomAtServer(TokenText(tooNew).c_str(), 1, "P", 0, kLoopback, 7000, &id), ZEL_NO_ERROR);
}

// A direct join lands in ROOM_STATE_RM_RINFRECEIVED with no_rm_fallback set and no room manager
// address. Its engine sees only Configure and Start, so the client-wide settings made earlier
// never reach it.
TEST_F(Rooms, DirectJoinSkipsTheEngineSetUp) {
    InitialiseOnFreePort();
    // No worker pass may move the room on while its fields are read.
    client->StopWorker();
    // No room yet: only the client's settings change.
    ASSERT_EQ(client->DisableEchoReduction(), ZEL_NO_ERROR);
    ASSERT_EQ(client->ConfigureAudioInput(ZEL_DeviceGUID{}, 0), ZEL_NO_ERROR);
    TokenSpec spec;
    spec.codec = 20;
    uint16_t id = 0;
    // A 300-character name checks the 255 cut. Id 0 is expected because this is the first room.
    ASSERT_EQ(client->JoinRoomAtServer(TokenText(spec).c_str(), 9, std::string(300, 'n').c_str(), 4567,
                                       IPv4Address(10, 0, 0, 9), 7000, &id),
              ZEL_NO_ERROR);
    EXPECT_EQ(id, 0);
    const WendRoom& room = *Room(id);
    EXPECT_EQ(room.room_state, ROOM_STATE_RM_RINFRECEIVED);
    EXPECT_TRUE(room.no_rm_fallback);
    EXPECT_EQ(room.room_server_ip, IPv4Address(10, 0, 0, 9));
    EXPECT_EQ(room.room_server_port, 7000);
    EXPECT_EQ(room.room_manager_ip, IPv4Address());
    EXPECT_EQ(room.game_player_id, 9u);
    EXPECT_EQ(room.game_player_name, std::string(255, 'n'));
    EXPECT_EQ(room.local_port, 4567);
    EXPECT_FALSE(room.mic_valid);
    // Made and started, then left as it is: no device, settings, codec or event handle.
    EXPECT_EQ(Engine(id)->calls, (std::vector<std::string>{"Configure", "Start"}));
    EXPECT_TRUE(client->Rooms().event_handles.empty());

    // A game's join never sets the flag.
    uint16_t other = 0;
    ASSERT_EQ(Join(Instance(5), &other), ZEL_NO_ERROR);
    EXPECT_FALSE(Room(other)->no_rm_fallback);
    // The direct room is left so that its engine is torn down within the test.
    EXPECT_EQ(client->RunLeaveRoom(id), ZEL_NO_ERROR);
}

// Eleven joins take ids 0 to 10. The count ends at next_room_id 20, so the eleventh join added ten
// more ids to the pool. After leaving 0 and 5, new joins get 0, then 5, then 11: the smallest free
// id each time.
TEST_F(Rooms, IdPoolHandsOutTheSmallestFreeIdAndRefillsByTen) {
    InitialiseOnFreePort();
    std::vector<uint16_t> ids(11);
    for (uint16_t i = 0; i < 11; ++i) {
        ASSERT_EQ(Join(Instance(i), &ids[i]), ZEL_NO_ERROR);
        EXPECT_EQ(ids[i], i);
    }
    EXPECT_EQ(client->Rooms().next_room_id, 20);
    EXPECT_EQ(client->RunLeaveRoom(0), ZEL_NO_ERROR);
    EXPECT_EQ(client->RunLeaveRoom(5), ZEL_NO_ERROR);
    // A second leave of the same id is refused and logged once as "Error Invalid room id".
    EXPECT_EQ(client->RunLeaveRoom(5), ZEL_INVALID_ROOM_ID);
    uint16_t id = 99;
    ASSERT_EQ(Join(Instance(100), &id), ZEL_NO_ERROR);
    EXPECT_EQ(id, 0);
    ASSERT_EQ(Join(Instance(101), &id), ZEL_NO_ERROR);
    EXPECT_EQ(id, 5);
    ASSERT_EQ(Join(Instance(102), &id), ZEL_NO_ERROR);
    EXPECT_EQ(id, 11);
    EXPECT_EQ(log.Count("Result room id 11"), 1u);
    EXPECT_EQ(log.Count("Error Invalid room id"), 1u);
}

// The other room takes id 0, so the repeated GUID must answer with 1. The repeat creates neither a
// room nor an engine.
TEST_F(Rooms, SameGuidTwiceAnswers22WithTheFirstRoomsId) {
    InitialiseOnFreePort();
    uint16_t first = 0;
    uint16_t other = 0;
    ASSERT_EQ(Join(Instance(1), &other), ZEL_NO_ERROR);
    ASSERT_EQ(Join(Instance(2), &first), ZEL_NO_ERROR);
    uint16_t again = 1234;
    EXPECT_EQ(Join(Instance(2), &again), ZEL_NO_EFFECT);
    EXPECT_EQ(again, first);
    EXPECT_EQ(client->Rooms().rooms, 2u);
    EXPECT_EQ(engines.created, 2);
}

// Rejoining a failed room's GUID gives back the same id and the same engine, with the state reset
// to ROOM_STATE_INIT. last_error, rs_retries and the mute list carry over, while the player id and
// name take the new join's values.
TEST_F(Rooms, FailedRoomIsReusedWithItsIdEngineAndLastError) {
    InitialiseOnFreePort();
    uint16_t id = 0;
    ASSERT_EQ(Join(Instance(1), &id, 5, "First"), ZEL_NO_ERROR);
    ICEClient* engine = Room(id)->ice;
    // The worker is still running here, so the fields are set under the client's lock.
    Exclusive([&] {
        Room(id)->room_state = ROOM_STATE_FAILED;
        Room(id)->last_error = ZEL_SERVER_ROOM_EXPIRED;
        Room(id)->rs_retries = 4;
        Room(id)->muted_players.insert(42);
    });
    uint16_t again = 999;
    EXPECT_EQ(Join(Instance(1), &again, 6, "Second"), ZEL_NO_ERROR);
    EXPECT_EQ(again, id);
    WendRoom* room = Room(id);
    EXPECT_EQ(room->ice, engine);
    EXPECT_EQ(room->room_state, ROOM_STATE_INIT);
    EXPECT_EQ(room->last_error, ZEL_SERVER_ROOM_EXPIRED);
    EXPECT_EQ(room->rs_retries, 4);
    EXPECT_EQ(room->muted_players.count(42), 1u);
    EXPECT_EQ(room->game_player_id, 6u);
    EXPECT_EQ(room->game_player_name, "Second");
    EXPECT_EQ(engines.created, 1);
    // The engine's event is listed once.
    EXPECT_EQ(client->Rooms().event_handles.size(), 1u);
}

// A 300-character name is kept as its first 255 characters. A null name becomes empty, but the
// join log still prints it as "(null)".
TEST_F(Rooms, PlayerNameIsCutTo255AndNullIsEmpty) {
    InitialiseOnFreePort();
    const std::string longName(300, 'n');
    uint16_t a = 0;
    uint16_t b = 0;
    ASSERT_EQ(Join(Instance(1), &a, 1, longName.c_str()), ZEL_NO_ERROR);
    ASSERT_EQ(Join(Instance(2), &b, 1, nullptr), ZEL_NO_ERROR);
    EXPECT_EQ(Room(a)->game_player_name, std::string(255, 'n'));
    EXPECT_EQ(Room(b)->game_player_name, "");
    EXPECT_EQ(log.Count("name (null); audio port 0"), 1u);
}

// The join copies the client's earlier settings onto the new engine: echo reduction off, audio
// logging on, 321 logging lines, and the codec the token asks for. The engine is configured first,
// started second, and asked for its event handle last.
TEST_F(Rooms, EngineIsSetUpFromTheClientsSettings) {
    InitialiseOnFreePort();
    // No room yet: only the client's settings change.
    ASSERT_EQ(client->DisableEchoReduction(), ZEL_NO_ERROR);
    ASSERT_EQ(client->EnableAudioLogging(), ZEL_NO_ERROR);
    ASSERT_EQ(client->SetLoggingLines(321), ZEL_NO_ERROR);
    TokenSpec spec;
    spec.codec = 20;
    uint16_t id = 0;
    ASSERT_EQ(client->RunJoinRoom(TokenText(spec).c_str(), 9, "P", 4567, &id), ZEL_NO_ERROR);
    const FakeEngine& engine = *Engine(id);
    EXPECT_EQ(engine.configured.port, 4567);
    EXPECT_EQ(engine.configuredShort, "Game");
    EXPECT_EQ(engine.configuredFull, "The Game");
    EXPECT_FALSE(engine.echo);
    EXPECT_TRUE(engine.audioLogging);
    EXPECT_EQ(engine.loggingLines, 321);
    EXPECT_EQ(engine.loggingLevel, 3);
    EXPECT_EQ(engine.codec, 20);
    EXPECT_EQ(engine.calls.front(), "Configure");
    EXPECT_EQ(engine.calls.at(1), "Start");
    EXPECT_EQ(engine.calls.back(), "GetEventHandle");
    // At least one start of the engine's automatic ticker is expected after the join.
    EXPECT_GE(engines.autoTickerStarts.load(), 1);
    EXPECT_EQ(Room(id)->local_port, 4567);
    EXPECT_EQ(log.Count("DEBUG [JoinRoom:]: Changing to codec : 20 as requested by the token"), 1u);
    // No device was chosen client-wide, so none is set.
    EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "SetDevice"), 0);
}

// A failed SetDevice does not stop the join. The call returns ZEL_INITIAL_INPUT_DEVICE_FAILED, yet
// the room exists with mic_valid false, and no "Result room id" line is logged.
TEST_F(Rooms, FailedEngineCallsAreLoggedAndTheJoinGoesOn) {
    InitialiseOnFreePort();
    engines.nextSetDeviceResult = ICE_INVALID_DEVICE;
    ZEL_DeviceGUID chosen{};
    chosen.bytes[0] = 'I';
    ASSERT_EQ(client->ConfigureAudioInput(chosen, 2), ZEL_NO_ERROR);  // no room yet: the client's choice only
    uint16_t id = 0;
    EXPECT_EQ(Join(Instance(1), &id), ZEL_INITIAL_INPUT_DEVICE_FAILED);
    ASSERT_NE(Room(id), nullptr);
    EXPECT_FALSE(Room(id)->mic_valid);
    EXPECT_EQ(log.Count("ERROR [JoinRoom:ice->SetDevice]: ICE error: "), 1u);
    EXPECT_EQ(log.Count("Error Failed to set the initial input device during room creation"), 1u);
    EXPECT_EQ(log.Count("Result room id"), 0u);

    // Once SetDevice succeeds, the room takes the client's chosen device and sub-device 2 and
    // passes the same sub-device to the engine.
    engines.nextSetDeviceResult = ICE_NO_ERROR;
    uint16_t next = 0;
    EXPECT_EQ(Join(Instance(2), &next), ZEL_NO_ERROR);
    EXPECT_TRUE(Room(next)->mic_valid);
    EXPECT_EQ(Room(next)->mic_id, client->SettingsForNewRooms().input_device_id);
    EXPECT_EQ(Room(next)->mic_sub_device, 2);
    EXPECT_EQ(Engine(next)->subDevice, 2);
}

// The client is initialised by hand to give it app version 1.1.0. A token version of 1.2.0 matches
// neither that nor the DLL's 1.3.0, so it warns. A token of 1.1.0 matches the app version and adds
// no second warning.
TEST_F(Rooms, VersionWarningWhenTheTokenMatchesNeitherVersion) {
    ZEL_Config config{};
    ASSERT_EQ(client->RunInitialise(&config, "1.1.0"), ZEL_NO_ERROR);
    TokenSpec older;
    older.clientVersion = "1.2.0";
    uint16_t id = 0;
    EXPECT_EQ(Join(older, &id), ZEL_NO_ERROR);
    EXPECT_EQ(log.Count("WARNING [ZEL_client::JoinRoom]: Token client version: 1.2.0 is not the same as this DLL "
                        "version: 1.3.0. Or the app version: 1.1.0"),
              1u);
    TokenSpec same;
    same.guid.instance_id = 8;
    same.clientVersion = "1.1.0";
    EXPECT_EQ(Join(same, &id), ZEL_NO_ERROR);
    EXPECT_EQ(log.Count("WARNING"), 1u);
}

// When no engine can be made the join fails, no room is kept, and the free id set is left empty.
TEST_F(Rooms, NoEngineMeansNoRoom) {
    InitialiseOnFreePort();
    engines.refuseEngines = true;
    uint16_t id = 7;
    EXPECT_NE(Join(Instance(1), &id), ZEL_NO_ERROR);
    EXPECT_EQ(client->Rooms().rooms, 0u);
    EXPECT_TRUE(client->Rooms().free_room_ids.empty());
}

// Leaving one of two rooms removes only that room's event handle and destroys exactly one engine.
// Its id returns to the free set, and a second leave of that id is refused.
TEST_F(Rooms, LeavingRemovesTheEventHandleAndDestroysTheEngine) {
    InitialiseOnFreePort();
    uint16_t a = 0;
    uint16_t b = 0;
    ASSERT_EQ(Join(Instance(1), &a), ZEL_NO_ERROR);
    ASSERT_EQ(Join(Instance(2), &b), ZEL_NO_ERROR);
    const platform::NativeHandle remaining = Engine(b)->event.Handle();
    EXPECT_EQ(client->RunLeaveRoom(a), ZEL_NO_ERROR);
    EXPECT_EQ(client->Rooms().event_handles, std::vector<platform::NativeHandle>{remaining});
    EXPECT_EQ(engines.destroyed, 1);
    EXPECT_EQ(client->Rooms().free_room_ids.count(a), 1u);
    EXPECT_EQ(client->RunLeaveRoom(a), ZEL_INVALID_ROOM_ID);
}

// The log carries only the first eight characters of the token and its length. Not even the first
// nine characters appear together, and the room's text form holds no signature bytes.
TEST_F(Rooms, TokenIsNeverLoggedWhole) {
    InitialiseOnFreePort();
    const std::string text = TokenText(TokenSpec{});
    uint16_t id = 0;
    ASSERT_EQ(client->RunJoinRoom(text.c_str(), 1, "P", 0, &id), ZEL_NO_ERROR);
    EXPECT_EQ(log.Count(text), 0u);
    EXPECT_EQ(log.Count(text.substr(0, 9)), 0u);
    EXPECT_EQ(log.Count("Token " + text.substr(0, 8) + "... (" + std::to_string(text.size()) + " characters)"), 1u);
    const std::string form = Room(id)->ToText("> ");
    EXPECT_EQ(form.find("SECRET-SIGNATURE-BYTES"), std::string::npos);
}

// The text form starts with the token's own print under the same prefix, followed by one line per
// member in a fixed order. Set-valued members print sorted (3, 9 and 2:0.25, 4:1.5). Unset wend
// ids print as the maximum of their unsigned types.
TEST_F(Rooms, TextFormOfANewRoom) {
    InitialiseOnFreePort();
    uint16_t id = 0;
    ASSERT_EQ(Join(Instance(3), &id, 12, "Named"), ZEL_NO_ERROR);
    Exclusive([&] {
        Room(id)->muted_players = {9, 3};
        Room(id)->emphasised_players = {{4, 1.5f}, {2, 0.25f}};
        Room(id)->pitch = -5;
    });
    const std::string form = Room(id)->ToText("P| ");
    const std::string tokenPart = Room(id)->token.Print("P| ");
    ASSERT_EQ(form.rfind(tokenPart, 0), 0u);
    const std::string members = form.substr(tokenPart.size());
    std::vector<std::string> lines;
    // The text is split at each newline; anything after the last newline is not collected.
    for (size_t start = 0, end; (end = members.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(members.substr(start, end - start));
    }
    const std::vector<std::string> expectedStarts = {
        "P| game_player_id = 12",
        "P| game_player_name = Named",
        "P| wend_player_id = 18446744073709551615",
        "P| wend_game_id = 65535",
        "P| wend_room_id = 4294967295",
        "P| room_manager_ip = 0.0.0.0",
        "P| room_manager_port = 0",
        "P| room_server_ip = 0.0.0.0",
        "P| room_server_port = 0",
        "P| ice = 0x",
        "P| as_ip = 0.0.0.0",
        "P| as_port = 0",
        "P| local_port = 0",
        "P| renderer = 3",
        "P| speaker_id = " + std::string(40, '0'),  // an unset tag prints nothing: no NUL in the text
        "P| speaker_sub_device = 0",
        "P| speaker_valid = 0",
        "P| mic_id = ",
        "P| mic_sub_device = 0",
        "P| mic_valid = 0",
        "P| channel_mapping = 0",
        "P| muted_myself = 0",
        "P| x = 0, y = 0, z = 0, yaw = 0, pitch = -5, roll = 0",
        "P| pos_valid = 0",
        "P| pos_dirty = 0",
        "P| last_pos_sent = ",
        "P| last_ping_sent = ",
        "P| muted players = 3, 9",
        "P| emphasised players = 2:0.25, 4:1.5",
        "P| last_error = 0",
        "P| rm_retries = 0",
        "P| rs_retries = 0",
        "P| room_state = 0",
        "P| room_state_log = 0",
        "P| \tstate = 0 (",
        "P| next_as_check = ",
        "P| next_rm_retry = ",
        "P| room_manager_reconn = 0",
        "P| room_manager_conn = 0",
        "P| room_server_reconn = 0",
        "P| room_server_conn = 0",
        "P| no_rm_fallback = 0",
    };
    ASSERT_EQ(lines.size(), expectedStarts.size()) << members;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expectedStarts[i], 0), 0u) << lines[i];
    EXPECT_NE(lines[9], "P| ice = 0x0");
    EXPECT_NE(lines[25].find(" (UTC)"), std::string::npos);
}

// A null text prints as "(null)". A text shorter than eight characters is shown whole, followed by
// the ellipsis and its length.
TEST(TokenMask, ShowsLengthAndFirstEightCharacters) {
    EXPECT_EQ(MaskedTokenText(nullptr), "(null)");
    EXPECT_EQ(MaskedTokenText("abc"), "abc... (3 characters)");
    EXPECT_EQ(MaskedTokenText("0123456789abcdef"), "01234567... (16 characters)");
}

}  // namespace
}  // namespace clienttest
