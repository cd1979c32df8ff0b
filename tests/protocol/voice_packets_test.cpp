// One speaker's voice frames: audio, test audio, dummy audio and no-audio.
#include "protocol/audio_packet.h"
#include "protocol/no_audio.h"

#include <gtest/gtest.h>

#include "tests/protocol/audio_packet_check.h"
#include "tests/protocol/fake_codec.h"
#include "tests/protocol/room_packet_check.h"
#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;
using wiretest::ErrorOf;
using wiretest::ExpectPlainWire;
using wiretest::ExpectWire;
using wiretest::FiveBytesWire;

// A template so the same fields can be filled in Audio, TestAudio and DummyAudio: volume 200 goes
// out as 0xC8, the talking set as count 0x02 then 0x01 0x04, and seq_no as 0x12 0x34.
template <typename P>
void FillAudio(P& audio) {
    audio.TalkingVolume = 200;
    audio.talking_set = {1, 4};
    audio.seq_no = 0x1234;
    wiretest::FillFiveBytes(audio.payload);
}

TEST(VoicePackets, AudioGoldenBytes) {
    // head is version 5, type 0x00, then volume, talking set and seq_no. With talking flags the
    // type becomes 0x38, and the dictionary fields follow seq_no as a variable-length integer of
    // the sequence plus 256 for a revert request: 5 gives 0x05, 5 with a revert gives 261, 0x82
    // 0x05, and 200 gives 0x81 0x48.
    const std::string head = Bytes({0x05, 0x00, 0xC8, 0x02, 0x01, 0x04, 0x12, 0x34});
    const struct {
        bool flags;
        uint8_t sequence;
        bool revert;
        std::string wire;
    } cases[] = {
        {false, 0, false, head + FiveBytesWire(true)},
        {false, 9, true, head + FiveBytesWire(true)},  // the dictionary fields travel only with talking flags
        {true, 5, false, Bytes({0x05, 0x38}) + head.substr(2) + Bytes({0x05}) + FiveBytesWire(true)},
        {true, 5, true, Bytes({0x05, 0x38}) + head.substr(2) + Bytes({0x82, 0x05}) + FiveBytesWire(true)},
        {true, 200, false, Bytes({0x05, 0x38}) + head.substr(2) + Bytes({0x81, 0x48}) + FiveBytesWire(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.wire));
        Packet::Audio audio;
        FillAudio(audio);
        audio.using_talking_flags = c.flags;
        audio.dictionary_sequence = c.sequence;
        audio.dictionary_revert_request = c.revert;
        ExpectPlainWire(audio, c.wire);
        // GetLength counts only the fields before the payload.
        EXPECT_EQ(audio.GetLength(), c.wire.size() - FiveBytesWire(true).size());

        // Without talking flags there are no dictionary fields to read, so sequence 0 and no
        // revert request come back, whatever was set.
        const Packet::Audio received(c.wire, false);
        EXPECT_EQ(received.using_talking_flags, c.flags);
        EXPECT_EQ(received.dictionary_sequence, c.flags ? c.sequence : 0);
        EXPECT_EQ(received.dictionary_revert_request, c.flags && c.revert);
        EXPECT_EQ(received.talking_set, (std::vector<uint8_t>{1, 4}));
        EXPECT_EQ(received.seq_no, 0x1234);
        EXPECT_EQ(received.payload.peak, 1.0f);
    }
    Packet::Audio audio;
    FillAudio(audio);
    // seq_no is printed in decimal: 0x1234 is 4660.
    EXPECT_EQ(audio.Summary(), "AUDIO, TalkingVolume 200, seq_no 4660");
    EXPECT_EQ(audio.Detail(), "AUDIO  => Talking set {1 4 }");
    EXPECT_EQ(audio.ToString(), "AUDIO, TalkingVolume 200, seq_no 4660\nAUDIO  => Talking set {1 4 }");

    // The length prefix leaves out the payload.
    const std::string prefixed = audio.Encode(true);
    // The prefix 08 00 gives the head's eight bytes, low byte first, and decoding with the prefix
    // flag reads past it.
    EXPECT_EQ(Hex(prefixed.substr(0, 2)), "0800");
    EXPECT_EQ(Hex(prefixed.substr(2)), Hex(head + FiveBytesWire(true)));
    EXPECT_EQ(Packet::Audio(prefixed, true).seq_no, 0x1234);
}

