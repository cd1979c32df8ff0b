// The room operations: the order of their checks, their argument vectors, what they ask of the room's
// engine and what reaches the room server.

#include "protocol/room_emphasise.h"
#include "protocol/room_mute.h"
#include "tests/client/client_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

namespace clienttest {
namespace {

// Player id the fixture joins with; mute and emphasis requests that name this id are refused.
constexpr uint64_t kSelf = 77;
// NaN fails every comparison, and infinities lie beyond any finite bound; the volume and gain
// checks must refuse all three.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Fixture with an initialised client, one joined room and direct pointers to that room and its
// fake engine.
class RoomOps : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // The client must be initialised before Join can succeed; a free port avoids clashes
        // between tests.
        InitialiseOnFreePort();
        // ASSERT in SetUp stops the test before any body runs on a room that does not exist.
        ASSERT_EQ(Join(TokenSpec{}, &id, kSelf), ZEL_NO_ERROR);
        // Raw pointers read by the tests without taking the room lock; they rely on the worker
        // being stopped below.
        room = Room(id);
        engine = Engine(id);
        // The test runs the worker's passes itself, so that no pass moves the room meanwhile.
        client->StopWorker();
    }

    // Forces the room's state and last error under the room lock. lastError defaults to no error,
    // so each call also clears an error left by an earlier one.
    void SetState(int32_t state, ZEL_Error lastError = ZEL_NO_ERROR) {
        ScopedLock hold(room->room_lock.get());
        room->room_state = state;
        room->last_error = lastError;
    }

    // Attaches the room to a loopback room server and waits until the room sees the connection.
    void AttachServer(LoopbackServer& rs) {
        // Sets the server address and acquires the room server as one step inside Exclusive, so no
        // other client call sees a half-set address.
        Exclusive([&] {
            room->room_server_ip = kLoopback;
            room->room_server_port = rs.Port();
            client->AcquireRoomServer(room);
        });
        // With the worker stopped, the connection can only be completed by these explicit passes,
        // one per poll.
        ASSERT_TRUE(zeltest::WaitFor([&] {
            client->WorkerPass();
            return room->room_server_conn;
        }));
    }

    // Every message the server has received, until none comes for a while.
    static std::vector<LoopbackServer::Message> Drain(LoopbackServer& rs) {
        // Messages are kept in arrival order. Collection stops after 300 ms with nothing new, so
        // every message an operation sends must arrive within that gap.
        std::vector<LoopbackServer::Message> got;
        while (auto message = rs.Next(std::chrono::milliseconds(300))) got.push_back(*message);
        return got;
    }

    // The id of the single joined room; id + 1 is therefore always an unknown room.
    uint16_t id = 0;
    WendRoom* room = nullptr;
    FakeEngine* engine = nullptr;
};

using Operation = std::function<ZEL_Error(ZEL_client&, uint16_t)>;

// Pairs an operation with its display name and with the result it must give on a FAILED room.
struct NamedOperation {
    const char* name;
    Operation call;
    // Most operations give ZEL_ROOM_FAILED here. GetRoomStats still succeeds and GetTalkingFlags
    // gives its null-array error, because neither refuses failed rooms.
    ZEL_Error onFailedRoom;
};

