/*
 * Gives the names of codec requirements and room types, and the binary reading, writing and log
 * text of the token's three blocks. Each block's Decode reads its fields in the order its Encode
 * writes them, from a reader over the block's own bytes. RoomToken's block slots compare decoded
 * blocks with operator== to decide whether the original bytes can still be sent.
 */
#include "foundation/byte_buffer.h"
#include "foundation/log_text.h"
#include "protocol/room_token.h"

#include <bit>
#include <sstream>

namespace {

std::string UnknownName(uint32_t value) { return "Unknown (enum = " + std::to_string(value) + ")"; }

}  // namespace

std::string CodecRequirementName(uint32_t codecId) {
    switch (codecId) {
        case 0: return "NO-REQUIREMENT";
        case 20: return "TCS8";
        case 21: return "TCS16";
        // Any other id, for example 22, gives "Unknown (enum = 22)".
        default: return UnknownName(codecId);
    }
}

std::string RoomTypeName(uint32_t roomType) {
    switch (roomType) {
        case RoomToken::SPATIAL: return "SPATIAL";
        case RoomToken::WT: return "WT";
        case RoomToken::DIRECTIONAL_WT: return "DIRECTIONAL_WT";
        default: return UnknownName(roomType);
    }
}

// Comparing bit patterns makes a NaN equal to itself and tells 0.0 from -0.0. A decoded profile
// holding NaN therefore still equals its remembered copy, and its raw bytes keep going out.
bool operator==(const RoomToken::ServerData::Point& a, const RoomToken::ServerData::Point& b) {
    return std::bit_cast<uint32_t>(a.distance) == std::bit_cast<uint32_t>(b.distance) &&
           std::bit_cast<uint32_t>(a.gain) == std::bit_cast<uint32_t>(b.gain);
}

// Every field is assigned, so no reset is needed before reading; bytes after the codec byte are
// not looked at.
void RoomToken::ClientData::Decode(const std::string& raw) {
    BBReader reader(raw);
    rmanager_fqdn = reader.readLengthPrefixedString();
    rmanager_port = reader.readU16();
    codec_id = reader.readU8();
}

std::string RoomToken::ClientData::Encode() const {
    std::string out;
    writeLengthPrefixedString(out, rmanager_fqdn);
    writeU16(out, rmanager_port);
    writeU8(out, codec_id);
    return out;
}

std::string RoomToken::ClientData::Print(const std::string& prefix) const {
    std::ostringstream out;
    out << prefix << "ClientData:\n";
    out << prefix << "\trmanager_fqdn = " << LogText(rmanager_fqdn).c_str() << "\n";
    out << prefix << "\trmanager_port = " << rmanager_port << "\n";
    out << prefix << "\tcodec_id = " << static_cast<unsigned>(codec_id) << "\n";
    return out.str();
}

void RoomToken::ServerData::Decode(const std::string& raw) {
    // Both containers are filled by appending, so they are emptied first; otherwise a second
    // decode would add to the old entries.
    effects.clear();
    hearing_profile.clear();
    BBReader reader(raw);
    is_slot_room = reader.readBool();
    codec_id = reader.readU8();
    max_people = reader.readVarUInt32();
    // The byte widens to uint32; Encode keeps only the low byte, so a room_type of 258 goes out as
    // 2.
    room_type = reader.readU8();
    // Counts come off the wire: entries are added one by one as their bytes arrive, never reserved ahead.
    for (uint32_t n = reader.readVarUInt32(); n > 0; --n) effects.insert(reader.readLengthPrefixedString());
    expiry_timestamp = reader.readVarUInt32();
    hearing_range = reader.readVarUInt32();
    for (uint32_t m = reader.readVarUInt32(); m > 0; --m) {
        Point point;
        point.distance = reader.readFloat();
        point.gain = reader.readFloat();
        hearing_profile.push_back(point);
    }
}

std::string RoomToken::ServerData::Encode() const {
    std::string out;
    writeBool(out, is_slot_room);
    writeU8(out, codec_id);
    writeVarUInt32(out, max_people);
    writeU8(out, static_cast<uint8_t>(room_type));
    writeVarUInt32(out, static_cast<uint32_t>(effects.size()));
    // Effects go out in the set's bytewise order with the set's size as count, so a re-encoded
    // block may differ from the issued one in order and repeats.
    for (const std::string& effect : effects) writeLengthPrefixedString(out, effect);
    writeVarUInt32(out, expiry_timestamp);
    writeVarUInt32(out, hearing_range);
    writeVarUInt32(out, static_cast<uint32_t>(hearing_profile.size()));
    for (const Point& point : hearing_profile) {
        writeFloat(out, point.distance);
        writeFloat(out, point.gain);
    }
    return out;
}

std::string RoomToken::ServerData::Print(const std::string& prefix) const {
    std::ostringstream out;
    out << prefix << "ServerData:\n";
    out << prefix << "\tis_slot_room = " << (is_slot_room ? "yes" : "no") << "\n";
    out << prefix << "\tmax_people = " << max_people << "\n";
    out << prefix << "\tcodec_id = " << static_cast<unsigned>(codec_id) << "\n";
    out << prefix << "\troom_type = " << RoomTypeName(room_type) << "\n";
    out << prefix << "\teffects = {";
    const char* separator = "";
    for (const std::string& effect : effects) {
        out << separator << LogText(effect).c_str();
        separator = ",";
    }
    out << "}\n";
    out << prefix << "\texpiry_timestamp = " << expiry_timestamp << "\n";
    out << prefix << "\thearing_range = " << hearing_range << "\n";
    out << prefix << "\thearing_profile = {";
    separator = "";
    for (const Point& point : hearing_profile) {
        // Each point prints as distance,gain, with points split by semicolons: a profile of (1,
        // 0.5) and (10, 0) prints as {1,0.5;10,0}.
        out << separator << point.distance << "," << point.gain;
        separator = ";";
    }
    out << "}\n";
    return out.str();
}

void RoomToken::SlotData::Decode(const std::string& raw) {
    // An empty block means no reservation and yields all zeros; the same empty bytes come from
    // Encode whenever count is 0.
    if (raw.empty()) {
        *this = SlotData();
        return;
    }
    BBReader reader(raw);
    count = reader.readVarUInt32();
    id = reader.readVarUInt64();
    expiry_timestamp = reader.readVarUInt32();
}

std::string RoomToken::SlotData::Encode() const {
    std::string out;
    // Id and expiry are dropped with a zero count: count 0, id 9 encodes to nothing and decodes
    // back to id 0.
    if (count == 0) return out;
    writeVarUInt32(out, count);
    writeVarUInt64(out, id);
    writeVarUInt32(out, expiry_timestamp);
    return out;
}

std::string RoomToken::SlotData::Print(const std::string& prefix) const {
    std::ostringstream out;
    out << prefix << "SlotData:\n";
    out << prefix << "\tcount = " << count << "\n";
    out << prefix << "\tid = " << id << "\n";
    out << prefix << "\texpiry_timestamp = " << expiry_timestamp << "\n";
    return out.str();
}
