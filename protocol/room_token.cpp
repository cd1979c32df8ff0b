/*
 * Decodes, writes, checksums and signs room tokens, keeping each block's issued bytes for output.
 * Decode reads the plain fields and hands the three blocks to BlockSlots. These decode on demand
 * and send the raw bytes while the decoded fields stay unchanged. Body, ChecksummedBytes and
 * Serialise nest, so the signature covers the body and the checksum covers body and signature:
 * Sign must come before ComputeChecksum.
 */
#include "protocol/room_token.h"

#include "foundation/base64.h"
#include "foundation/byte_buffer.h"
#include "foundation/hash_host.h"
#include "foundation/signed_digest.h"
#include "protocol/base64url.h"
#include "protocol/token_key_table.h"

// New raw bytes mark the block undecoded and forget the earlier fields, so Bytes sends these bytes
// until Get decodes them.
template <typename Block>
void RoomToken::BlockSlot<Block>::SetRaw(std::string bytes) {
    raw = std::move(bytes);
    decoded = false;
    asDecoded.reset();
}

// If value.Decode throws, decoded stays false, so raw still goes out and the next Get tries again.
template <typename Block>
Block& RoomToken::BlockSlot<Block>::Get() {
    if (!decoded) {
        value.Decode(raw);
        decoded = true;
        asDecoded = value;
    }
    return value;
}

// Leaves the slot as it is: an undecoded block is decoded into a copy on each call.
template <typename Block>
Block RoomToken::BlockSlot<Block>::View() const {
    if (decoded) return value;
    Block copy;
    try {
        copy.Decode(raw);
    } catch (const BB_Exception&) {
        return Block();
    }
    return copy;
}

// An edited block is re-encoded; a blank token has no asDecoded, so its default blocks are encoded
// from their fields.
template <typename Block>
std::string RoomToken::BlockSlot<Block>::Bytes() const {
    if (!decoded || (asDecoded && value == *asDecoded)) return raw;
    return value.Encode();
}

// The members are defined in this file, so the three block types are instantiated here for other
// files.
template struct RoomToken::BlockSlot<RoomToken::ClientData>;
template struct RoomToken::BlockSlot<RoomToken::ServerData>;
template struct RoomToken::BlockSlot<RoomToken::SlotData>;

RoomToken::RoomToken(uint32_t decode_flags) : decode_flags_(decode_flags) {}

RoomToken::RoomToken(const std::string& text, uint32_t decode_flags, bool base64url) : decode_flags_(decode_flags) {
    Decode(text, base64url);
}

void RoomToken::Decode(const std::string& input, bool base64url) {
    std::string bytes;
    if (base64url) {
        if (!Base64UrlDecode(bytes, input)) throw BB_Exception();
    } else {
        bytes = input;
    }

    BBReader reader(std::move(bytes));
    server_version = reader.readNullTerminatedString();
    client_version = reader.readNullTerminatedString();
    guid.Deserialise(reader.readLengthPrefixedString());
    client_.SetRaw(reader.readLengthPrefixedString());
    server_.SetRaw(reader.readLengthPrefixedString());
    slot_.SetRaw(reader.readLengthPrefixedString());
    key_id = reader.readVarUInt32();
    signature = reader.readLengthPrefixedString();
    checksum = reader.readLengthPrefixedString();

    // Flags 5 (client and slot) decode those two blocks now and leave the server block raw; a
    // block that ends early throws here.
    if (decode_flags_ & kDecodeClient) client_.Get();
    if (decode_flags_ & kDecodeServer) server_.Get();
    if (decode_flags_ & kDecodeSlot) slot_.Get();
}

RoomToken::ClientData& RoomToken::GetClientData() { return client_.Get(); }
RoomToken::ServerData& RoomToken::GetServerData() { return server_.Get(); }
RoomToken::SlotData& RoomToken::GetSlotData() { return slot_.Get(); }

std::string RoomToken::Body() const {
    std::string out;
    writeNullTerminatedString(out, server_version);
    writeNullTerminatedString(out, client_version);
    writeLengthPrefixedString(out, guid.Serialise());
    writeLengthPrefixedString(out, client_.Bytes());
    writeLengthPrefixedString(out, server_.Bytes());
    writeLengthPrefixedString(out, slot_.Bytes());
    writeVarUInt32(out, key_id);
    return out;
}

std::string RoomToken::ChecksummedBytes() const {
    std::string out = Body();
    writeLengthPrefixedString(out, signature);
    return out;
}

std::string RoomToken::Serialise() const {
    std::string out = ChecksummedBytes();
    writeLengthPrefixedString(out, checksum);
    return out;
}

namespace {

std::string Md5(const std::string& bytes) {
    Crypto::HashHostMD5 md5;
    std::string digest;
    md5.Hash(digest, bytes, std::string());
    return digest;
}

std::string DecodedKey(const TokenKeyTable::Entry& entry) {
    std::string blob;
    Crypto::Base64Decode(blob, entry.key);
    return blob;
}

}  // namespace

// A plain string comparison, so a checksum of any other length never matches.
bool RoomToken::VerifyChecksum() const { return checksum == Md5(ChecksummedBytes()); }

void RoomToken::ComputeChecksum() { checksum = Md5(ChecksummedBytes()); }

bool RoomToken::Sign() {
    const TokenKeyTable::Entry* entry = TokenKeyTable::Instance().RandomUsable();
    if (!entry) return false;
    // The body carries the key's id, so the digest is taken over a copy that already has it.
    RoomToken stamped = *this;
    stamped.key_id = static_cast<uint32_t>(entry->key_id);
    std::string newSignature;
    if (!Crypto::SignDigest(DecodedKey(*entry), stamped.Body(), newSignature)) return false;
    // The checksum covers key_id and signature, so ComputeChecksum has to run again after a
    // successful Sign.
    key_id = stamped.key_id;
    signature = std::move(newSignature);
    return true;
}

bool RoomToken::VerifySignature() const {
    const TokenKeyTable::Entry* entry = TokenKeyTable::Instance().FindUsable(static_cast<int32_t>(key_id));
    return entry && Crypto::VerifyDigest(Body(), signature, DecodedKey(*entry));
}