// Every operation with arguments it accepts.
std::vector<NamedOperation> Operations() {
    // Static so that the capture-less lambdas can use them, and so that the out-pointers stay
    // valid after Operations returns.
    static ZEL_RoomStats stats;
    static uint32_t count;
    return {
        {"SetRoomPosition", [](ZEL_client& c, uint16_t r) { return c.SetRoomPosition(r, 1, 2, 3, 4, 5, 6); },
         ZEL_ROOM_FAILED},
        {"MutePlayer", [](ZEL_client& c, uint16_t r) { return c.MutePlayer(r, 5); }, ZEL_ROOM_FAILED},
        {"UnMutePlayer", [](ZEL_client& c, uint16_t r) { return c.UnMutePlayer(r, 5); }, ZEL_ROOM_FAILED},
        {"MuteMyself", [](ZEL_client& c, uint16_t r) { return c.MuteMyself(r); }, ZEL_ROOM_FAILED},
        {"UnMuteMyself", [](ZEL_client& c, uint16_t r) { return c.UnMuteMyself(r); }, ZEL_ROOM_FAILED},
        {"PlayerEmphasis", [](ZEL_client& c, uint16_t r) { return c.PlayerEmphasis(r, 5, 2.0f); }, ZEL_ROOM_FAILED},
        {"MuteRoom", [](ZEL_client& c, uint16_t r) { return c.MuteRoom(r); }, ZEL_ROOM_FAILED},
        {"UnMuteRoom", [](ZEL_client& c, uint16_t r) { return c.UnMuteRoom(r); }, ZEL_ROOM_FAILED},
        {"SetRoomVolume", [](ZEL_client& c, uint16_t r) { return c.SetRoomVolume(r, 1.0f); }, ZEL_ROOM_FAILED},
        {"SetRoomCodec", [](ZEL_client& c, uint16_t r) { return c.SetRoomCodec(r, 20); }, ZEL_ROOM_FAILED},
        {"SetRoomVoiceFont", [](ZEL_client& c, uint16_t r) { return c.SetRoomVoiceFont(r, 2, 1, 1); },
         ZEL_ROOM_FAILED},
        {"GetRoomStats", [](ZEL_client& c, uint16_t r) { return c.GetRoomStats(r, &stats); }, ZEL_NO_ERROR},
        {"GetTalkingFlags",
         [](ZEL_client& c, uint16_t r) {
             // Reset on each call because GetTalkingFlags writes the number of talkers back
             // through count.
             count = 0;
             return c.GetTalkingFlags(r, nullptr, nullptr, &count);
         },
         ZEL_NULL_PARAMETER},  // nobody talks, and the arrays are missing: the engine's 17
    };
}

// For every operation, in this order: an uninitialised client answers ZEL_NOT_INITIALISED, an
// unknown room answers ZEL_INVALID_ROOM_ID, a connected room gives anything but ZEL_ROOM_FAILED,
// and a failed room gives onFailedRoom.
TEST_F(RoomOps, EveryOperationAnswersNotInitialisedUnknownRoomAndFailedRoom) {
    // Shares the fixture's engines but is never initialised, so it shows what comes before every
    // other check.
    ZEL_client idle(engines);
    for (const NamedOperation& op : Operations()) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.call(idle, 0), ZEL_NOT_INITIALISED);
        EXPECT_EQ(op.call(*client, static_cast<uint16_t>(id + 1)), ZEL_INVALID_ROOM_ID);
        // Reset on every iteration because the previous iteration left the room FAILED.
        SetState(ROOM_STATE_AS_CONNECTED);
        EXPECT_NE(op.call(*client, id), ZEL_ROOM_FAILED);
        SetState(ROOM_STATE_FAILED);
        EXPECT_EQ(op.call(*client, id), op.onFailedRoom);
    }
}

