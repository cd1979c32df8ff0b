// Redirects and their server-side exchange, and capsules wrapping whole packets.
#include "protocol/audio_packet.h"
#include "protocol/capsule.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"
#include "protocol/redirect_query.h"
#include "protocol/redirect_response.h"

#include <gtest/gtest.h>

#include "tests/protocol/audio_packet_check.h"
#include "tests/protocol/room_packet_check.h"
#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;
using wiremodel::String;
using wiretest::ErrorOf;
using wiretest::ExpectPlainWire;
using wiretest::ExpectWire;

// Shared by the redirect, response and capsule tests; its plain, unscrambled bytes are
// kRedirectPlain.
Packet::Redirect SampleRedirect() {
    Packet::Redirect redirect;
    redirect.id = 1;
    redirect.ip = IPv4Address(10, 0, 0, 1);
    redirect.port = 5000;
    redirect.audio_port = 5001;
    return redirect;
}

// Ports are written as two big-endian bytes: 5000 is 0x13 0x88 and the audio port 5001 is 0x13
// 0x89.
const std::string kRedirectPlain = Bytes({0x05, 0x23, 0x01, 0xD0, 0x80, 0x80, 0x01, 0x13, 0x88, 0x13, 0x89});

TEST(Redirects, Redirect) {
    Packet::Redirect blank;
    // A fresh redirect's id is all ones, not zero.
    EXPECT_EQ(blank.id, ~uint64_t{0});
    EXPECT_EQ(blank.ip, IPv4Address());
    EXPECT_EQ(blank.audio_port, 0);

    Packet::Redirect redirect = SampleRedirect();
    ExpectWire(redirect, kRedirectPlain);
    // Summary leaves out audio_port, and ToString is Summary with a trailing newline.
    EXPECT_EQ(redirect.Summary(), "REDIRECT id 1, ip 10.0.0.1 port 5000");
    EXPECT_EQ(redirect.ToString(), "REDIRECT id 1, ip 10.0.0.1 port 5000\n");
    const Packet::Redirect received(wiremodel::Scrambled(kRedirectPlain, 0x42), false);
    EXPECT_EQ(received.ip, IPv4Address(10, 0, 0, 1));
    EXPECT_EQ(received.audio_port, 5001);
}

TEST(Redirects, QueryAndResponse) {
    Packet::RedirectQuery query;
    EXPECT_EQ(query.playerid, ~uint64_t{0});
    query.ip = IPv4Address(192, 168, 1, 2);
    query.port = 80;
    query.playerid = 300;
    // playerid 300 is written as the base-128 bytes 0x82 0x2C (2·128 + 44), and the port 80 as the
    // two bytes 0x00 0x50.
    ExpectWire(query, Bytes({0x05, 0x26, 0xC0, 0xA8, 0x01, 0x02, 0x82, 0x2C, 0x00, 0x50}));
    EXPECT_EQ(query.Summary(), "REDIRECTQUERY 192.168.1.2:80, playerid:300");

    Packet::RedirectResponse response;
    response.ip = IPv4Address(1, 2, 3, 4);
    response.port = 7;
    response.redirect = SampleRedirect();
    // The embedded redirect is scrambled with its own seed 0x11. Its bytes inside the response
    // therefore stay the same whatever seed the response then uses, as the loop below checks with
    // 0x00 and 0xA7.
    response.redirect.UseSeed(0x11);
    const std::string head = Bytes({0x05, 0x27, 0x01, 0x02, 0x03, 0x04, 0x00, 0x07});
    const std::string plain = head + String(wiremodel::Scrambled(kRedirectPlain, 0x11));
    for (const int seed : {0x00, 0xA7}) {
        response.UseSeed(static_cast<uint8_t>(seed));
        EXPECT_EQ(Hex(response.Encode(false)), Hex(wiremodel::Scrambled(plain, seed)));
    }
    // The redirect's part of the text matches its ToString, newline included.
    EXPECT_EQ(response.Summary(), "REDIRECTRESPONSE 1.2.3.4:7, REDIRECT id 1, ip 10.0.0.1 port 5000\n");

    // The embedded redirect decodes from its own scrambled bytes; damaged, it fails the whole response.
    const Packet::RedirectResponse received(wiremodel::Scrambled(plain, 3), false);
    // GetBuffer of a received response holds the outer bytes unscrambled, while the inner
    // redirect's bytes keep their own scrambling.
    EXPECT_EQ(Hex(received.GetBuffer()), Hex(plain));
    EXPECT_EQ(received.redirect.audio_port, 5001);
    EXPECT_EQ(received.redirect.ip, IPv4Address(10, 0, 0, 1));
    EXPECT_EQ(received.Summary(), response.Summary());
    // The redirect loses its last two bytes, the audio port, so decoding it runs out of data.
    const std::string damaged =
        head + String(wiremodel::Scrambled(kRedirectPlain.substr(0, kRedirectPlain.size() - 2), 0x11));
    EXPECT_EQ(ErrorOf([&] { Packet::RedirectResponse r(wiremodel::Scrambled(damaged, 2), false); }),
              "End of data");
    // One byte too many inside the redirect's string is refused as Extra data rather than ignored.
    const std::string longer = Bytes({0x05, 0x27, 0x01, 0x02, 0x03, 0x04, 0x00, 0x07}) +
                               String(wiremodel::Scrambled(kRedirectPlain + Bytes({0x00}), 0x11));
    EXPECT_EQ(ErrorOf([&] { Packet::RedirectResponse r(wiremodel::Scrambled(longer, 2), false); }),
              "Extra data");
}

