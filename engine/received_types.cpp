// The table of received audio-server packet types.
#include "engine/received_types.h"

#include "protocol/audio_mono.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"

#include <array>

namespace {

// Built by an immediately invoked constexpr lambda, so the using-enum declarations stay local and
// std::to_array sizes the array. Types that share a handler, like the three AudioPos bytes, differ
// only in the type byte. Only TestAudio and Redirect may not come in a capsule. Entry order has no
// effect, since each byte occurs once.
constexpr auto kReceivedTypes = [] {
    using enum ReceivedHandler;
    using enum ReceivedFrom;
    using enum PacketCounters::Counter;
    // type, handler, from, in a capsule, refused counter, debug line
    return std::to_array<ReceivedType>({
        {Packet::Audio::kType, Audio, ServerOrPeers, true, REJECTED_SENDER, "Packet received - Audio"},
        {Packet::TestAudio::kType, TestAudio, Server, false, REJECTED_SENDER, "Packet received - TestAudio"},
        {Packet::AudioPos::kType, AudioPos, Server, true, REJECTED_AUDIOP, "Packet received - AUDIOPOS"},
        {Packet::AudioPos::kTypeWithTalkers, AudioPos, Server, true, REJECTED_AUDIOP, "Packet received - AUDIOPOS"},
        {Packet::AudioPos::kTypeWithDictChanges, AudioPos, Server, true, REJECTED_AUDIOP, "Packet received - AUDIOPOS"},
        {Packet::DummyAudio::kType, DummyAudio, ServerOrPeers, true, REJECTED_SENDER, "Packet received - DAudio"},
        {Packet::AudioMono::kType, AudioMono, Server, true, REJECTED_AUDIOM, "Packet received - AUDIOMONO"},
        {Packet::AudioMono::kTypeWithTalkers, AudioMono, Server, true, REJECTED_AUDIOM, "Packet received - AUDIOMONO"},
        {Packet::AudioMono::kTypeWithDictChanges, AudioMono, Server, true, REJECTED_AUDIOM, "Packet received - AUDIOMONO"},
        {Packet::Ping::kType, Ping, Server, true, REJECTED_SENDER, "Packet received - Ping"},
        {Packet::PingReply::kType, PingReply, Server, true, REJECTED_SENDER, "Packet received - PingReply"},
        {Packet::NatReply::kType, NatReply, Server, true, REJECTED_SENDER, "Packet received - NatReply"},
        {Packet::Redirect::kType, Redirect, Server, false, REJECTED_SENDER, "Packet received - Redir"},
    });
}();

// A repeated byte would leave its second entry unread.
constexpr bool EachTypeOnce() {
    // Every pair is compared once, at compile time, so the quadratic cost never reaches run time.
    for (size_t i = 0; i < kReceivedTypes.size(); ++i) {
        for (size_t j = i + 1; j < kReceivedTypes.size(); ++j) {
            if (kReceivedTypes[i].type == kReceivedTypes[j].type) return false;
        }
    }
    return true;
}
// A duplicate type byte stops the build here.
static_assert(EachTypeOnce());

}  // namespace

// A linear scan of the 13 entries; a byte absent from the table gives null, which SenderAllowed
// counts as REJECTED_SENDER.
const ReceivedType* FindReceivedType(uint8_t type) {
    for (const ReceivedType& entry : kReceivedTypes) {
        if (entry.type == type) return &entry;
    }
    return nullptr;
}