// Pins where each argument check sits. Volume, gain, null stats and null count are refused before
// the room lookup, though after the initialisation check. Codec, voice font, rotation and muting
// oneself are checked after the lookup but before FAILED. Emphasising oneself is checked only
// after FAILED.
TEST_F(RoomOps, ArgumentChecksComeInTheirPlaceAmongTheRoomChecks) {
    // kUnknown calls with id + 1, kFailed calls the joined room in FAILED state, and kIdle calls
    // the uninitialised client.
    enum Where { kUnknown, kFailed, kIdle };
    // Zeroed; only its status field is used, at the end.
    ZEL_RoomStats stats{};
    const struct {
        const char* what;
        Where where;
        Operation call;
        ZEL_Error expected;
    } rows[] = {
        // Checked before the room is looked up.
        {"bad volume", kUnknown, [](ZEL_client& c, uint16_t r) { return c.SetRoomVolume(r, 11.0f); },
         ZEL_INVALID_PARAMETER},
        {"bad gain", kUnknown, [](ZEL_client& c, uint16_t r) { return c.PlayerEmphasis(r, 5, -1.0f); },
         ZEL_INVALID_PARAMETER},
        {"null stats", kUnknown, [](ZEL_client& c, uint16_t r) { return c.GetRoomStats(r, nullptr); },
         ZEL_NULL_PARAMETER},
        {"null count", kUnknown,
         [](ZEL_client& c, uint16_t r) { return c.GetTalkingFlags(r, nullptr, nullptr, nullptr); },
         ZEL_NULL_PARAMETER},
        {"bad volume uninitialised", kIdle, [](ZEL_client& c, uint16_t r) { return c.SetRoomVolume(r, 11.0f); },
         ZEL_NOT_INITIALISED},
        // Checked once the room is found, before its FAILED check.
        {"bad codec unknown", kUnknown, [](ZEL_client& c, uint16_t r) { return c.SetRoomCodec(r, 19); },
         ZEL_INVALID_ROOM_ID},
        {"bad codec failed", kFailed, [](ZEL_client& c, uint16_t r) { return c.SetRoomCodec(r, 19); },
         ZEL_CODEC_INVALID},
        {"bad font failed", kFailed, [](ZEL_client& c, uint16_t r) { return c.SetRoomVoiceFont(r, 4, 1, 1); },
         ZEL_INVALID_PARAMETER},
        {"bad rotation unknown", kUnknown,
         [](ZEL_client& c, uint16_t r) { return c.SetRoomPosition(r, 0, 0, 0, 360, 0, 0); }, ZEL_INVALID_ROOM_ID},
        {"bad rotation failed", kFailed,
         [](ZEL_client& c, uint16_t r) { return c.SetRoomPosition(r, 0, 0, 0, 360, 0, 0); },
         ZEL_ROTATION_OUT_OF_BOUNDS},
        {"muting oneself failed", kFailed, [](ZEL_client& c, uint16_t r) { return c.MutePlayer(r, kSelf); },
         ZEL_INVALID_PARAMETER},
        // Emphasis looks at FAILED before it looks at the player.
        {"emphasising oneself failed", kFailed,
         [](ZEL_client& c, uint16_t r) { return c.PlayerEmphasis(r, kSelf, 2.0f); }, ZEL_ROOM_FAILED},
        {"bad gain failed", kFailed, [](ZEL_client& c, uint16_t r) { return c.PlayerEmphasis(r, 5, kNaN); },
         ZEL_INVALID_PARAMETER},
    };
    // The room stays FAILED for every row, so a row that expects an argument error proves that
    // check comes before the FAILED one.
    ZEL_client idle(engines);
    SetState(ROOM_STATE_FAILED);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        switch (row.where) {
        // An unknown room still giving an argument error means that check runs before the lookup.
        case kUnknown: EXPECT_EQ(row.call(*client, static_cast<uint16_t>(id + 1)), row.expected); break;
        case kFailed: EXPECT_EQ(row.call(*client, id), row.expected); break;
        case kIdle: EXPECT_EQ(row.call(idle, id), row.expected); break;
        }
    }
    // The statistics record's status is cleared before the room is looked up.
    stats.status = 7;
    // The lookup fails, yet status set to 7 comes back as 0, so GetRoomStats writes status before
    // it searches for the room.
    EXPECT_EQ(client->GetRoomStats(static_cast<uint16_t>(id + 1), &stats), ZEL_INVALID_ROOM_ID);
    EXPECT_EQ(stats.status, 0);
}

