// Positional and mono audio, their streams and talker records, the direction codes, the relative direction
// of a stream, and the server-side bundle of speakers.
#include "protocol/audio_mono.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/direction_code.h"
#include "protocol/interserver_audio.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/protocol/audio_packet_check.h"
#include "tests/protocol/field_packet.h"
#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;
using wiretest::ErrorOf;
using wiretest::ExpectPlainWire;
using wiretest::FillFiveBytes;
using wiretest::FiveBytesWire;

// seq_no 1, CliAng 90, one stream on channel 2 with the reset toggle, at 180 degrees.
Packet::AudioPos OneStreamPos() {
    Packet::AudioPos pos;
    pos.seq_no = 1;
    pos.CliAng = 90;
    Packet::AudioStreamPos& stream = pos.streams.emplace_back();
    stream.channel = 2;
    stream.reset_toggle = true;
    stream.ChanAng = 180;
    FillFiveBytes(stream.payload);
    return pos;
}

TEST(StreamAudio, PositionalGoldenBytesAndTexts) {
    // Version 5, type byte 0x03, seq 0x0001, CliAng code 0x40 = 90, one stream, stream header 0x42
    // (channel 2 with reset bit 0x40), and ChanAng code 0x80 = 180.
    const std::string head = Bytes({0x05, 0x03, 0x00, 0x01, 0x40, 0x01, 0x42, 0x80});
    const std::string payload = FiveBytesWire(false);

    Packet::AudioPos pos = OneStreamPos();
    ExpectPlainWire(pos, head + payload);
    // GetLength counts only these eight header bytes, not the payload.
    EXPECT_EQ(pos.GetLength(), head.size());
    EXPECT_EQ(pos.Summary(), "AUDIOPOS Seq 1 CliAng 90");
    EXPECT_EQ(pos.Detail(), "AUDIOPOS  =>Stream 2, ChanAng 180, Codec 21");
    EXPECT_EQ(pos.ToString(), "AUDIOPOS Seq 1 CliAng 90\nAUDIOPOS  =>Stream 2, ChanAng 180, Codec 21");

    Packet::Talker talker;
    talker.talker = 0x85;
    talker.level = 200;
    pos.talkers.push_back(talker);
    pos.dictseq = 7;
    // The talker section is dictseq 7, one talker, id 0x85 and level 0xC8 = 200; the type byte
    // becomes 0x34 to announce it.
    std::string wire = head + payload + Bytes({0x07, 0x01, 0x85, 0xC8});
    wire[1] = 0x34;
    ExpectPlainWire(pos, wire);
    EXPECT_EQ(pos.Summary(), "AUDIOPOSTF Seq 1 CliAng 90 dictseq 7");
    EXPECT_EQ(pos.Detail(), "AUDIOPOS  =>Stream 2, ChanAng 180, Codec 21AUDIOPOSTF  => talker133 level: 200");

    Packet::TalkerDictChange change;
    change.talker = 0x05;
    change.long_id = 300;
    change.level = 0;
    pos.dict_changes.push_back(change);
    // One dictionary change: talker 5, long id 300 as the varint 0x82 0x2C (2*128 + 44) and level
    // 0; the type byte becomes 0x35.
    wire += Bytes({0x01, 0x05, 0x82, 0x2C, 0x00});
    wire[1] = 0x35;
    ExpectPlainWire(pos, wire);
    // The header length stays the same when trailing sections are added.
    EXPECT_EQ(pos.GetLength(), head.size());
    EXPECT_EQ(pos.Summary(), "AUDIOPOSTFDICT Seq 1 CliAng 90 dictseq 7");
    EXPECT_EQ(pos.Detail(), "AUDIOPOS  =>Stream 2, ChanAng 180, Codec 21AUDIOPOSTF  => talker133 level: 200"
                            "AUDIOPOSTFDICT  => talker5(300) level: 0");

    const Packet::AudioPos received(wire, false);
    ASSERT_EQ(received.streams.size(), 1u);
    EXPECT_EQ(received.streams[0].channel, 2);
    EXPECT_TRUE(received.streams[0].reset_toggle);
    EXPECT_EQ(received.streams[0].ChanAng, 180);
    EXPECT_FALSE(received.streams[0].second_payload);
    EXPECT_EQ(received.streams[0].payload.peak, 0.0f);
    EXPECT_EQ(received.CliAng, 90);
    ASSERT_EQ(received.dict_changes.size(), 1u);
    EXPECT_EQ(received.dict_changes[0].long_id, 300u);
    // Talker records on the wire carry no long id, so it stays all ones.
    EXPECT_EQ(received.talkers[0].long_id, ~uint64_t{0});
    EXPECT_EQ(received.talkers[0].talker, 0x85);
    EXPECT_FALSE(received.empty_talking_flags);
}

