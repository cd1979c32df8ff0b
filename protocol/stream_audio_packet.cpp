/*
 * Encodes and decodes the body that positional and mono audio server packets share, with StreamT
 * choosing which: for AudioStreamPos, each stream header and the listener carry a direction code.
 * SelectType sets type_, and WriteFields writes the talker and dictionary-change sections only
 * when type_ names them. ReadFields also follows type_ when reading them. Summary and Detail
 * render the packet for logs. The two explicit instantiations at the end are the stream types
 * these definitions are compiled for.
 */
#include "protocol/stream_audio_packet.h"

#include "protocol/direction_code.h"

#include <type_traits>

namespace Packet {

template <typename StreamT>
void StreamAudioPacket<StreamT>::SelectType() {
    // Dictionary changes are checked first: only the changes type carries them, even when talkers
    // is empty.
    if (!dict_changes.empty()) {
        type_ = kind_.changes;
    } else if (!talkers.empty() || empty_talking_flags) {
        type_ = kind_.talkers;
    } else {
        type_ = kind_.plain;
    }
}

template <typename StreamT>
void StreamAudioPacket<StreamT>::WriteFields() {
    constexpr bool positional = std::is_same_v<StreamT, AudioStreamPos>;
    WriteU16(seq_no);
    WriteListenerDirection();
    // The loops use the count ListCount returns, not streams.size(), so the items written always
    // match the count byte; the same holds for talkers and dict_changes below.
    const uint8_t s = ListCount(streams.size(), kind_.tag, "streams");
    WriteU8(s);
    for (size_t i = 0; i < s; ++i) {
        WriteU8(streams[i].HeaderByte());
        if constexpr (positional) WriteU8(DirectionCode(streams[i].ChanAng));
    }
    // length_ is taken after the headers and before any payload, so it covers only the header
    // part.
    length_ = static_cast<uint32_t>(buffer_.size());
    for (size_t i = 0; i < s; ++i) streams[i].WritePayloads(*this);
    if (!HasTalkerSection()) return;
    WriteU8(dictseq);
    const uint8_t t = ListCount(talkers.size(), kind_.tag, "talkers");
    WriteU8(t);
    for (size_t i = 0; i < t; ++i) talkers[i].Write(*this);
    if (!HasDictChanges()) return;
    const uint8_t d = ListCount(dict_changes.size(), kind_.tag, "dict_changes");
    WriteU8(d);
    for (size_t i = 0; i < d; ++i) dict_changes[i].Write(*this);
}

template <typename StreamT>
void StreamAudioPacket<StreamT>::ReadFields() {
    constexpr bool positional = std::is_same_v<StreamT, AudioStreamPos>;
    seq_no = ReadU16();
    ReadListenerDirection();
    // All headers come before all payloads, so the second-payload answer of each header is kept
    // here and used in the second pass.
    std::vector<bool> hasSecond;
    for (uint8_t s = ReadU8(); s > 0; --s) {
        StreamT& stream = streams.emplace_back();
        hasSecond.push_back(stream.ApplyHeader(ReadU8()));
        if constexpr (positional) stream.ChanAng = DirectionAngle(ReadU8());
    }
    for (size_t i = 0; i < streams.size(); ++i) streams[i].ReadPayloads(*this, hasSecond[i]);
    // Cleared first, so a packet without a talker section leaves it false.
    empty_talking_flags = false;
    if (!HasTalkerSection()) return;
    dictseq = ReadU8();
    for (uint8_t t = ReadU8(); t > 0; --t) talkers.emplace_back().Read(*this);
    if (HasDictChanges()) {
        for (uint8_t d = ReadU8(); d > 0; --d) dict_changes.emplace_back().Read(*this);
    }
    // True only for a talker-type packet whose lists both arrived empty, so SelectType picks the
    // talker type again when the packet is encoded anew.
    empty_talking_flags = talkers.empty() && dict_changes.empty();
}

template <typename StreamT>
std::string StreamAudioPacket<StreamT>::Summary() const {
    std::string text = kind_.name;
    // Example: a mono packet of the talker type with seq_no 12 and dictseq 3 gives "AUDIOMONOTF
    // Seq 12 dictseq 3", with ListenerText before the dictseq part.
    if (type_ == kind_.talkers) text += "TF";
    if (type_ == kind_.changes) text += "TFDICT";
    text += " Seq " + std::to_string(seq_no) + ListenerText();
    if (HasTalkerSection()) text += " dictseq " + std::to_string(dictseq);
    return text;
}

template <typename StreamT>
std::string StreamAudioPacket<StreamT>::Detail() const {
    std::string text;
    for (const StreamT& stream : streams) text += StreamLine(stream);
    for (const Talker& t : talkers) {
        text += std::string(kind_.name) + "TF  => talker" + std::to_string(t.talker) + " level: " +
                std::to_string(t.level);
    }
    for (const TalkerDictChange& c : dict_changes) {
        text += std::string(kind_.name) + "TFDICT  => talker" + std::to_string(c.talker) + "(" +
                std::to_string(c.long_id) + ")" + " level: " + std::to_string(c.level);
    }
    return text;
}

// The member templates are defined only in this file, so these instantiations provide them for
// both stream types.
template class StreamAudioPacket<AudioStream>;
template class StreamAudioPacket<AudioStreamPos>;

}  // namespace Packet
