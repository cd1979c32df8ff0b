/*
 * Builds room tokens for the loopback peers from TokenFields and turns them into base64url text.
 * IssueRoomToken records nothing in a directory, so RoomDirectory::Admits refuses its tokens
 * unless that directory issued the same GUID and secret.
 */
#include "tools/loopback/room_tokens.h"

#include "protocol/base64url.h"

#include <random>

namespace zelpeers {

RoomToken MakeRoomToken(const TokenFields& fields) {
    RoomToken token(RoomToken::kDecodeClient);
    token.server_version = fields.server_version;
    token.client_version = fields.client_version;
    token.guid = fields.guid;
    RoomToken::ClientData& client = token.GetClientData();
    client.rmanager_fqdn = fields.rm_host;
    client.rmanager_port = fields.rm_port;
    client.codec_id = fields.codec;
    if (fields.signature) {
        token.signature = *fields.signature;
    } else {
        std::random_device random;
        token.signature.resize(16);
        for (char& c : token.signature) c = static_cast<char>(random() & 0xFF);
    }
    // The checksum is computed after every field is set so it matches the token as serialised.
    token.ComputeChecksum();
    return token;
}

std::string RoomTokenText(const RoomToken& token) {
    std::string text;
    Base64UrlEncode(text, token.Serialise());
    return text;
}

std::string IssueRoomToken(const TokenFields& fields) { return RoomTokenText(MakeRoomToken(fields)); }

}  // namespace zelpeers