TEST(StreamAudio, EmptyTalkingFlags) {
    Packet::AudioPos pos;
    pos.seq_no = 2;
    pos.CliAng = Packet::kNoDirection;
    pos.dictseq = 9;
    pos.empty_talking_flags = true;
    // Type 0x34 with dictseq 9 and a talker count of 0; the no-direction code 0xFF reads back as
    // 361.
    ExpectPlainWire(pos, Bytes({0x05, 0x34, 0x00, 0x02, 0xFF, 0x00, 0x09, 0x00}));
    EXPECT_TRUE(Packet::AudioPos(pos.Encode(false), false).empty_talking_flags);
    EXPECT_EQ(Packet::AudioPos(pos.Encode(false), false).CliAng, 361);

    pos.empty_talking_flags = false;
    // Without the flag, an empty talker list writes no section at all and the type stays 0x03.
    ExpectPlainWire(pos, Bytes({0x05, 0x03, 0x00, 0x02, 0xFF, 0x00}));
    EXPECT_FALSE(Packet::AudioPos(pos.Encode(false), false).empty_talking_flags);

    // Mono type 0x36 with no streams, dictseq 4 and zero talkers sets the flag on decode.
    const Packet::AudioMono mono(Bytes({0x05, 0x36, 0x00, 0x02, 0x00, 0x04, 0x00}), false);
    EXPECT_TRUE(mono.empty_talking_flags);
    EXPECT_EQ(mono.dictseq, 4);
    EXPECT_EQ(mono.Summary(), "AUDIOMONOTF Seq 2 dictseq 4");
}

TEST(StreamAudio, MonoGoldenBytesAndTexts) {
    Packet::AudioMono mono;
    mono.seq_no = 1;
    Packet::AudioStream& stream = mono.streams.emplace_back();
    stream.channel = 2;
    FillFiveBytes(stream.payload);
    Packet::TalkerDictChange change;
    change.talker = 0x81;
    change.long_id = 5;
    change.level = 3;
    mono.dict_changes.push_back(change);
    mono.dictseq = 1;
    // Mono streams carry no direction byte. The wire is seq 1, one stream with header 0x02 and its
    // payload, then dictseq 1, no talkers, and one change: talker 0x81 to long id 5 at level 3.
    ExpectPlainWire(mono, Bytes({0x05, 0x37, 0x00, 0x01, 0x01, 0x02}) + FiveBytesWire(false) +
                              Bytes({0x01, 0x00, 0x01, 0x81, 0x05, 0x03}));
    EXPECT_EQ(mono.Summary(), "AUDIOMONOTFDICT Seq 1 dictseq 1");
    EXPECT_EQ(mono.Detail(), "AUDIOMONO  =>Channels 2, Codec 21AUDIOMONOTFDICT  => talker129(5) level: 3");

    mono.dict_changes.clear();
    // With no changes and no talkers, the type falls back to the plain mono 0x05 and dictseq is no
    // longer written.
    ExpectPlainWire(mono, Bytes({0x05, 0x05, 0x00, 0x01, 0x01, 0x02}) + FiveBytesWire(false));
    EXPECT_EQ(mono.Summary(), "AUDIOMONO Seq 1");
}

