/*
 * Formats one AudioMono stream's debug line, giving its channel and its payload's codec id as
 * integers.
 */
#include "protocol/audio_mono.h"

#include <cstdio>

namespace Packet {

std::string AudioMono::StreamLine(const AudioStream& stream) const {
    char text[1000];
    snprintf(text, sizeof text, "AUDIOMONO  =>Channels %d, Codec %d", static_cast<int>(stream.channel),
             static_cast<int>(stream.payload.codec_id));
    return text;
}

}  // namespace Packet
