/*
 * Writes, reads and summarizes the voice-frame packets Audio, TestAudio and DummyAudio. SelectType
 * maps using_talking_flags onto the type, keeping the family the packet already belongs to.
 * WriteFields and ReadFields walk the same field order. The payload always goes last, through
 * AudioPayload's Write and Read with peaks included.
 */
#include "protocol/audio_packet.h"

#include <cstdio>

namespace Packet {

namespace {

constexpr size_t kSummaryChars = 1000;

// Only the two flagged types, 0x38 and 0x40, carry the talking-flag word.
bool CarriesFlagWord(uint8_t type) { return type == Audio::kTypeWithFlags || type == DummyAudio::kTypeWithFlags; }

}  // namespace

void Audio::SelectType() {
    // TestAudio's type 0x01 matches neither branch, so it stays as it is.
    if (type_ == kType || type_ == kTypeWithFlags) {
        type_ = using_talking_flags ? kTypeWithFlags : kType;
    } else if (type_ == DummyAudio::kType || type_ == DummyAudio::kTypeWithFlags) {
        type_ = using_talking_flags ? DummyAudio::kTypeWithFlags : DummyAudio::kType;
    }
}

void Audio::WriteFields() {
    WriteU8(TalkingVolume);
    WriteIdSet(talking_set, "Packet::Audio::Encode");
    WriteU16(seq_no);
    if (CarriesFlagWord(type_)) WriteTalkingFlagWord(dictionary_sequence, dictionary_revert_request);
    // length_ is taken before the payload is appended, which is how the payload stays out of the
    // length value.
    length_ = static_cast<uint32_t>(buffer_.size());
    AudioPayload::Write(*this, payload, true);
}

void Audio::ReadFields() {
    // The flag is derived from the type that was read, so encoding a decoded packet again gives
    // back the same type.
    using_talking_flags = CarriesFlagWord(type_);
    TalkingVolume = ReadU8();
    ReadIdSet(talking_set);
    seq_no = ReadU16();
    if (using_talking_flags) ReadTalkingFlagWord(dictionary_sequence, dictionary_revert_request);
    AudioPayload::Read(*this, payload, true);
}

std::string Audio::Summary() const {
    char text[kSummaryChars];
    snprintf(text, sizeof text, "AUDIO, TalkingVolume %u, seq_no %u", static_cast<unsigned>(TalkingVolume),
             static_cast<unsigned>(seq_no));
    return text;
}

std::string Audio::Detail() const { return "AUDIO  => Talking set {" + IdSetText(talking_set) + "}"; }

std::string TestAudio::Summary() const {
    char text[kSummaryChars];
    snprintf(text, sizeof text, "TESTAUDIO TalkingVolume %u, seq_no %u", static_cast<unsigned>(TalkingVolume),
             static_cast<unsigned>(seq_no));
    return text;
}

std::string DummyAudio::Summary() const {
    char text[kSummaryChars];
    snprintf(text, sizeof text, "DUMMYAUDIO TalkingVolume %d, seq_no %d", static_cast<int>(TalkingVolume),
             static_cast<int>(seq_no));
    return text;
}

}  // namespace Packet