TEST(StreamAudio, SecondPayloadFollowsTheFirst) {
    const std::string second = Bytes({0x14, 0x43, 0x01, 0x77});
    // Header 0xC5 is channel 5 with the reset bit and the 0x80 bit, which announces a second
    // payload right after the first. The next header, 0x01, is channel 1 with neither bit.
    const std::string wire =
        Bytes({0x05, 0x05, 0x00, 0x01, 0x02, 0xC5, 0x01}) + FiveBytesWire(false) + second + FiveBytesWire(false);
    Packet::AudioMono mono(wire, false);
    ASSERT_EQ(mono.streams.size(), 2u);
    EXPECT_EQ(mono.streams[0].channel, 5);
    EXPECT_TRUE(mono.streams[0].reset_toggle);
    ASSERT_TRUE(mono.streams[0].second_payload);
    // The second payload starts with codec 0x14 = 20 and holds one data byte, 0x77.
    EXPECT_EQ(mono.streams[0].second_payload->codec_id, 20);
    EXPECT_EQ(*mono.streams[0].second_payload->DataArray(), std::vector<uint8_t>{0x77});
    EXPECT_EQ(mono.streams[1].channel, 1);
    EXPECT_FALSE(mono.streams[1].second_payload);
    ExpectPlainWire(mono, wire);

    // The reading constructor takes one stream, header and payloads together.
    wiretest::FieldPacket message(Bytes({0x05, 0x42, 0xC5}) + FiveBytesWire(false) + second, false, false);
    std::unique_ptr<Packet::AudioStream> read;
    message.read = [&](wiretest::FieldPacket& p) { read = std::make_unique<Packet::AudioStream>(p); };
    // Decode calls the read hook, which builds one stream from the packet's current read position.
    message.Decode();
    EXPECT_EQ(read->channel, 5);
    EXPECT_TRUE(read->second_payload);

    // The positional kind reads its direction code after the header.
    wiretest::FieldPacket positional(Bytes({0x05, 0x42, 0x03, 0xC0}) + FiveBytesWire(false), false, false);
    std::unique_ptr<Packet::AudioStreamPos> readPos;
    positional.read = [&](wiretest::FieldPacket& p) { readPos = std::make_unique<Packet::AudioStreamPos>(p); };
    positional.Decode();
    EXPECT_EQ(readPos->channel, 3);
    EXPECT_FALSE(readPos->reset_toggle);
    // Header 0x03 is channel 3 without the reset bit, and code 0xC0 reads back as 270.
    EXPECT_EQ(readPos->ChanAng, 270);
    EXPECT_FALSE(readPos->second_payload);
}

TEST(StreamAudio, DecodingErrors) {
    const std::string wire = Bytes({0x05, 0x03, 0x00, 0x01, 0x40, 0x01, 0x42, 0x80}) + FiveBytesWire(false);
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {wire, ""},
        {wire + Bytes({0x00}), "Extra data"},
        {wire.substr(0, 8), "End of data"},
        {Bytes({0x05, 0x03, 0x00, 0x01, 0x40, 0x09, 0x42, 0x80}) + FiveBytesWire(false), "End of data"},
        {Bytes({0x05, 0x35, 0x00, 0x01, 0x40, 0x00, 0x01, 0x00, 0x05}), "End of data"},
        {Bytes({0x03}) + wire.substr(1), "Unsupported version"},
        {wire.substr(0, 9) + Bytes({0x41}) + wire.substr(10), "Invalid field"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { Packet::AudioPos pos(c.bytes, false); }), c.error) << Hex(c.bytes);
    }
}

TEST(StreamAudio, DirectionCodes) {
    const struct {
        int angle;
        int code;
        int back;
    } cases[] = {{0, 0x00, 0}, {1, 0x00, 0}, {2, 0x01, 1}, {90, 0x40, 90}, {180, 0x80, 180}, {270, 0xC0, 270},
                 {357, 0xFD, 355}, {358, 0xFE, 357}, {359, 0x00, 0}, {360, 0x00, 0}, {361, 0xFF, 361},
                 {400, 0x1C, 39}};
    // Apart from 359, which gives 0 rather than 0xFF, and 361, the no-direction value kept as
    // 0xFF, the rows fit code = angle*256/360 truncated. So 2 gives 1.42, hence 0x01, and 400 is
    // first taken modulo 360, giving 0x1C. Going back, angle = code*360/256 truncated, so 0xFD
    // gives 355.
    for (const auto& c : cases) {
        EXPECT_EQ(Packet::DirectionCode(static_cast<uint16_t>(c.angle)), c.code) << c.angle;
        EXPECT_EQ(Packet::DirectionAngle(static_cast<uint8_t>(c.code)), c.back) << c.angle;
    }
    // Both ways truncate: a code read back and sent again loses at most one step.
    for (int code = 0; code < 255; ++code) {
        const int again = Packet::DirectionCode(Packet::DirectionAngle(static_cast<uint8_t>(code)));
        EXPECT_TRUE(again == code || again == code - 1) << code;
    }
}

