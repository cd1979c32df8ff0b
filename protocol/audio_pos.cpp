#include "protocol/audio_pos.h"

#include "protocol/direction_code.h"

#include <cmath>
#include <cstdio>

namespace Packet {

void AudioPos::WriteListenerDirection() { WriteU8(DirectionCode(CliAng)); }

void AudioPos::ReadListenerDirection() { CliAng = DirectionAngle(ReadU8()); }

std::string AudioPos::ListenerText() const { return " CliAng " + std::to_string(CliAng); }

std::string AudioPos::StreamLine(const AudioStreamPos& stream) const {
    char text[1000];
    snprintf(text, sizeof text, "AUDIOPOS  =>Stream %d, ChanAng %d, Codec %d", static_cast<int>(stream.channel),
             static_cast<int>(stream.ChanAng), static_cast<int>(stream.payload.codec_id));
    return text;
}

}  // namespace Packet

namespace {

// A direction for the computation: "no direction" counts as facing 0.
int16_t DirectionDegrees(uint16_t angle) {
    return angle == Packet::kNoDirection ? 0 : static_cast<int16_t>(angle);
}

}  // namespace

void RelativeDirection(const Packet::AudioPos& packet, const Packet::AudioStreamPos& stream, float* out_x,
                       float* out_y) {
    const int d = DirectionDegrees(stream.ChanAng) - DirectionDegrees(packet.CliAng);
    // Formed in long double from the single-precision 3.14 and rounded to float once, so the angle carries
    // no second rounding from an intermediate step.
    const auto x = static_cast<float>(static_cast<long double>(d) * static_cast<long double>(3.14f) / 180.0L);
    if (out_x) *out_x = static_cast<float>(-std::sin(static_cast<long double>(x)));
    if (out_y) *out_y = static_cast<float>(std::cos(static_cast<long double>(x)));
}