TEST(VoicePackets, TestAndDummyAudio) {
    Packet::TestAudio test;
    FillAudio(test);
    test.using_talking_flags = true;
    test.dictionary_sequence = 5;
    // TestAudio keeps type 0x01 and adds no dictionary byte even with talking flags, whereas
    // DummyAudio switches from 0x04 to 0x40 and appends sequence 0x05.
    ExpectPlainWire(test, Bytes({0x05, 0x01, 0xC8, 0x02, 0x01, 0x04, 0x12, 0x34}) + FiveBytesWire(true));
    EXPECT_EQ(test.Summary(), "TESTAUDIO TalkingVolume 200, seq_no 4660");
    EXPECT_EQ(test.Detail(), "");
    EXPECT_EQ(test.ToString(), "TESTAUDIO TalkingVolume 200, seq_no 4660\n");

    Packet::DummyAudio dummy;
    FillAudio(dummy);
    ExpectPlainWire(dummy, Bytes({0x05, 0x04, 0xC8, 0x02, 0x01, 0x04, 0x12, 0x34}) + FiveBytesWire(true));
    dummy.using_talking_flags = true;
    dummy.dictionary_sequence = 5;
    ExpectPlainWire(dummy, Bytes({0x05, 0x40, 0xC8, 0x02, 0x01, 0x04, 0x12, 0x34, 0x05}) + FiveBytesWire(true));
    // Re-encoding follows the flag back.
    dummy.using_talking_flags = false;
    EXPECT_EQ(dummy.Encode(false)[1], 0x04);
    EXPECT_EQ(dummy.Summary(), "DUMMYAUDIO TalkingVolume 200, seq_no 4660");
    EXPECT_EQ(dummy.ToString(), dummy.Summary());

    EXPECT_EQ(Packet::Audio().GetType(), 0x00);
    EXPECT_EQ(Packet::TestAudio().GetType(), 0x01);
    EXPECT_EQ(Packet::DummyAudio().GetType(), 0x04);
}

TEST(VoicePackets, OnlyTypes38And40CarryTheFlagWord) {
    for (int type = 0; type < 256; ++type) {
        // Every type byte is decoded; only 0x38 and 0x40 make the decoder read the extra byte,
        // here 7, and the others yield sequence 0.
        const bool flags = type == 0x38 || type == 0x40;
        const std::string wire = Bytes({0x05, type, 0x10, 0x00, 0xFF, 0xFF}) + (flags ? Bytes({0x07}) : "") +
                                 FiveBytesWire(true);
        const Packet::Audio audio(wire, false);
        ASSERT_EQ(audio.using_talking_flags, flags) << type;
        EXPECT_EQ(audio.seq_no, 0xFFFF);
        EXPECT_TRUE(audio.talking_set.empty());
        EXPECT_EQ(audio.dictionary_sequence, flags ? 7 : 0);
    }
}

TEST(VoicePackets, EncodingRunsTheCodec) {
    wiretest::FakeCodec codec(21);
    Packet::Audio audio;
    audio.seq_no = 65535;
    audio.payload.codec = &codec;
    audio.payload.sample_rate = 16000;
    audio.payload.SetSamples(std::make_shared<std::vector<float>>(std::vector<float>{0.5f, -0.5f}), 2, true);
    audio.payload.ApplyGain(1.0f);
    const std::string wire = audio.Encode(false);
    EXPECT_EQ(Hex(wire), "0500" "0000" "ffff" "1543" "02" "b24e" "3f000000");
    // encodeCalls shows that Encode ran the codec exactly once for these two samples.
    EXPECT_EQ(codec.encodeCalls, 1);

    // Without a codec the encoding fails, and nothing is sent.
    Packet::Audio noCodec;
    // Although the sample pointer is null, the reported error is No codec; a payload with no
    // samples set fails with No data.
    noCodec.payload.SetSamples(nullptr, 960, true);
    EXPECT_EQ(ErrorOf([&] { noCodec.Encode(false); }), "No codec");
    Packet::Audio noData;
    EXPECT_EQ(ErrorOf([&] { noData.Encode(false); }), "No data");
}

TEST(VoicePackets, DecodingErrors) {
    const std::string wire = Bytes({0x05, 0x00, 0xC8, 0x02, 0x01, 0x04, 0x12, 0x34}) + FiveBytesWire(true);
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {wire, ""},
        {wire + Bytes({0x00}), "Extra data"},
        {wire.substr(0, wire.size() - 1), "End of data"},
        {Bytes({0x05, 0x00, 0xC8, 0x40, 0x01, 0x04, 0x12, 0x34}) + FiveBytesWire(true), "End of data"},
        {Bytes({0x05}), "End of data"},
        {Bytes({0x04}) + wire.substr(1), "Unsupported version"},
        {wire.substr(0, 9) + Bytes({0x44}) + wire.substr(10), "Invalid field"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { Packet::Audio audio(c.bytes, false); }), c.error) << Hex(c.bytes);
        EXPECT_EQ(ErrorOf([&] { Packet::DummyAudio audio(c.bytes, false); }), c.error) << Hex(c.bytes);
    }
}