// The relative direction in double precision, with the same factor.
void ReferenceDirection(int chanAng, int cliAng, double& x, double& y) {
    // Uses the float value of 3.14 and rounds the radians to float, which lets the loop below
    // compare within 2e-7.
    const double angle = static_cast<float>((chanAng - cliAng) * static_cast<double>(3.14f) / 180.0);
    x = -std::sin(angle);
    y = std::cos(angle);
}

TEST(StreamAudio, RelativeDirection) {
    Packet::AudioPos pos;
    Packet::AudioStreamPos stream;
    float x = 5;
    float y = 5;

    stream.ChanAng = 90;
    pos.CliAng = 0;
    // The result is x = -sin and y = cos of ChanAng - CliAng in these radians; 90 - 0 gives 90 *
    // 3.14 / 180 = 1.570, just short of pi/2.
    RelativeDirection(pos, stream, &x, &y);
    EXPECT_NEAR(x, -1.0, 1e-6);
    EXPECT_NEAR(y, 0.0008, 0.00005);  // not 0: the factor is 3.14, not pi

    stream.ChanAng = 123;
    pos.CliAng = 123;
    RelativeDirection(pos, stream, &x, &y);
    EXPECT_EQ(x, 0.0f);
    // Equal angles give -sin(0), which is a negative zero.
    EXPECT_TRUE(std::signbit(x));
    EXPECT_EQ(y, 1.0f);

    for (int chan = 0; chan < 360; chan += 7) {
        for (int cli = 0; cli < 360; cli += 11) {
            stream.ChanAng = static_cast<uint16_t>(chan);
            pos.CliAng = static_cast<uint16_t>(cli);
            double rx = 0;
            double ry = 0;
            ReferenceDirection(chan, cli, rx, ry);
            RelativeDirection(pos, stream, &x, &y);
            ASSERT_NEAR(x, rx, 2e-7) << chan << " " << cli;
            ASSERT_NEAR(y, ry, 2e-7) << chan << " " << cli;
        }
    }

    // No direction counts as 0 on either side, never as about 361 degrees.
    stream.ChanAng = Packet::kNoDirection;
    pos.CliAng = 0;
    // With ChanAng counted as 0 and CliAng 0, the result is the same as for equal angles.
    RelativeDirection(pos, stream, &x, &y);
    EXPECT_EQ(x, -0.0f);
    EXPECT_EQ(y, 1.0f);
    pos.CliAng = 90;
    // 0 - 90 = -90 degrees gives x = -sin of about -pi/2, close to 1.
    RelativeDirection(pos, stream, &x, &y);
    EXPECT_NEAR(x, 1.0, 1e-6);
    stream.ChanAng = 90;
    pos.CliAng = Packet::kNoDirection;
    float onlyY = 5;
    // A null pointer skips that output; CliAng with no direction counts as 0, so ChanAng 90 again
    // gives y of about 0.0008.
    RelativeDirection(pos, stream, nullptr, &onlyY);
    EXPECT_NEAR(onlyY, 0.0008, 0.00005);
    float onlyX = 5;
    RelativeDirection(pos, stream, &onlyX, nullptr);
    EXPECT_NEAR(onlyX, -1.0, 1e-6);
}

TEST(StreamAudio, CopiesOutliveTheirSource) {
    // The engine plays a received audio packet as a one-stream positional packet holding a copy of its
    // payload; the copy stays readable when the packet has gone.
    auto audio = std::make_unique<Packet::Audio>(Bytes({0x05, 0x00, 0x00, 0x00, 0x00, 0x07}) + FiveBytesWire(true),
                                                 false);
    Packet::AudioPos pos;
    Packet::AudioStreamPos& stream = pos.streams.emplace_back();
    stream.payload.CopyFrom(audio->payload);
    auto original = std::make_unique<Packet::AudioStreamPos>(stream);
    original->second_payload = std::make_unique<AudioPayload>();
    original->second_payload->CopyFrom(audio->payload);
    // The copy constructor also copies the second payload, which is read after its source is
    // reset.
    const Packet::AudioStreamPos copy(*original);
    audio.reset();
    original.reset();
    EXPECT_EQ(*pos.streams[0].payload.DataArray(), std::vector<uint8_t>(5, 0xAA));
    EXPECT_EQ(*copy.payload.DataArray(), std::vector<uint8_t>(5, 0xAA));
    EXPECT_EQ(*copy.second_payload->DataArray(), std::vector<uint8_t>(5, 0xAA));
    EXPECT_FALSE(copy.payload.DataOwned());
    // The encoding is seq 0, CliAng 0 and one stream with header 0x00 and ChanAng 0, followed by
    // the copied payload.
    EXPECT_EQ(Hex(pos.Encode(false)), Hex(Bytes({0x05, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}) +
                                          FiveBytesWire(false)));
}