// Accepted ranges are yaw 0 to 359, pitch -90 to 90 and roll -180 to 180. The rows hit each bound
// plus one, and the type extremes 65535, -32768 and 32767, which must not wrap into range.
TEST_F(RoomOps, PositionBoundsAndWhatIsStored) {
    const struct {
        uint16_t yaw;
        int16_t pitch;
        int16_t roll;
        ZEL_Error expected;
    } rows[] = {
        {360, 0, 0, ZEL_ROTATION_OUT_OF_BOUNDS},  {0, 91, 0, ZEL_ROTATION_OUT_OF_BOUNDS},
        {0, -91, 0, ZEL_ROTATION_OUT_OF_BOUNDS},  {0, 0, 181, ZEL_ROTATION_OUT_OF_BOUNDS},
        {0, 0, -181, ZEL_ROTATION_OUT_OF_BOUNDS}, {65535, 0, 0, ZEL_ROTATION_OUT_OF_BOUNDS},
        {0, -32768, 0, ZEL_ROTATION_OUT_OF_BOUNDS}, {0, 0, 32767, ZEL_ROTATION_OUT_OF_BOUNDS},
    };
    // All rows are refused, so each failure message names the angles of the row that passed.
    for (const auto& row : rows) {
        EXPECT_EQ(client->SetRoomPosition(id, 9, 9, 9, row.yaw, row.pitch, row.roll), row.expected)
            << row.yaw << " " << row.pitch << " " << row.roll;
    }
    // Refused positions change nothing.
    EXPECT_FALSE(room->pos_valid);
    EXPECT_EQ(room->x, 0);
    EXPECT_TRUE(engine->Detailed("SetRotation_npr").empty());
    EXPECT_EQ(log.Count("CRITICAL [ZEL_SetRoomPosition]"), 0u);

    // The extremes pass; the first position of the room is logged, an unchanged one is not stored again.
    EXPECT_EQ(client->SetRoomPosition(id, -1, 2, -3, 359, -90, 180), ZEL_NO_ERROR);
    EXPECT_EQ(log.Count("CRITICAL [ZEL_SetRoomPosition]: Room " + std::to_string(id) +
                        ", x -1, y 2, z -3, yaw 359, pitch -90, roll 180"),
              1u);
    EXPECT_TRUE(room->pos_valid);
    EXPECT_TRUE(room->pos_dirty);
    // The engine receives the rotation in the order yaw, pitch, roll.
    EXPECT_EQ(engine->Detailed("SetRotation_npr"), std::vector<std::string>{"SetRotation_npr(359,-90,180)"});
    // Clears pos_dirty under the lock so the next call shows whether an identical position marks
    // it again; the lambda returns the assigned value.
    UnderRoomLock(id, [](WendRoom& r) { return r.pos_dirty = false; });
    EXPECT_EQ(client->SetRoomPosition(id, -1, 2, -3, 359, -90, 180), ZEL_NO_ERROR);
    EXPECT_FALSE(room->pos_dirty);
    // Only the rotation changes here, and that alone marks the position dirty.
    EXPECT_EQ(client->SetRoomPosition(id, -1, 2, -3, 0, 90, -180), ZEL_NO_ERROR);
    EXPECT_TRUE(room->pos_dirty);
    // Still one line: only the room's first position is logged.
    EXPECT_EQ(log.Count("CRITICAL [ZEL_SetRoomPosition]"), 1u);
    EXPECT_EQ(room->pitch, 90);
    EXPECT_EQ(room->roll, -180);

    // The engine's refusal is reported and mapped; the position stays.
    engine->answers["SetRotation_npr"] = ICE_ROTATION_OUT_OF_BOUND;
    // The engine's refusal becomes ZEL_ROTATION_OUT_OF_BOUNDS, but x 5 and yaw 10 are already
    // stored, so the room's fields are written whatever the engine answers.
    EXPECT_EQ(client->SetRoomPosition(id, 5, 5, 5, 10, 10, 10), ZEL_ROTATION_OUT_OF_BOUNDS);
    EXPECT_EQ(room->x, 5);
    EXPECT_EQ(room->yaw, 10);
    // Failures are logged under the label "SetRoomPosition:ice->SetRotation_npr".
    EXPECT_EQ(log.Count("ERROR [SetRoomPosition:ice->SetRotation_npr]: ICE error: "), 1u);
    engine->answers["SetRotation_npr"] = ICE_NOT_STARTED;
    // Any other engine result goes through MapIceError, and the position is stored all the same.
    EXPECT_EQ(client->SetRoomPosition(id, 6, 5, 5, 10, 10, 10), MapIceError(ICE_NOT_STARTED));
    EXPECT_EQ(room->x, 6);
}

