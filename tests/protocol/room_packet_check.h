#pragma once
// Checks a room packet against its plain bytes (header and fields, before scrambling): every seed scrambles
// them as the model does, and the received bytes decode to a packet that encodes the same again. A received
// token keeps its blocks raw, so its text differs from the sender's: compareDetail false skips that.

#include <gtest/gtest.h>

#include "tests/protocol/wire_model.h"

namespace wiretest {

template <typename P>
void ExpectWire(P& packet, const std::string& plain, bool compareDetail = true) {
    for (const int seed : {0x00, 0x5A, 0xA7, 0xFF}) {
        const std::string wire = wiremodel::Scrambled(plain, seed);
        packet.UseSeed(static_cast<uint8_t>(seed));
        EXPECT_EQ(wiremodel::Hex(packet.Encode(false)), wiremodel::Hex(wire)) << "seed " << seed;
        P received(wire);
        EXPECT_EQ(wiremodel::Hex(received.GetBuffer()), wiremodel::Hex(plain));
        EXPECT_EQ(received.Summary(), packet.Summary());
        if (compareDetail) {
            EXPECT_EQ(received.Detail(), packet.Detail());
        }
        received.UseSeed(static_cast<uint8_t>(seed));
        EXPECT_EQ(wiremodel::Hex(received.Encode(false)), wiremodel::Hex(wire)) << "seed " << seed;
    }
}

}  // namespace wiretest