TEST(Capsules, WrappingAPing) {
    Packet::Ping ping;
    ping.timestamp = 0x01020304;
    Packet::Capsule capsule;
    // Without a player id, PlayerId reports all ones.
    EXPECT_FALSE(capsule.HasPlayerId());
    EXPECT_EQ(capsule.PlayerId(), ~uint64_t{0});
    capsule.Wrap(ping);
    EXPECT_EQ(capsule.inner_tail, 0u);
    EXPECT_EQ(capsule.InnerType(), 0x19);
    // After the header, the flag 0x00 says no player id follows, then come the inner packet's
    // length 0x06 and its six bytes; GetLength counts all ten.
    ExpectPlainWire(capsule, Bytes({0x05, 0x22, 0x00, 0x06, 0x05, 0x19, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(capsule.GetLength(), 10u);
    EXPECT_EQ(capsule.Summary(), "CAPSULE packet type: 25 Player ID unspecified");

    capsule.SetPlayerId(7);
    // SetPlayerId sets the flag to 0x01 and puts the id 7 before the inner length.
    ExpectPlainWire(capsule, Bytes({0x05, 0x22, 0x01, 0x07, 0x06, 0x05, 0x19, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(capsule.Summary(), "CAPSULE packet type: 25 Player ID: 7");
    const Packet::Capsule received(capsule.Encode(false), false);
    EXPECT_EQ(received.PlayerId(), 7u);
    // inner holds the whole ping, header included, so it decodes as a Ping on its own.
    EXPECT_EQ(Packet::Ping(received.inner, false).timestamp, 0x01020304u);
}

TEST(Capsules, TheTailOfTheWrappedPacket) {
    Packet::Redirect redirect = SampleRedirect();
    Packet::Capsule scrambled;
    scrambled.Wrap(redirect);
    EXPECT_EQ(scrambled.inner_tail, 1u);
    EXPECT_EQ(scrambled.InnerType(), 0x23);
    scrambled.Encode(false);
    // A redirect leaves one byte of tail, and the capsule's length excludes it.
    EXPECT_EQ(scrambled.GetLength(), scrambled.GetBuffer().size() - 1);
    // The wrapped packet keeps its own framing: it unscrambles when it is built from the capsule.
    EXPECT_EQ(Packet::Redirect(Packet::Capsule(scrambled.GetBuffer(), false).inner, false).audio_port, 5001);

    Packet::Audio audio;
    wiretest::FillFiveBytes(audio.payload);
    Packet::Capsule voice;
    voice.Wrap(audio);
    EXPECT_EQ(voice.inner_tail, wiretest::FiveBytesWire(true).size());
    // With a length prefix the capsule's length leaves out the same tail.
    const std::string prefixed = voice.Encode(true);
    EXPECT_EQ(static_cast<uint8_t>(prefixed[0]), prefixed.size() - 2 - voice.inner_tail);
}

TEST(Capsules, ShortOrEmptyInner) {
    Packet::Capsule one;
    one.inner = Bytes({0x05});
    // A one-byte inner has no type byte, so InnerType reports 0.
    EXPECT_EQ(one.InnerType(), 0);
    EXPECT_EQ(one.Summary(), "CAPSULE packet type: 0 Player ID unspecified");

    // An empty inner is not written, and such a capsule does not decode.
    Packet::Capsule empty;
    // Only the header and the 0x00 flag are written; the length byte is left out.
    EXPECT_EQ(Hex(empty.Encode(false)), "052200");
    EXPECT_EQ(ErrorOf([&] { Packet::Capsule c(empty.GetBuffer(), false); }), "End of data");
    // An explicit zero length decodes with no error, and a byte after it is Extra data; a flag of
    // 0x01 with no id after it runs out of data.
    EXPECT_EQ(ErrorOf([&] { Packet::Capsule c(Bytes({0x05, 0x22, 0x00, 0x00}), false); }), "");
    EXPECT_EQ(ErrorOf([&] { Packet::Capsule c(Bytes({0x05, 0x22, 0x00, 0x00, 0x00}), false); }), "Extra data");
    EXPECT_EQ(ErrorOf([&] { Packet::Capsule c(Bytes({0x05, 0x22, 0x01}), false); }), "End of data");
}

}  // namespace