TEST_F(RoomOps, MutingOneselfSetsTheTalkTargetWhateverTheEngineSays) {
    // A channel mapping of 3 makes the unmute call recognisable in the engine's record.
    UnderRoomLock(id, [](WendRoom& r) { return r.channel_mapping = 3; });
    engine->answers["OnlyTalkInto"] = ICE_NOT_STARTED;
    // The engine refuses, yet both calls succeed, set the flag and log no error. Muting asks
    // OnlyTalkInto with no channel; unmuting asks it with the room's channel mapping.
    EXPECT_EQ(client->MuteMyself(id), ZEL_NO_ERROR);
    EXPECT_TRUE(room->muted_myself);
    EXPECT_EQ(client->UnMuteMyself(id), ZEL_NO_ERROR);
    EXPECT_FALSE(room->muted_myself);
    EXPECT_EQ(engine->Detailed("OnlyTalkInto"), (std::vector<std::string>{"OnlyTalkInto()", "OnlyTalkInto(3)"}));
    EXPECT_EQ(log.Count("ICE error"), 0u);
}

// The whole mute list goes to the room server after every accepted call, sorted ascending. This
// holds when the list is unchanged, when the player was absent, and when the list becomes empty.
// Calls that name oneself are refused and send nothing, which is why the first list is {9}.
TEST_F(RoomOps, MuteListIsSentWholeAfterEveryChange) {
    LoopbackServer rs;
    AttachServer(rs);
    EXPECT_EQ(client->MutePlayer(id, kSelf), ZEL_INVALID_PARAMETER);
    EXPECT_EQ(client->UnMutePlayer(id, kSelf), ZEL_INVALID_PARAMETER);
    EXPECT_EQ(client->MutePlayer(id, 9), ZEL_NO_ERROR);
    EXPECT_EQ(client->MutePlayer(id, 5), ZEL_NO_ERROR);
    EXPECT_EQ(client->MutePlayer(id, 5), ZEL_NO_ERROR);    // unchanged, sent again
    EXPECT_EQ(client->UnMutePlayer(id, 4), ZEL_NO_ERROR);  // absent, sent again
    EXPECT_EQ(client->UnMutePlayer(id, 9), ZEL_NO_ERROR);
    EXPECT_EQ(client->UnMutePlayer(id, 5), ZEL_NO_ERROR);  // the empty list goes too
    std::vector<std::vector<uint64_t>> lists;
    for (const auto& message : Drain(rs)) {
        // Only mute packets may arrive, so a stray message type fails the test at once.
        ASSERT_EQ(message.Type(), Packet::RoomMute::kType);
        Packet::RoomMute mute(message.bytes);
        // Each packet names the local player as the muter.
        EXPECT_EQ(mute.muter, kSelf);
        lists.push_back(mute.muted_players);
    }
    EXPECT_EQ(lists, (std::vector<std::vector<uint64_t>>{{9}, {5, 9}, {5, 9}, {5, 9}, {5}, {}}));
}

// Gains must be finite and within 0 to 255. A gain of 1.0 removes the player's entry. A packet
// with the whole map is sent only when the map changes, so repeating a value or removing an absent
// entry sends nothing.
TEST_F(RoomOps, EmphasisVectors) {
    LoopbackServer rs;
    AttachServer(rs);
    using Gains = std::map<uint64_t, float>;
    const struct {
        uint64_t player;
        float gain;
        ZEL_Error expected;
        bool sent;
        Gains after;
    } rows[] = {
        {5, 1.0f, ZEL_NO_ERROR, false, {}},  // no emphasis to take away
        {5, 2.0f, ZEL_NO_ERROR, true, {{5, 2.0f}}},
        {5, 2.0f, ZEL_NO_ERROR, false, {{5, 2.0f}}},
        {5, 0.0f, ZEL_NO_ERROR, true, {{5, 0.0f}}},
        {6, 255.0f, ZEL_NO_ERROR, true, {{5, 0.0f}, {6, 255.0f}}},
        {6, 255.5f, ZEL_INVALID_PARAMETER, false, {{5, 0.0f}, {6, 255.0f}}},
        {6, -0.1f, ZEL_INVALID_PARAMETER, false, {{5, 0.0f}, {6, 255.0f}}},
        {6, kNaN, ZEL_INVALID_PARAMETER, false, {{5, 0.0f}, {6, 255.0f}}},
        {6, kInf, ZEL_INVALID_PARAMETER, false, {{5, 0.0f}, {6, 255.0f}}},
        {6, -kInf, ZEL_INVALID_PARAMETER, false, {{5, 0.0f}, {6, 255.0f}}},
        {kSelf, 2.0f, ZEL_INVALID_PARAMETER, false, {{5, 0.0f}, {6, 255.0f}}},
        {5, 1.0f, ZEL_NO_ERROR, true, {{6, 255.0f}}},
    };
    // Built from the rows marked sent, in order, as the map each such packet must carry.
    std::vector<Gains> expectedSent;
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.player << " " << row.gain);
        EXPECT_EQ(client->PlayerEmphasis(id, row.player, row.gain), row.expected);
        // Reads the map under the room lock, after every row, so a refused call is seen to leave
        // it untouched.
        EXPECT_EQ(UnderRoomLock(id, [](WendRoom& r) { return r.emphasised_players; }), row.after);
        if (row.sent) expectedSent.push_back(row.after);
    }
    std::vector<Gains> sent;
    for (const auto& message : Drain(rs)) {
        ASSERT_EQ(message.Type(), Packet::RoomEmphasise::kType);
        Packet::RoomEmphasise emphasis(message.bytes);
        EXPECT_EQ(emphasis.emphasiser, kSelf);
        Gains gains;
        // The packet's entries are folded back into a map, so the comparison ignores their order.
        for (const auto& entry : emphasis.emphasised_players) gains[entry.game_player_id] = entry.gain;
        sent.push_back(gains);
    }
    EXPECT_EQ(sent, expectedSent);
}

