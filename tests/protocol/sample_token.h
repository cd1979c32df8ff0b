#pragma once
// A checksummed token with every block filled, in the canonical form its encoders write.

#include "protocol/room_token.h"

namespace wiretest {

inline RoomToken SampleToken() {
    RoomToken token(0);
    token.server_version = "2.0";
    token.client_version = "1.3";
    token.guid = RoomGuid(1, 2, 3, 4, 5, 6, 7);
    token.GetClientData().rmanager_fqdn = "rm.example";
    token.GetClientData().rmanager_port = 5000;
    token.GetServerData().effects = {"echo", "reverb"};
    token.GetServerData().hearing_profile = {{2.0f, 0.25f}};
    token.GetSlotData().count = 3;
    token.key_id = 300;
    token.signature = std::string(48, 'S');
    token.ComputeChecksum();
    return token;
}

}  // namespace wiretest
