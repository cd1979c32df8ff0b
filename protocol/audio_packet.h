#pragma once
// One speaker's voice frame for the audio server: Packet::Audio, which the client sends for every frame
// while its player talks, and its twins Packet::TestAudio (the microphone test's frames) and
// Packet::DummyAudio. Never scrambled.
//
//   [05][type][TalkingVolume][n][n talk targets][seq_no, 16 bits]
//   [talking-flag word, var: dictionary_sequence | revert request << 8; types 0x38 and 0x40 only]
//   [payload, with its peak]
//
// The type follows using_talking_flags at every Encode: 0x00 or 0x38 for Audio, 0x04 or 0x40 for
// DummyAudio; TestAudio is always 0x01 and never carries the word. The length value leaves out the payload.

#include "protocol/audio_payload.h"
#include "protocol/audio_server_packet.h"

#include <vector>

namespace Packet {

class Audio : public AudioServerPacket {
public:
    static constexpr uint8_t kType = 0x00;
    static constexpr uint8_t kTypeWithFlags = 0x38;

    Audio() : Audio(kType) {}
    explicit Audio(std::string bytes, bool length_prefixed = false)
        : AudioServerPacket(std::move(bytes), length_prefixed, false) {
        Decode();
    }

    std::string Summary() const override;
    std::string Detail() const override;

    uint8_t TalkingVolume = 0;
    std::vector<uint8_t> talking_set;  // talk targets, in the order given
    uint16_t seq_no = 0;
    bool using_talking_flags = false;  // selects the type; not a wire field of its own
    uint8_t dictionary_sequence = 0;
    bool dictionary_revert_request = false;
    AudioPayload payload;

protected:
    explicit Audio(uint8_t type) : AudioServerPacket(type, false) {}

    void SelectType() override;
    void WriteFields() override;
    void ReadFields() override;
};

class TestAudio : public Audio {
public:
    static constexpr uint8_t kType = 0x01;

    TestAudio() : Audio(kType) {}
    explicit TestAudio(std::string bytes, bool length_prefixed = false) : Audio(std::move(bytes), length_prefixed) {}

    std::string Summary() const override;
    std::string Detail() const override { return {}; }
};

class DummyAudio : public Audio {
public:
    static constexpr uint8_t kType = 0x04;
    static constexpr uint8_t kTypeWithFlags = 0x40;

    DummyAudio() : Audio(kType) {}
    explicit DummyAudio(std::string bytes, bool length_prefixed = false) : Audio(std::move(bytes), length_prefixed) {}

    std::string Summary() const override;
    std::string Detail() const override { return {}; }
    std::string ToString() const override { return Summary(); }
};

}  // namespace Packet