TEST_F(RoomOps, RoomMuteAndVolumeGoToBothOutputPaths) {
    // Both engine calls are made to fail, yet the room operations below still succeed and log no
    // ICE error.
    engine->answers["Mute"] = ICE_NOT_STARTED;
    engine->answers["SetVolume"] = ICE_INVALID_PATH;
    EXPECT_EQ(client->MuteRoom(id), ZEL_NO_ERROR);
    EXPECT_EQ(client->UnMuteRoom(id), ZEL_NO_ERROR);
    EXPECT_EQ(engine->Detailed("Mute"), (std::vector<std::string>{"Mute(true)", "Mute(false)"}));
    const struct {
        float volume;
        ZEL_Error expected;
    } rows[] = {{10.0f, ZEL_NO_ERROR}, {0.0f, ZEL_NO_ERROR},          {10.01f, ZEL_INVALID_PARAMETER},
                {-0.1f, ZEL_INVALID_PARAMETER}, {kNaN, ZEL_INVALID_PARAMETER}, {kInf, ZEL_INVALID_PARAMETER}};
    for (const auto& row : rows) EXPECT_EQ(client->SetRoomVolume(id, row.volume), row.expected) << row.volume;
    // Only the two accepted volumes reach the engine, each with the same first argument 6.
    EXPECT_EQ(engine->Detailed("SetVolume"),
              (std::vector<std::string>{"SetVolume(6,10.000000)", "SetVolume(6,0.000000)"}));
    EXPECT_EQ(log.Count("ICE error"), 0u);
}

TEST_F(RoomOps, CodecVectors) {
    const struct {
        int32_t codec;
        ZEL_Error expected;
    } rows[] = {{19, ZEL_CODEC_INVALID}, {22, ZEL_CODEC_INVALID}, {0, ZEL_CODEC_INVALID},
                {20, ZEL_NO_ERROR},      {21, ZEL_NO_ERROR}};
    for (const auto& row : rows) EXPECT_EQ(client->SetRoomCodec(id, row.codec), row.expected) << row.codec;
    EXPECT_EQ(engine->Detailed("SetCodec"), (std::vector<std::string>{"SetCodec(20)", "SetCodec(21)"}));

    // A token that fixes its codec allows only that one.
    TokenSpec fixed;
    // A second token that differs from the default in its instance id and carries a fixed codec
    // 20.
    fixed.guid.instance_id = 2;
    fixed.codec = 20;
    uint16_t other = 0;
    ASSERT_EQ(Join(fixed, &other), ZEL_NO_ERROR);
    // With the codec fixed by the token, any other codec gives ZEL_TOKEN_FIXES_CODEC, while the
    // fixed one is still accepted.
    EXPECT_EQ(client->SetRoomCodec(other, 21), ZEL_TOKEN_FIXES_CODEC);
    EXPECT_EQ(client->SetRoomCodec(other, 20), ZEL_NO_ERROR);

    // The engine's refusal is reported and mapped.
    engine->answers["SetCodec"] = ICE_INVALID_DEVICE;
    // ICE_INVALID_DEVICE maps to ZEL_DEVICE_INVALID, and the failure is logged under
    // "SetRoomCodec:ice->SetCodec".
    EXPECT_EQ(client->SetRoomCodec(id, 20), ZEL_DEVICE_INVALID);
    EXPECT_EQ(log.Count("ERROR [SetRoomCodec:ice->SetCodec]: ICE error: "), 1u);
}

