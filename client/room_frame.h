#pragma once
// The per-room frame that the room, device and audio-test operations of ZEL_client run in.

#include "client/api_locks.h"
#include "client/result_codes.h"
#include "client/zel_client.h"

// No checks of that kind.
inline constexpr auto kNothingBefore = []() -> ZEL_Error { return ZEL_NO_ERROR; };
inline constexpr auto kNothingOnRoom = [](WendRoom&) -> ZEL_Error { return ZEL_NO_ERROR; };

// The checks that the frame runs before the room lock in the bare form of these operations are run under it
// here: the state and the token are written under the lock, and the answers come in the same order.
template <typename Before, typename OnRoom, typename Work>
ZEL_Error ZEL_client::WithRoom(uint16_t roomId, Before before, OnRoom onRoom, bool failedAnswers19, Work work) {
    SharedApiHold units(*api_semaphore);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    if (const ZEL_Error refused = before(); refused != ZEL_NO_ERROR) return refused;
    WendRoom* room = FindRoom(roomId);
    if (room == nullptr) return ZEL_INVALID_ROOM_ID;
    ScopedLock hold(room->room_lock.get());
    if (const ZEL_Error refused = onRoom(*room); refused != ZEL_NO_ERROR) return refused;
    if (failedAnswers19 && room->room_state == ROOM_STATE_FAILED) return ZEL_ROOM_FAILED;
    return work(*room);
}
