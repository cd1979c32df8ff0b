/* A game's first program against the installed library: built with cc from the installed header and the
 * pkg-config file alone. Arguments: a free UDP port and a room token. Prints what failed and exits 1, or
 * prints "ok". */
#include <zel.h>

#include <stdio.h>
#include <string.h>

/* Counts failed checks; main prints "ok" and returns 0 only while this stays zero, and returns 1
   otherwise. */
static int failures = 0;

/* On a mismatch it prints the label, both numbers and the library's text for the code received,
   then counts a failure instead of stopping, so one run reports every mismatch. */
static void expect_code(const char* what, ZEL_Error got, ZEL_Error wanted) {
    if (got != wanted) {
        printf("%s: %d, expected %d (%s)\n", what, (int)got, (int)wanted, ZEL_ErrorToString(got));
        ++failures;
    }
}

int main(int argc, char** argv) {
    ZEL_Config config;
    ZEL_DeviceGUID first, second;
    uint16_t room_id = 0;
    unsigned port = 0;
    ZEL_RoomStats stats;
    ZEL_EventHandle event = -1;
    uint32_t count = 0;
    /* A missing argument, or a port that does not read as an unsigned number, returns 2 rather
       than the 1 that signals failed checks. */
    if (argc != 3 || sscanf(argv[1], "%u", &port) != 1) {
        printf("usage: %s <udp port> <room token>\n", argv[0]);
        return 2;
    }
    if (strcmp(ZEL_GetVersion(), "1.3.0") != 0) {
        printf("version %s\n", ZEL_GetVersion());
        ++failures;
    }
    if (strcmp(ZEL_ErrorToString(3), "Invalid room id") != 0) {
        printf("text of 3: %s\n", ZEL_ErrorToString(3));
        ++failures;
    }

    /* Fake devices work before initialisation; a duplicate answers with the existing identifier. */
    memset(&first, 0, sizeof first);
    /* Filling second with 0xAB means the comparison below can pass only if the duplicate call
       wrote the existing identifier into it. */
    memset(&second, 0xAB, sizeof second);
    expect_code("fake input", ZEL_CreateFakeNULLInputDevice(&first, "C program mic"), 0);
    expect_code("the same fake input", ZEL_CreateFakeNULLInputDevice(&second, "C program mic"), 23);
    /* Both identifiers must be equal, and the first must begin with the four bytes "INUL". */
    if (memcmp(first.bytes, second.bytes, sizeof first.bytes) != 0 || memcmp(first.bytes, "INUL", 4) != 0) {
        printf("fake input identifiers differ\n");
        ++failures;
    }
    expect_code("fake input without a name", ZEL_CreateFakeNULLInputDevice(&first, NULL), 4);

    /* Each call that needs a running instance answers 20 here; shutdown answers 22, the same code
       the second initialisation gets below. */
    expect_code("leave before initialisation", ZEL_LeaveRoom(1), 20);
    expect_code("mute a room before initialisation", ZEL_MuteRoom(1), 20);
    expect_code("statistics before initialisation", ZEL_GetRoomStats(1, &stats), 20);
    expect_code("input devices before initialisation", ZEL_GetAvailableInputDevices(NULL, &count), 20);
    expect_code("event handle before initialisation", ZEL_GetEventHandle(&event), 20);
    /* A null argument is refused with 4 even before initialisation, as are a null name and a null
       token. */
    expect_code("delete no dump", ZEL_DeleteStateDump(NULL), 4);
    expect_code("shutdown before initialisation", ZEL_Shutdown(), 22);

    memset(&config, 0, sizeof config);
    config.port = (uint16_t)port;
    config.game_name_short = "CGame";
    config.game_name_full = "A game written in C";
    expect_code("initialise", ZEL_Initialise(&config, "1.3.0"), 0);
    expect_code("initialise again", ZEL_Initialise(&config, "1.3.0"), 22);
    expect_code("join without a token", ZEL_JoinRoom(NULL, 7, "Player", 0, &room_id), 4);
    expect_code("join with a bad token", ZEL_JoinRoom("not-a-token", 7, "Player", 0, &room_id), 2);
    expect_code("leave an unknown room", ZEL_LeaveRoom(4242), 3);
    /* Setting 0xFFFF first means a join that did not write an identifier leaves a recognisable
       value behind. */
    room_id = 0xFFFF;
    expect_code("join", ZEL_JoinRoom(argv[2], 7, "Player", 0, &room_id), 0);
    /* Joining with the same token again returns 22 and leaves the room joined, since the calls on
       room_id that follow still succeed. */
    expect_code("join the same room again", ZEL_JoinRoom(argv[2], 7, "Player", 0, &room_id), 22);
    expect_code("mute the room", ZEL_MuteRoom(room_id), 0);
    expect_code("statistics", ZEL_GetRoomStats(room_id, &stats), 0);
    expect_code("event handle", ZEL_GetEventHandle(&event), 0);
    expect_code("callbacks", ZEL_DoCallbacks(), 0);
    expect_code("leave", ZEL_LeaveRoom(room_id), 0);
    /* After leaving, the same identifier is unknown and answers 3, like 4242 before the join. */
    expect_code("leave again", ZEL_LeaveRoom(room_id), 3);
    expect_code("shutdown", ZEL_Shutdown(), 0);
    /* After shutdown, calls answer 20 again, as they did before initialisation. */
    expect_code("leave after shutdown", ZEL_LeaveRoom(4242), 20);

    /* The fake device outlives the shutdown and is destroyed only here; a second destroy of the
       same identifier answers 14. */
    expect_code("destroy the fake input", ZEL_DestroyFakeDevice(first), 0);
    expect_code("destroy it again", ZEL_DestroyFakeDevice(first), 14);

    if (failures == 0) printf("ok\n");
    return failures == 0 ? 0 : 1;
}
