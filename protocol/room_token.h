#pragma once
// The room token: the ticket with which a game enters a voice room. The game's back end issues it as
// base64url text; the client decodes it, checks its MD5 checksum, reads the room manager and codec from its
// client block, and forwards it in binary form to the room manager and room server.
//
// Binary layout: server_version and client_version (NUL-terminated), the GUID, the client, server and slot
// blocks (each a length-prefixed string), key_id (variable-length) - this is the body -, the signature
// (length-prefixed; body and signature are the checksummed bytes), and the checksum (length-prefixed).
//
// The blocks stay raw until asked for. A token forwarded to the servers carries the bytes it was issued
// with: a decoded block is written from its original bytes for as long as its fields are unchanged, so a
// block from a newer back end is never cut down to what this client understands.
//
// The signature is the room's admission secret: Print and ToXml show only its length and first four bytes.
//
// Decoding errors are the byte serialiser's (BB_Exception and its subclasses), not Packet::Exception.

#include "protocol/room_guid.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The name of a codec requirement: "NO-REQUIREMENT", "TCS8", "TCS16" or "Unknown (enum = n)".
std::string CodecRequirementName(uint32_t codecId);
// The name of a room type: "SPATIAL", "WT", "DIRECTIONAL_WT" or "Unknown (enum = n)".
std::string RoomTypeName(uint32_t roomType);

class RoomToken {
public:
    enum DecodeFlags : uint32_t { kDecodeClient = 1, kDecodeServer = 2, kDecodeSlot = 4 };
    enum RoomType : uint32_t { SPATIAL = 0, WT = 1, DIRECTIONAL_WT = 2 };

    // Where the client finds the room manager and which codec it must use.
    struct ClientData {
        std::string rmanager_fqdn;
        uint16_t rmanager_port = 0;
        uint8_t codec_id = 0;  // 0 none, 20 TCS8, 21 TCS16

        // Bytes after the last field are ignored; throws BB_EndOfData when they end early.
        void Decode(const std::string& raw);
        std::string Encode() const;
        std::string Print(const std::string& prefix) const;
        friend bool operator==(const ClientData&, const ClientData&) = default;
    };

    // How the servers set the room up.
    struct ServerData {
        struct Point {
            float distance = 0;
            float gain = 0;
            // Bit for bit, so that a point is equal to itself whatever it holds.
            friend bool operator==(const Point& a, const Point& b);
        };

        bool is_slot_room = false;
        uint32_t max_people = 0;
        uint32_t room_type = SPATIAL;  // travels as one byte; other values are kept
        std::set<std::string> effects;  // sorted bytewise, no repeats
        uint32_t expiry_timestamp = 0;  // seconds since 1970-01-01 UTC
        uint32_t hearing_range = 0;
        std::vector<Point> hearing_profile;  // in the order received
        uint8_t codec_id = 0;

        void Decode(const std::string& raw);
        std::string Encode() const;
        std::string Print(const std::string& prefix) const;
        friend bool operator==(const ServerData&, const ServerData&) = default;
    };

    // A seat reservation; empty when count is 0.
    struct SlotData {
        uint32_t count = 0;
        uint64_t id = 0;
        uint32_t expiry_timestamp = 0;

        void Decode(const std::string& raw);
        std::string Encode() const;
        std::string Print(const std::string& prefix) const;
        friend bool operator==(const SlotData&, const SlotData&) = default;
    };

    // A blank token: empty versions, a fresh GUID, default blocks (marked decoded).
    explicit RoomToken(uint32_t decode_flags);
    // A blank token, then Decode(text, base64url).
    RoomToken(const std::string& text, uint32_t decode_flags, bool base64url);

    // Replaces the content from base64url text or from the binary layout, then decodes the blocks that
    // decode_flags names. Throws BB_Exception for text that is not base64url and BB_EndOfData for bytes that
    // end early; the token is then only partly updated and must not be used. Bytes after the checksum are
    // ignored.
    void Decode(const std::string& input, bool base64url);

    // The decoded blocks, decoded from their raw bytes on first use (which may throw BB_EndOfData).
    ClientData& GetClientData();
    ServerData& GetServerData();
    SlotData& GetSlotData();

    // The whole token in the binary layout.
    std::string Serialise() const;
    // Body and signature: the bytes the checksum covers.
    std::string ChecksummedBytes() const;
    // Fields up to key_id: the bytes the signature covers.
    std::string Body() const;

    // True when checksum is exactly the MD5 digest of the checksummed bytes.
    bool VerifyChecksum() const;
    void ComputeChecksum();

    // Signs the body with a random usable key of the process's key table. False, leaving the token
    // unchanged, when the table is not usable or the key does not sign.
    bool Sign();
    // Checks the signature with the usable key whose id is key_id; false when there is none.
    bool VerifySignature() const;

    // The multi-line text of logs and of the room request and join messages, each line starting with prefix.
    std::string Print(const std::string& prefix) const;
    // An XML document of the token; internal adds what only the back end should see.
    std::string ToXml(bool internal, bool include_defaults) const;

    uint32_t DecodeFlags() const { return decode_flags_; }

    std::string server_version;
    std::string client_version;
    RoomGuid guid;
    uint32_t key_id = 0;
    std::string signature;
    std::string checksum;  // MD5 digest, 16 bytes when valid

private:
    template <typename Block>
    struct BlockSlot {
        bool decoded = true;
        Block value;
        std::string raw;  // the block as it stood in the token
        // The fields as decoded from raw; while value still equals them, raw is what goes out.
        std::optional<Block> asDecoded;

        void SetRaw(std::string bytes);
        Block& Get();
        // The decoded block, or a copy decoded from raw, or the default when raw does not decode.
        Block View() const;
        std::string Bytes() const;
    };

    uint32_t decode_flags_;
    BlockSlot<ClientData> client_;
    BlockSlot<ServerData> server_;
    BlockSlot<SlotData> slot_;
};
