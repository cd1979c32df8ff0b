/*
 * Runs the shared encode and decode sequence for audio-server messages and supplies the list,
 * talk-target and flag-word helpers that subclasses use. Encode lets the subclass settle its type,
 * opens the buffer, checks the version, appends the subclass fields and finalises. Decode reads
 * the header, checks the version, reads the subclass fields and then checks that the whole
 * datagram was read.
 */
#include "protocol/audio_server_packet.h"

namespace Packet {

namespace {
constexpr uint32_t kRevertRequestBit = 0x100;
}

const std::string& AudioServerPacket::Encode(bool length_prefixed) {
    // The type is settled first, before any bytes are written.
    SelectType();
    BeginEncode(length_prefixed);
    RequireVersion(kVersion);
    WriteFields();
    return Finalise();
}

void AudioServerPacket::Decode() {
    ReadHeader();
    RequireVersion(kVersion);
    ReadFields();
    CheckFullyRead();
}

std::string AudioServerPacket::ToString() const { return Summary() + "\n" + Detail(); }

uint8_t AudioServerPacket::ListCount(size_t n, const char* tag, const char* list) const {
    // Example: a list of 300 entries gives 255 and a warning, and the callers then write only
    // entries 0 to 254.
    if (n <= kMaxListEntries) return static_cast<uint8_t>(n);
    if (logger_) logger_->Warning(tag, "%s holds %zu entries, sending the first 255\n", list, n);
    return static_cast<uint8_t>(kMaxListEntries);
}

void AudioServerPacket::WriteIdSet(const std::vector<uint8_t>& ids, const char* tag) {
    const uint8_t n = ListCount(ids.size(), tag, "talking_set");
    WriteU8(n);
    WriteBytes(ids.data(), n);
}

void AudioServerPacket::ReadIdSet(std::vector<uint8_t>& ids) {
    ids.clear();
    // The count is read once, then one id per step; a count of 0 leaves ids empty.
    for (uint8_t n = ReadU8(); n > 0; --n) ids.push_back(ReadU8());
}

void AudioServerPacket::WriteTalkingFlagWord(uint8_t dictionary_sequence, bool dictionary_revert_request) {
    // Example: sequence 7 with a revert request gives 0x107.
    WriteVarUInt32((dictionary_revert_request ? kRevertRequestBit : 0) | dictionary_sequence);
}

void AudioServerPacket::ReadTalkingFlagWord(uint8_t& dictionary_sequence, bool& dictionary_revert_request) {
    const uint32_t word = ReadVarUInt32();
    // Bits above bit 8 are ignored.
    dictionary_sequence = static_cast<uint8_t>(word & 0xFF);
    dictionary_revert_request = (word & kRevertRequestBit) != 0;
}

std::string IdSetText(const std::vector<uint8_t>& ids) {
    std::string text;
    for (const uint8_t id : ids) text += std::to_string(id) + " ";
    return text;
}

}  // namespace Packet