TEST_F(RoomOps, VoiceFontVectors) {
    const struct {
        int32_t font;
        ZEL_Error expected;
        // Null means the font is refused before any engine call.
        const char* call;  // what the engine is asked, or null
    } rows[] = {
        {0, ZEL_NO_ERROR, "SetVoiceFont(0)"},
        {3, ZEL_NO_ERROR, "SetVoiceFont(3)"},
        {120, ZEL_NO_ERROR, "SetCustomVoiceFont(1.500000,0.750000)"},
        {4, ZEL_INVALID_PARAMETER, nullptr},
        {119, ZEL_INVALID_PARAMETER, nullptr},
        {-1, ZEL_INVALID_PARAMETER, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.font);
        // The engine's record length before the call, so the row can check that exactly one call,
        // or none, was added.
        const size_t before = engine->detailed.size();
        EXPECT_EQ(client->SetRoomVoiceFont(id, row.font, 1.5f, 0.75f), row.expected);
        if (row.call != nullptr) {
            ASSERT_EQ(engine->detailed.size(), before + 1);
            EXPECT_EQ(engine->detailed.back(), row.call);
        } else {
            EXPECT_EQ(engine->detailed.size(), before);
        }
    }
    std::vector<std::string> unknown;
    for (const auto& [level, text] : log.Lines()) {
        const size_t at = text.find("ERROR [SetRoomVoiceFont]: Unknown voice font: ");
        // 46 is the length of the prefix searched for, so the substring is the font number alone.
        if (at != std::string::npos) unknown.push_back(text.substr(at + 46));
    }
    // Each refused font is logged once; -1 appears as 4294967295, printed as an unsigned 32-bit
    // value.
    EXPECT_EQ(unknown, (std::vector<std::string>{"4", "119", "4294967295"}));

    // Presets and the custom font report their failures under one label.
    engine->answers["SetVoiceFont"] = ICE_INVALID_PARAMETER;
    // The preset and the custom path fail with different engine results, but both are mapped by
    // MapIceError.
    engine->answers["SetCustomVoiceFont"] = ICE_NOT_STARTED;
    EXPECT_EQ(client->SetRoomVoiceFont(id, 1, 0, 0), MapIceError(ICE_INVALID_PARAMETER));
    EXPECT_EQ(client->SetRoomVoiceFont(id, 120, 3.0f, 3.0f), MapIceError(ICE_NOT_STARTED));
    // Both failures are logged under the custom-font label, hence the count of 2.
    EXPECT_EQ(log.Count("ERROR [SetRoomVoiceFont:ice->SetCustomVoiceFont]: ICE error: "), 2u);
}

