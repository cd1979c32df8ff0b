/*
 * Writes and reads the no-audio report. The trailing talking-flag word is present only in type
 * 0x39. When encoding, SelectType picks that type from using_talking_flags; when decoding,
 * ReadFields derives the flag back from the type. Summary and Detail render the fields for the
 * trace.
 */
#include "protocol/no_audio.h"

#include <cstdio>

namespace Packet {

void NoAudio::WriteFields() {
    WriteVarUInt64(client_id);
    WriteIdSet(talking_set, "Packet::NoAudio::Encode");
    WriteU16(seq_no);
    if (using_talking_flags) WriteTalkingFlagWord(dictionary_sequence, dictionary_revert_request);
}

void NoAudio::ReadFields() {
    // The flag is set from the type byte before any field is read, because it decides whether a
    // flag word is expected at the end.
    using_talking_flags = type_ == kTypeWithFlags;
    client_id = ReadVarUInt64();
    ReadIdSet(talking_set);
    seq_no = ReadU16();
    if (using_talking_flags) ReadTalkingFlagWord(dictionary_sequence, dictionary_revert_request);
}

std::string NoAudio::Summary() const {
    char text[1000];
    snprintf(text, sizeof text, "NOAUDIO Client %llu, Seq %u, using_talking_flags %d",
             static_cast<unsigned long long>(client_id), static_cast<unsigned>(seq_no), using_talking_flags ? 1 : 0);
    std::string summary = text;
    // The dictionary fields exist only with talking flags, so they are appended only then.
    if (using_talking_flags) {
        snprintf(text, sizeof text, ", dictionary sequence %u, dictionary_revert_request %d",
                 static_cast<unsigned>(dictionary_sequence), dictionary_revert_request ? 1 : 0);
        summary += text;
    }
    return summary;
}

std::string NoAudio::Detail() const { return "NOAUDIO  => Talking set {" + IdSetText(talking_set) + "}"; }

}  // namespace Packet
