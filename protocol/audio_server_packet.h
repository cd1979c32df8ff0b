#pragma once
// The base of the messages exchanged with audio servers: protocol version 5, one per UDP datagram. The
// framing (scrambled or not) is the class's; a constructor from received bytes decodes at once, so a
// datagram that does not decode yields no object.
//
// Lists on the wire have one-byte counts. An encoder sends at most the first 255 entries of a longer list
// and writes a WARNING to the logger given with SetLogger (the engine gives its own).

#include "foundation/logger.h"
#include "protocol/packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Packet {

class AudioServerPacket : public Packet {
public:
    static constexpr uint8_t kVersion = 5;
    static constexpr size_t kMaxListEntries = 255;

    const std::string& Encode(bool length_prefixed) override;
    void Decode() override;
    std::string Detail() const override { return {}; }
    // Summary, a line break, Detail.
    std::string ToString() const override;

    void SetLogger(Logger* logger) { logger_ = logger; }

protected:
    AudioServerPacket(uint8_t type, bool scramble) : Packet(type, kVersion, scramble) {}
    AudioServerPacket(std::string bytes, bool length_prefixed, bool scramble)
        : Packet(std::move(bytes), length_prefixed, scramble) {}

    // Settles the type byte from the fields before an encoding.
    virtual void SelectType() {}
    virtual void WriteFields() = 0;
    virtual void ReadFields() = 0;

    // The count to send for a list of n entries: n, or 255 with a warning naming the list.
    uint8_t ListCount(size_t n, const char* tag, const char* list) const;
    // A talk-target set: its count and one byte per id.
    void WriteIdSet(const std::vector<uint8_t>& ids, const char* tag);
    void ReadIdSet(std::vector<uint8_t>& ids);
    // The talking-flag word: bits 0-7 the dictionary sequence, bit 8 the revert request.
    void WriteTalkingFlagWord(uint8_t dictionary_sequence, bool dictionary_revert_request);
    void ReadTalkingFlagWord(uint8_t& dictionary_sequence, bool& dictionary_revert_request);

    Logger* logger_ = nullptr;
};

// "%s" of each id followed by one blank, as the talking sets print.
std::string IdSetText(const std::vector<uint8_t>& ids);

}  // namespace Packet
