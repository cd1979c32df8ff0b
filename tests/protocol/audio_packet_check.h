#pragma once
// Checks an unscrambled audio-server packet against its golden bytes: it encodes to them, they decode to a
// packet with the same texts that encodes to them again. Scrambled ones go through ExpectWire.

#include <gtest/gtest.h>

#include <functional>

#include "protocol/audio_payload.h"
#include "protocol/packet_exception.h"
#include "tests/protocol/wire_model.h"

namespace wiretest {

// The what() of the packet exception that step throws, "" when it throws none.
inline std::string ErrorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const Packet::Exception& e) {
        return e.what;
    }
    return "";
}

template <typename P>
void ExpectPlainWire(P& packet, const std::string& wire) {
    EXPECT_EQ(wiremodel::Hex(packet.Encode(false)), wiremodel::Hex(wire));
    P received(wire, false);
    EXPECT_EQ(received.GetType(), packet.GetType());
    EXPECT_EQ(received.Summary(), packet.Summary());
    EXPECT_EQ(received.Detail(), packet.Detail());
    EXPECT_EQ(received.ToString(), packet.ToString());
    EXPECT_EQ(wiremodel::Hex(received.Encode(false)), wiremodel::Hex(wire));
}

// Codec id 21 at 16000 Hz with five codec bytes 0xAA and peak 1.0, as a sender holds it.
inline void FillFiveBytes(AudioPayload& payload) {
    payload.codec_id = 21;
    payload.data_rate = 16000;
    payload.SetData(std::make_shared<std::vector<uint8_t>>(5, 0xAA), 5, true);
    payload.peak = 1.0f;
}

// Its wire form, with and without the peak.
inline std::string FiveBytesWire(bool withPeak) {
    using wiremodel::Bytes;
    return Bytes({0x15, 0x43, 0x05, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}) +
           (withPeak ? Bytes({0x3F, 0x80, 0x00, 0x00}) : std::string());
}

}  // namespace wiretest