TEST_F(RoomOps, StatisticsComeFromTheEngineAndTheRoomsState) {
    // Engine statistics that GetRoomStats copies: own_level becomes talking_volume, loud becomes
    // mic_volume_down, capture_level becomes input_level and output_level_count becomes
    // channel_count.
    ICEStats& from = engine->stats;
    from.local_port = 4321;
    from.own_level = 9;
    from.loud = 1;
    from.capture_level = 0.5f;
    from.output_level_count = 2;
    from.output_levels[0] = 0.25f;
    from.output_levels[1] = 0.75f;
    // Only the first output_level_count levels are copied, and the rest of the record's array is
    // zeroed.
    from.output_levels[2] = 0.9f;  // beyond the channel count: not copied, zero
    const struct {
        int32_t state;
        ZEL_Error lastError;
        int32_t status;
        ZEL_Error reported;
    } rows[] = {
        {ROOM_STATE_INIT, ZEL_SERVER_ROOM_FULL, 0, ZEL_SERVER_ROOM_FULL},
        {ROOM_STATE_AS_CONNECT, ZEL_SERVER_RETRY, 0, ZEL_SERVER_RETRY},
        {ROOM_STATE_AS_CONNECTED, ZEL_SERVER_RETRY, 1, ZEL_NO_ERROR},
        {ROOM_STATE_FAILED, ZEL_SERVER_ROOM_EXPIRED, 2, ZEL_SERVER_ROOM_EXPIRED},
        {ROOM_STATE_SHUTDOWN, ZEL_SERVER_RETRY, 1, ZEL_NO_ERROR},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        SetState(row.state, row.lastError);
        // A record the game did not zero.
        ZEL_RoomStats stats;
        // A fill pattern in every byte, so each field checked below must have been written by
        // GetRoomStats itself.
        std::memset(&stats, 0x5A, sizeof stats);
        ASSERT_EQ(client->GetRoomStats(id, &stats), ZEL_NO_ERROR);
        EXPECT_EQ(stats.status, row.status);
        EXPECT_EQ(stats.last_error, row.reported);
        // port is the fixture's client port, not the engine's local_port.
        EXPECT_EQ(stats.connection_port, port);
        EXPECT_EQ(stats.local_port, 4321);
        EXPECT_EQ(stats.talking_volume, 9);
        EXPECT_EQ(stats.mic_volume_down, 1);
        EXPECT_EQ(stats.input_level, 0.5f);
        EXPECT_EQ(stats.channel_count, 2);
        EXPECT_EQ(stats.output_levels[0], 0.25f);
        EXPECT_EQ(stats.output_levels[1], 0.75f);
        for (size_t channel = 2; channel < std::size(stats.output_levels); ++channel) {
            EXPECT_EQ(stats.output_levels[channel], 0.0f) << channel;
        }
    }
}

// count carries the array capacity in and the number of talkers out.
TEST_F(RoomOps, TalkingFlagsCountProtocol) {
    uint64_t ids[4] = {};
    uint8_t flags[4] = {};
    uint32_t count = 0;
    // Nobody talks.
    EXPECT_EQ(client->GetTalkingFlags(id, ids, flags, &count), ZEL_NO_ERROR);
    EXPECT_EQ(count, 0u);
    // A null ids array is refused even when nobody talks and nothing would be written.
    EXPECT_EQ(client->GetTalkingFlags(id, nullptr, flags, &count), ZEL_NULL_PARAMETER);

    engine->talkers = {{5, 1}, {6, 0}};
    count = 0;
    // Two talkers against a capacity of 0 give ZEL_ARRAY_TOO_SMALL. The needed count is written
    // back, the arrays stay untouched and the answer is logged as an engine error.
    EXPECT_EQ(client->GetTalkingFlags(id, ids, flags, &count), ZEL_ARRAY_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(log.Count("ERROR [GetTalkingFlags:ice->GetTalkingFlags]: ICE error: "), 2u);
    count = 4;
    // Unlike most operations, talking flags are served for a FAILED room.
    SetState(ROOM_STATE_FAILED);  // failed rooms answer too
    // With capacity 4, the ids and flags are filled in the engine's order and count drops to the 2
    // actually written.
    EXPECT_EQ(client->GetTalkingFlags(id, ids, flags, &count), ZEL_NO_ERROR);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[0], 5u);
    EXPECT_EQ(ids[1], 6u);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    count = 2;
    // A null flags array is refused as well, even when the capacity is enough.
    EXPECT_EQ(client->GetTalkingFlags(id, ids, nullptr, &count), ZEL_NULL_PARAMETER);

    // Anything else the engine answers is mapped.
    engine->answers["GetTalkingFlags"] = ICE_NOT_STARTED;
    // Any engine answer other than success or too-small goes through MapIceError.
    EXPECT_EQ(client->GetTalkingFlags(id, ids, flags, &count), MapIceError(ICE_NOT_STARTED));
}

}  // namespace
}  // namespace clienttest
