#pragma once
// What positional and mono audio share: the voices a listener should hear in one frame, one stream per
// output channel, and optionally the talker section (who talks, how loud, and the talker-dictionary entries
// that changed). Never scrambled.
//
//   [05][type][seq_no, 16 bits][listener direction code, positional only][s]
//   [s stream headers, each followed by its direction code when positional]
//   [the payloads of each stream in order, without peaks]
//   [dictseq][t][t talkers]                 talker types
//   [d][d dictionary changes]               dictionary-change type
//
// Encode picks the type: with dictionary changes, the dictionary-change type; else with talkers or
// empty_talking_flags, the talker type; else the plain type. The length value leaves out the payloads and
// the talker section.

#include "protocol/audio_server_packet.h"
#include "protocol/audio_stream.h"
#include "protocol/talker.h"

#include <string>
#include <vector>

namespace Packet {

template <typename StreamT>
class StreamAudioPacket : public AudioServerPacket {
public:
    std::string Summary() const override;
    std::string Detail() const override;

    // Whether the packet's type carries the talker section, and the dictionary changes.
    bool HasTalkerSection() const { return type_ == kind_.talkers || type_ == kind_.changes; }
    bool HasDictChanges() const { return type_ == kind_.changes; }

    uint16_t seq_no = 0;
    std::vector<StreamT> streams;
    uint8_t dictseq = 0;  // the talker-dictionary version the talker section refers to
    std::vector<Talker> talkers;
    std::vector<TalkerDictChange> dict_changes;
    bool empty_talking_flags = false;  // a talker section with both lists empty: nobody talks

protected:
    struct Kind {
        uint8_t plain;
        uint8_t talkers;
        uint8_t changes;
        const char* name;  // "AUDIOPOS", "AUDIOMONO"
        const char* tag;   // where list warnings are logged
    };

    explicit StreamAudioPacket(const Kind& kind) : AudioServerPacket(kind.plain, false), kind_(kind) {}
    StreamAudioPacket(const Kind& kind, std::string bytes, bool length_prefixed)
        : AudioServerPacket(std::move(bytes), length_prefixed, false), kind_(kind) {}

    void SelectType() override;
    void WriteFields() override;
    void ReadFields() override;

    // The listener's direction, positional audio only.
    virtual void WriteListenerDirection() {}
    virtual void ReadListenerDirection() {}
    virtual std::string ListenerText() const { return {}; }
    virtual std::string StreamLine(const StreamT& stream) const = 0;

private:
    Kind kind_;
};

}  // namespace Packet