TEST(VoicePackets, TalkingSetsBeyond255AreCutWithAWarning) {
    Logger logger(DEBUG, nullptr, false, nullptr, nullptr, true);
    // The logger keeps recent lines so the warnings can be read back: 256 talking entries are cut
    // to the first 255, once by Audio and once by NoAudio, with one warning each.
    logger.SetLogSize(100);
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);

    Packet::Audio audio;
    audio.SetLogger(&logger);
    audio.talking_set = all;
    wiretest::FillFiveBytes(audio.payload);
    const Packet::Audio received(audio.Encode(false), false);
    EXPECT_EQ(received.talking_set, std::vector<uint8_t>(all.begin(), all.begin() + 255));

    Packet::NoAudio noAudio;
    noAudio.SetLogger(&logger);
    noAudio.talking_set = all;
    EXPECT_EQ(Packet::NoAudio(noAudio.Encode(false), false).talking_set.size(), 255u);

    const std::vector<Logger::RecentLine> warnings = logger.RecentLines(WARNING);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].text.find("[Packet::Audio::Encode]: talking_set holds 256 entries, sending the first 255"),
              std::string::npos);
    EXPECT_NE(warnings[1].text.find("[Packet::NoAudio::Encode]"), std::string::npos);

    // 255 entries go out whole, without a warning; no logger, no warning.
    audio.talking_set.pop_back();
    // The cut happens with or without a logger, and the count still at 2 shows that neither case
    // logs a warning.
    EXPECT_EQ(Packet::Audio(audio.Encode(false), false).talking_set.size(), 255u);
    audio.SetLogger(nullptr);
    audio.talking_set = all;
    EXPECT_EQ(Packet::Audio(audio.Encode(false), false).talking_set.size(), 255u);
    EXPECT_EQ(logger.RecentLines(WARNING).size(), 2u);
}

TEST(VoicePackets, NoAudioGoldenBytes) {
    Packet::NoAudio blank;
    // A blank NoAudio's all-ones client id is written as a variable-length integer after version 5
    // and type 0x02.
    EXPECT_EQ(blank.client_id, ~uint64_t{0});
    ExpectWire(blank, Bytes({0x05, 0x02}) + wiremodel::VarUInt(~uint64_t{0}) + Bytes({0x00, 0x00, 0x00}));

    Packet::NoAudio noAudio;
    noAudio.client_id = 7;
    noAudio.talking_set = {3};
    noAudio.seq_no = 9;
    // Client id 7 takes one byte, then count 1 and entry 3, then seq_no 9 in two bytes.
    ExpectWire(noAudio, Bytes({0x05, 0x02, 0x07, 0x01, 0x03, 0x00, 0x09}));
    EXPECT_EQ(noAudio.Summary(), "NOAUDIO Client 7, Seq 9, using_talking_flags 0");
    EXPECT_EQ(noAudio.Detail(), "NOAUDIO  => Talking set {3 }");
    EXPECT_EQ(noAudio.ToString(), "NOAUDIO Client 7, Seq 9, using_talking_flags 0\nNOAUDIO  => Talking set {3 }");

    noAudio.using_talking_flags = true;
    noAudio.dictionary_sequence = 1;
    noAudio.dictionary_revert_request = true;
    // With flags the type becomes 0x39, and 0x82 0x01 is sequence 1 plus 256 for the revert
    // request, as with Audio.
    ExpectWire(noAudio, Bytes({0x05, 0x39, 0x07, 0x01, 0x03, 0x00, 0x09, 0x82, 0x01}));
    EXPECT_EQ(noAudio.Summary(),
              "NOAUDIO Client 7, Seq 9, using_talking_flags 1, dictionary sequence 1, dictionary_revert_request 1");
    // The decoder gets the form scrambled with seed 3 and still reads the same fields.
    const Packet::NoAudio received(wiremodel::Scrambled(Bytes({0x05, 0x39, 0x07, 0x01, 0x03, 0x00, 0x09, 0x82, 0x01}), 3),
                                   false);
    EXPECT_TRUE(received.using_talking_flags);
    EXPECT_TRUE(received.dictionary_revert_request);
    EXPECT_EQ(received.dictionary_sequence, 1);
}

}  // namespace