TEST(StreamAudio, ListsBeyond255AreCutWithAWarning) {
    Logger logger(DEBUG, nullptr, false, nullptr, nullptr, true);
    logger.SetLogSize(100);
    Packet::AudioMono mono;
    mono.SetLogger(&logger);
    // 256 entries in each list is one more than a one-byte count can hold.
    for (int i = 0; i < 256; ++i) {
        FillFiveBytes(mono.streams.emplace_back().payload);
        mono.talkers.emplace_back().talker = static_cast<uint8_t>(i);
        mono.dict_changes.emplace_back().long_id = static_cast<uint64_t>(i);
    }
    // Each list is cut to its first 255 entries on encode, so the last change kept has long id
    // 254.
    const Packet::AudioMono received(mono.Encode(false), false);
    EXPECT_EQ(received.streams.size(), 255u);
    EXPECT_EQ(received.talkers.size(), 255u);
    EXPECT_EQ(received.dict_changes.size(), 255u);
    EXPECT_EQ(received.dict_changes.back().long_id, 254u);
    // One warning for each list that was cut: streams, talkers and dictionary changes.
    EXPECT_EQ(logger.RecentLines(WARNING).size(), 3u);
}

TEST(StreamAudio, InterserverAudio) {
    Packet::InterserverAudio bundle;
    // An empty bundle is the version, type 0x2B and an avatar count of 0.
    EXPECT_EQ(Hex(bundle.Encode(false)), "052b00");
    Packet::InterserverAudio::Avatar& avatar = bundle.avatars.emplace_back();
    EXPECT_EQ(avatar.avatar_id, ~uint64_t{0});
    avatar.avatar_id = 9;
    avatar.seq_no = 300;
    avatar.TalkingVolume = 50;
    avatar.talking_set = {1, 2};
    FillFiveBytes(avatar.payload);
    // One avatar: id 9, seq 300 as the varint 0x82 0x2C, volume 0x32 = 50, a talking set of the
    // two ids 1 and 2, then the payload.
    const std::string wire = Bytes({0x05, 0x2B, 0x01, 0x09, 0x82, 0x2C, 0x32, 0x02, 0x01, 0x02}) + FiveBytesWire(true);
    ExpectPlainWire(bundle, wire);
    EXPECT_EQ(bundle.Summary(), "INTERSERVERAUDIO");
    EXPECT_EQ(bundle.Detail(), "INTERSERVERAUDIO  =>Avatar 9, TalkingVolume: 50 , Codec 21\n"
                               "INTERSERVERAUDIO   ->Talking set {1 2 }\n");

    // A longer group sequence keeps the low 16 bits of the frame number.
    const Packet::InterserverAudio longer(
        Bytes({0x05, 0x2B, 0x01, 0x09, 0x84, 0x80, 0x81, 0x00, 0x32, 0x00}) + FiveBytesWire(true), false);
    // The varint 0x84 0x80 0x81 0x00 is 4<<21 + 1<<7 = 0x800080, of which seq_no keeps 0x0080.
    EXPECT_EQ(longer.avatars[0].seq_no, 0x0080);
    EXPECT_EQ(ErrorOf([&] { Packet::InterserverAudio cut(wire.substr(0, wire.size() - 1), false); }),
              "End of data");

    const Packet::InterserverAudio::Avatar copy(bundle.avatars[0]);
    // DataArray compares equal on the copy and on the source, so the copied avatar shares the
    // payload data instead of holding a new buffer.
    EXPECT_EQ(copy.payload.DataArray(), bundle.avatars[0].payload.DataArray());
    EXPECT_EQ(copy.talking_set, bundle.avatars[0].talking_set);
}

}  // namespace
