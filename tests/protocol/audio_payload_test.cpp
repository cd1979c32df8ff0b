// The audio payload: its wire form, its codec round trips and their errors, gain, rate conversion and the
// ownership of its arrays.
#include "protocol/audio_payload.h"
#include "protocol/packet_exception.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/protocol/audio_packet_check.h"
#include "tests/protocol/fake_codec.h"
#include "tests/protocol/field_packet.h"
#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;
using wiretest::ErrorOf;
using wiretest::FakeCodec;
using wiretest::FieldPacket;

// Wraps the values in a new shared array, the form SetSamples takes.
AudioPayload::Samples SampleArray(std::vector<float> values) {
    return std::make_shared<std::vector<float>>(std::move(values));
}

AudioPayload::Bytes ByteArray(std::vector<uint8_t> values) {
    return std::make_shared<std::vector<uint8_t>>(std::move(values));
}

// The payload's wire form inside a message of its own (header 05 42).
std::string WirePayload(AudioPayload& payload, bool withPeak) {
    FieldPacket message(0x42, false);
    message.write = [&](FieldPacket& p) { AudioPayload::Write(p, payload, withPeak); };
    // Encoding gives the two header bytes and then the payload; substr(2) keeps only the payload.
    return message.Encode(false).substr(2);
}

// Reads a payload from its wire form; the exception's detail when it throws, else "".
std::string ReadPayload(const std::string& wire, AudioPayload& payload, bool withPeak) {
    // The header is put back in front so that Decode reads the given bytes as the message body
    // through read.
    FieldPacket message(Bytes({0x05, 0x42}) + wire, false, false);
    message.read = [&](FieldPacket& p) { AudioPayload::Read(p, payload, withPeak); };
    try {
        message.Decode();
    } catch (const Packet::Exception& e) {
        // Joined as "what: detail", the form the tables compare against, for example "Invalid
        // field: packed_rate invalid".
        return e.what + ": " + e.detail;
    }
    return "";
}

// Codec id 21, 16000 Hz, five bytes 0xAA, peak 1.0, as given to a sender.
AudioPayload FivePayload(uint16_t gain, uint8_t flags) {
    AudioPayload payload;
    payload.codec_id = 21;
    payload.data_rate = 16000;
    payload.SetData(ByteArray(std::vector<uint8_t>(5, 0xAA)), 5, true);
    payload.peak = 1.0f;
    payload.gain = gain;
    payload.flags = flags;
    return payload;
}

// Each wire form is the codec id 0x15 (21), a packed byte, an optional flags byte, the length 0x05
// and five bytes, the big-endian float 1.0 when the peak is sent, then the gain when it is not
// 256. In the packed byte, 0x40 marks codec bytes, 0x20 a gain and 0x80 a flags byte, and the low
// four bits hold 48000 / 16000 = 3. The gain goes in seven-bit groups whose high bit means more
// follows: 128 is 0x81 0x00, and 300 is 0x82 0x2C, 2 * 128 + 44.
TEST(AudioPayloadWire, GoldenBytes) {
    const std::string five = Bytes({0x05, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    const std::string peak = Bytes({0x3F, 0x80, 0x00, 0x00});
    const struct {
        uint16_t gain;
        uint8_t flags;
        bool withPeak;
        std::string wire;
    } cases[] = {
        {256, 0, true, Bytes({0x15, 0x43}) + five + peak},
        {256, 0, false, Bytes({0x15, 0x43}) + five},
        {128, 0, true, Bytes({0x15, 0x63}) + five + peak + Bytes({0x81, 0x00})},
        {128, 0, false, Bytes({0x15, 0x63}) + five + Bytes({0x81, 0x00})},
        {256, 0x03, true, Bytes({0x15, 0xC3, 0x03}) + five + peak},
        {300, 0x01, false, Bytes({0x15, 0xE3, 0x01}) + five + Bytes({0x82, 0x2C})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.wire));
        AudioPayload payload = FivePayload(c.gain, c.flags);
        EXPECT_EQ(Hex(WirePayload(payload, c.withPeak)), Hex(c.wire));

        AudioPayload received;
        EXPECT_EQ(ReadPayload(c.wire, received, c.withPeak), "");
        EXPECT_EQ(received.codec_id, 21);
        EXPECT_EQ(received.gain, c.gain);
        EXPECT_EQ(received.flags, c.flags);
        // Without the peak on the wire, the received peak keeps its default of 0.
        EXPECT_EQ(received.peak, c.withPeak ? 1.0f : 0.0f);
        EXPECT_EQ(received.data_length, 5u);
        ASSERT_TRUE(received.DataArray());
        EXPECT_EQ(*received.DataArray(), std::vector<uint8_t>(5, 0xAA));
        EXPECT_TRUE(received.HasData());
        // A received payload owns the byte array it read and has no samples until it is decoded,
        // yet it already reports 960 samples at 16000 Hz.
        EXPECT_TRUE(received.DataOwned());
        EXPECT_FALSE(received.HasSamples());
        EXPECT_EQ(received.sample_rate, 16000u);
        EXPECT_EQ(received.data_rate, 16000u);
        EXPECT_EQ(received.sample_count, 960u);
    }
}

TEST(AudioPayloadWire, WithoutCodecBytesOnlyIdAndPackedByte) {
    // A gain is only sent with codec bytes.
    AudioPayload payload;
    // A null sample array with a count still counts as present samples, so Write has nothing to
    // encode and never calls the codec.
    payload.SetSamples(nullptr, 960, true);
    FakeCodec codec(21);
    payload.codec = &codec;
    payload.gain = 128;
    // "1503" is id 21, taken from the attached codec, and packed byte 0x03, the rate bits alone:
    // neither the 0x40 bytes bit nor the 0x20 gain bit is set, though the gain is 128.
    EXPECT_EQ(Hex(WirePayload(payload, true)), "1503");
    EXPECT_EQ(codec.encodeCalls, 0);
    EXPECT_TRUE(payload.HasData());
    EXPECT_FALSE(payload.DataArray());
}

TEST(AudioPayloadWire, AttachedCodecNamesTheBytes) {
    AudioPayload payload = FivePayload(256, 0);
    FakeCodec codec(20);
    payload.codec = &codec;
    // With a codec attached, the first byte comes from the codec, 0x14 for 20, even though the
    // payload's own codec_id is 21.
    EXPECT_EQ(Hex(WirePayload(payload, false)).substr(0, 4), "1443");
}

// Only the low four bits 3, that is 48000 / 16000, read back, with or without the 0x40 bytes bit.
TEST(AudioPayloadWire, OnlyTheRate16000IsAccepted) {
    const struct {
        int packed;
        const char* error;
    } cases[] = {
        {0x41, "Invalid field: packed_rate invalid"}, {0x42, "Invalid field: packed_rate invalid"},
        {0x44, "Invalid field: packed_rate invalid"}, {0x40, "Invalid field: packed_rate invalid"},
        {0x4F, "Invalid field: packed_rate invalid"}, {0x00, "Invalid field: packed_rate invalid"},
        {0x43, ""},
        {0x03, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packed);
        // With 0x40 set, a body of length 2 follows, so the read consumes codec bytes before it
        // reaches the rate check.
        const std::string bytes = (c.packed & 0x40) ? Bytes({0x02, 0x11, 0x22}) : "";
        AudioPayload payload;
        EXPECT_EQ(ReadPayload(Bytes({0x15, c.packed}) + bytes, payload, false), c.error);
        // The codec bytes were read before the rate was refused, and stay with the payload.
        EXPECT_EQ(payload.DataArray() != nullptr, (c.packed & 0x40) != 0);
        // HasData is true only when the whole read succeeded, even though a refused read keeps its
        // byte array.
        EXPECT_EQ(payload.HasData(), *c.error == '\0');
    }
}

TEST(AudioPayloadWire, ZeroOrWideDataRateIsRefusedBeforeWriting) {
    // 48000 / 0 divides by zero, and a rate below 3200 Hz would spill into the flag bits.
    for (const uint32_t rate : {0u, 3000u}) {
        AudioPayload payload = FivePayload(256, 0);
        payload.data_rate = rate;
        try {
            WirePayload(payload, true);
            FAIL() << rate;
        } catch (const Packet::Exception& e) {
            EXPECT_EQ(e.what, "Invalid field");
            EXPECT_EQ(e.detail, "data_rate invalid");
        }
    }
}

TEST(AudioPayloadCodec, EncodeAndDecodeThroughTheCodec) {
    FakeCodec codec(21);
    AudioPayload sent;
    sent.codec = &codec;
    sent.sample_rate = 16000;
    std::vector<float> frame(960);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i % 7) / 10.0f - 0.3f;
    sent.SetSamples(SampleArray(frame), 960, true);
    // Writing a payload that holds only samples encodes them first: the codec gets 960 samples and
    // a capacity of four bytes per sample, and the payload ends up owning 960 bytes with codec id
    // 21 and data rate 16000.
    const std::string wire = WirePayload(sent, true);
    EXPECT_EQ(codec.encodeCount, 960u);
    EXPECT_EQ(codec.encodeCapacity, 960u * 4);
    EXPECT_EQ(sent.data_length, 960u);
    EXPECT_TRUE(sent.DataOwned());
    EXPECT_EQ(sent.codec_id, 21);
    EXPECT_EQ(sent.data_rate, 16000u);

    AudioPayload received;
    ASSERT_EQ(ReadPayload(wire, received, true), "");
    received.codec = &codec;
    uint32_t count = 0;
    // With false, GetSamples decodes through the attached codec, which gets a capacity of 960
    // samples, and the payload keeps and owns the decoded array.
    const AudioPayload::Samples samples = received.GetSamples(count, false);
    EXPECT_EQ(codec.decodeCapacity, 960u);
    EXPECT_EQ(codec.decodeLength, 960u);
    ASSERT_EQ(count, 960u);
    ASSERT_TRUE(samples);
    // 960 samples went into 960 bytes, one byte per sample, and the tolerance allows for what that
    // round trip loses.
    for (size_t i = 0; i < frame.size(); ++i) ASSERT_NEAR((*samples)[i], frame[i], 0.006) << i;
    EXPECT_TRUE(received.HasSamples());
    EXPECT_TRUE(received.SamplesOwned());
}

TEST(AudioPayloadCodec, DecodingAppliesTheSendersGain) {
    FakeCodec codec(21);
    AudioPayload payload = FivePayload(128, 0);
    payload.data_rate = 16000;
    payload.sample_rate = 16000;
    payload.sample_count = 5;
    // The bytes are offsets around 128; with gain 128, the bytes 168 and 108 decode to 0.2 and
    // -0.1.
    payload.SetData(ByteArray({128 + 40, 128 - 20, 128, 128, 128}), 5, true);
    payload.codec = &codec;
    payload.EnsureDecoded();
    const std::vector<float>& s = *payload.SampleArray();
    EXPECT_FLOAT_EQ(s[0], 0.2f);
    EXPECT_FLOAT_EQ(s[1], -0.1f);
    // The peak follows the decoded samples and replaces the 1.0 that FivePayload set.
    EXPECT_FLOAT_EQ(payload.peak, 0.2f);
}

TEST(AudioPayloadCodec, RateBitsWithoutBytesDecodeToNoSamples) {
    AudioPayload payload;
    ASSERT_EQ(ReadPayload(Bytes({0x15, 0x03}), payload, true), "");
    FakeCodec codec(21);
    payload.codec = &codec;
    // Decoding rate bits without bytes gives present samples with no array and never calls the
    // codec; GetSamples then returns null with a count of 960, and the payload counts as empty.
    payload.EnsureDecoded();
    EXPECT_TRUE(payload.HasSamples());
    EXPECT_FALSE(payload.SampleArray());
    EXPECT_EQ(codec.decodeCalls, 0);
    EXPECT_TRUE(payload.IsEmpty());
    uint32_t count = 0;
    EXPECT_FALSE(payload.GetSamples(count, true));
    EXPECT_EQ(count, 960u);
}

TEST(AudioPayloadCodec, MissingSideCodecOrWrongCodec) {
    FakeCodec codec21(21);
    FakeCodec codec20(20);

    AudioPayload empty;
    // With neither side present, both directions report "No data" before any codec is checked.
    EXPECT_EQ(ErrorOf([&] { empty.EnsureEncoded(); }), "No data");
    EXPECT_EQ(ErrorOf([&] { empty.EnsureDecoded(); }), "No data");

    AudioPayload samples;
    samples.SetSamples(SampleArray({0.1f}), 1, true);
    // Samples without an attached codec cannot be encoded, and the failed attempt leaves no data
    // behind.
    EXPECT_EQ(ErrorOf([&] { samples.EnsureEncoded(); }), "No codec");
    EXPECT_FALSE(samples.HasData());

    AudioPayload received;
    ASSERT_EQ(ReadPayload(Bytes({0x14, 0x43, 0x01, 0x80}), received, false), "");
    EXPECT_EQ(received.codec_id, 20);
    // Without a codec the error is "No codec"; with a codec of another id it is "Wrong codec", and
    // that codec's decoder is never called.
    EXPECT_EQ(ErrorOf([&] { received.EnsureDecoded(); }), "No codec");
    received.codec = &codec21;
    EXPECT_EQ(ErrorOf([&] { received.EnsureDecoded(); }), "Wrong codec");
    EXPECT_FALSE(received.HasSamples());
    EXPECT_EQ(codec21.decodeCalls, 0);
    received.codec = &codec20;
    EXPECT_EQ(ErrorOf([&] { received.EnsureDecoded(); }), "");
    EXPECT_TRUE(received.HasSamples());
}

TEST(AudioPayloadCodec, EncodedSideIsNeverRecomputed) {
    AudioPayload payload = FivePayload(256, 0);
    payload.SetSamples(SampleArray({0.5f, 0.5f}), 2, true);
    FakeCodec other(20);
    payload.codec = &other;
    // Both sides are present, so nothing is encoded: the codec with id 20 is not called, and the
    // existing bytes and id 21 stay.
    payload.EnsureEncoded();
    EXPECT_EQ(other.encodeCalls, 0);
    EXPECT_EQ(payload.codec_id, 21);
    EXPECT_EQ(*payload.DataArray(), std::vector<uint8_t>(5, 0xAA));
}

TEST(AudioPayloadCodec, CodecFailurePassesThroughAndTheArrayStaysOwned) {
    FakeCodec codec(21);
    AudioPayload sent;
    sent.codec = &codec;
    sent.sample_rate = 16000;
    sent.SetSamples(SampleArray({0.1f, 0.2f}), 2, true);
    // failNext makes the codec's next call throw, and EnsureEncoded lets that exception through
    // unchanged.
    codec.failNext = true;
    try {
        sent.EnsureEncoded();
        FAIL();
    } catch (const CodecFail& e) {
        EXPECT_EQ(e.category, "Codec Failure");
        EXPECT_EQ(e.message, "fake encoding failed");
    }
    // After the failure no data is present, yet DataOwned stays true, and the next call encodes
    // the two samples into two bytes.
    EXPECT_FALSE(sent.HasData());
    EXPECT_TRUE(sent.DataOwned());
    sent.EnsureEncoded();
    EXPECT_TRUE(sent.HasData());
    EXPECT_EQ(sent.data_length, 2u);

    AudioPayload received = FivePayload(256, 0);
    received.sample_count = 960;
    received.codec = &codec;
    codec.failNext = true;
    EXPECT_THROW(received.EnsureDecoded(), CodecFail);
    EXPECT_FALSE(received.HasSamples());
    EXPECT_TRUE(received.SamplesOwned());
}

// The factor is limited so that no sample exceeds 1: factor 4 on a peak of 0.5 acts as 2, and
// factor 1 on a peak of 4 acts as 0.25. Each call sets the peak anew, replacing the 7.0 set before
// it, and silence stays silent with a peak of 0.
TEST(AudioPayloadGain, LimitsThePeakToOne) {
    const struct {
        float factor;
        std::vector<float> in;
        std::vector<float> out;
        float peak;
    } cases[] = {
        {4.0f, {0.5f, -0.25f}, {1.0f, -0.5f}, 1.0f},
        {1.005f, {0.5f, -0.25f}, {0.5f, -0.25f}, 0.5025f},
        {1.0f, {2.0f, -4.0f}, {0.5f, -1.0f}, 1.0f},
        {0.5f, {0.5f, -0.25f}, {0.25f, -0.125f}, 0.25f},
        {3.0f, {0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f},
    };
    for (const auto& c : cases) {
        AudioPayload payload;
        payload.SetSamples(SampleArray(c.in), static_cast<uint32_t>(c.in.size()), true);
        payload.peak = 7.0f;
        payload.ApplyGain(c.factor);
        EXPECT_EQ(*payload.SampleArray(), c.out) << c.factor;
        EXPECT_FLOAT_EQ(payload.peak, c.peak) << c.factor;
    }
}

TEST(AudioPayloadGain, AbsentOrShortArrayIsSilenceNotARead) {
    AudioPayload absent;
    // A null array with a count of 960 counts as silence: ApplyGain sets the peak to 0 and creates
    // no array.
    absent.SetSamples(nullptr, 960, true);
    absent.peak = 3.0f;
    absent.ApplyGain(2.0f);
    EXPECT_EQ(absent.peak, 0.0f);
    EXPECT_FALSE(absent.SampleArray());

    // A count beyond the array reads (and scales) only what is there.
    AudioPayload shortArray;
    // The count of 960 exceeds the two-element array; the largest magnitude, 0.5, limits factor 4
    // to 2, giving 0.5 and -1.0.
    shortArray.SetSamples(SampleArray({0.25f, -0.5f}), 960, true);
    shortArray.ApplyGain(4.0f);
    EXPECT_EQ(*shortArray.SampleArray(), (std::vector<float>{0.5f, -1.0f}));
    EXPECT_EQ(shortArray.peak, 1.0f);
    EXPECT_EQ(shortArray.Clone()->SampleArray()->size(), 2u);
}

// A payload of samples at 16000 Hz with a codec of another rate.
struct RatePayload {
    // The codec is built with id 21 and the given rate; the struct also keeps the array so tests
    // can tell whether the payload still points at it.
    RatePayload(uint32_t codecRate, std::vector<float> samples, bool owned) : codec(21, codecRate) {
        array = SampleArray(std::move(samples));
        payload.codec = &codec;
        payload.sample_rate = 16000;
        payload.SetSamples(array, static_cast<uint32_t>(array->size()), owned);
    }
    FakeCodec codec;
    AudioPayload::Samples array;
    AudioPayload payload;
};

TEST(AudioPayloadRate, UpsamplingInterpolatesFromTheCarriedSample) {
    // Doubling from 16000 to 32000 Hz: each input sample gives two outputs stepping from the
    // carried sample, which starts at 0, toward it. So 1 gives 0 and 0.5, 2 gives 1 and 1.5, 3
    // gives 2 and 2.5, and the last input, 3, becomes the carried sample.
    RatePayload r(32000, {1, 2, 3}, true);
    r.payload.ConvertToCodecRate();
    EXPECT_EQ(*r.payload.SampleArray(), (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f}));
    EXPECT_EQ(r.payload.SampleArray(), r.array);  // owned: converted in place
    EXPECT_EQ(r.payload.sample_count, 6u);
    EXPECT_EQ(r.payload.sample_rate, 32000u);
    EXPECT_EQ(r.codec.GetCarriedSample(), 3.0f);

    // The next frame, of one sample, continues from there.
    AudioPayload next;
    next.codec = &r.codec;
    next.sample_rate = 16000;
    next.SetSamples(SampleArray({5}), 1, true);
    next.ConvertToCodecRate();
    // From the carried 3 toward 5 gives 3 and 4, and 5 is carried on.
    EXPECT_EQ(*next.SampleArray(), (std::vector<float>{3, 4}));
    EXPECT_EQ(r.codec.GetCarriedSample(), 5.0f);

    // By four, from a carried sample of 5.
    RatePayload four(64000, {1, 3}, true);
    four.codec.SetCarriedSample(5);
    four.payload.ConvertToCodecRate();
    // At four times the rate, from 5 toward 1 steps by -1 (5, 4, 3, 2), then from 1 toward 3 by
    // 0.5 (1, 1.5, 2, 2.5).
    EXPECT_EQ(*four.payload.SampleArray(), (std::vector<float>{5, 4, 3, 2, 1, 1.5f, 2, 2.5f}));
}

TEST(AudioPayloadRate, DownsamplingKeepsEveryStepthSample) {
    RatePayload r(8000, {1, 2, 3, 4, 5, 6, 7}, true);
    // Halving takes the samples at indices 0, 2 and 4; seven samples give 7 / 2 = 3, so the last
    // sample, 7, is dropped.
    r.payload.ConvertToCodecRate();
    EXPECT_EQ(*r.payload.SampleArray(), (std::vector<float>{1, 3, 5}));
    EXPECT_EQ(r.payload.SampleArray(), r.array);
    EXPECT_EQ(r.payload.sample_count, 3u);
}

TEST(AudioPayloadRate, ArrayNotOwnedIsLeftAloneAndReplaced) {
    for (const uint32_t rate : {8000u, 32000u}) {
        RatePayload r(rate, {1, 2, 3, 4}, false);
        // A borrowed array keeps its values, and the converted samples go to a new array the
        // payload owns: four samples become two at 8000 Hz and eight at 32000 Hz.
        r.payload.ConvertToCodecRate();
        EXPECT_EQ(*r.array, (std::vector<float>{1, 2, 3, 4})) << rate;
        EXPECT_NE(r.payload.SampleArray(), r.array);
        EXPECT_TRUE(r.payload.SamplesOwned());
        EXPECT_EQ(r.payload.SampleArray()->size(), rate == 8000u ? 2u : 8u);
    }
}

TEST(AudioPayloadRate, NothingHappensWithoutCodecSamplesOrDifference) {
    RatePayload same(16000, {1, 2}, false);
    // With equal rates the payload keeps the borrowed array and remains a non-owner.
    same.payload.ConvertToCodecRate();
    EXPECT_EQ(same.payload.SampleArray(), same.array);
    EXPECT_FALSE(same.payload.SamplesOwned());

    RatePayload absent(32000, {}, true);
    absent.payload.SetSamples(nullptr, 960, true);
    // With no array, only the count and the rate change: 960 samples at 16000 Hz become 1920 at
    // 32000 Hz.
    absent.payload.ConvertToCodecRate();
    EXPECT_EQ(absent.payload.sample_count, 1920u);
    EXPECT_EQ(absent.payload.sample_rate, 32000u);
    EXPECT_FALSE(absent.payload.SampleArray());
}

TEST(AudioPayloadOwnership, CopiesShareAndOutliveTheirSource) {
    auto source = std::make_unique<AudioPayload>();
    source->SetSamples(SampleArray({0.5f, 0.25f}), 2, true);
    source->SetData(ByteArray({1, 2, 3}), 3, true);
    source->codec_id = 21;
    source->gain = 100;

    AudioPayload copy;
    // CopyFrom shares both arrays and copies the scalar fields, but owns neither array.
    copy.CopyFrom(*source);
    EXPECT_EQ(copy.SampleArray(), source->SampleArray());
    EXPECT_EQ(copy.DataArray(), source->DataArray());
    EXPECT_FALSE(copy.SamplesOwned());
    EXPECT_FALSE(copy.DataOwned());
    EXPECT_EQ(copy.gain, 100);
    EXPECT_EQ(copy.codec_id, 21);

    // The source goes first: the copy still reads its arrays (the sanitizer build checks the reads).
    source.reset();
    EXPECT_EQ(*copy.SampleArray(), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(*copy.DataArray(), (std::vector<uint8_t>{1, 2, 3}));
    // Taking the samples of a payload that does not own them gives a copy of them.
    uint32_t count = 0;
    const AudioPayload::Samples taken = copy.GetSamples(count, true);
    EXPECT_NE(taken, copy.SampleArray());
    EXPECT_EQ(*taken, *copy.SampleArray());
}

TEST(AudioPayloadOwnership, CloneDetachRelease) {
    AudioPayload payload;
    payload.SetSamples(SampleArray({0.5f}), 1, true);
    payload.SetData(ByteArray({9}), 1, true);

    // Clone makes arrays of its own, so writing into the clone's samples leaves the original's 0.5
    // untouched.
    const std::unique_ptr<AudioPayload> clone = payload.Clone();
    EXPECT_NE(clone->SampleArray(), payload.SampleArray());
    EXPECT_NE(clone->DataArray(), payload.DataArray());
    EXPECT_TRUE(clone->SamplesOwned());
    EXPECT_TRUE(clone->DataOwned());
    (*clone->SampleArray())[0] = 0.75f;
    EXPECT_EQ((*payload.SampleArray())[0], 0.5f);

    // Detach moves ownership: the new payload points at the same arrays and owns them, while the
    // original keeps its pointers as a non-owner.
    const std::unique_ptr<AudioPayload> detached = payload.Detach();
    EXPECT_EQ(detached->SampleArray(), payload.SampleArray());
    EXPECT_TRUE(detached->SamplesOwned());
    EXPECT_TRUE(detached->DataOwned());
    EXPECT_FALSE(payload.SamplesOwned());
    EXPECT_FALSE(payload.DataOwned());
    EXPECT_TRUE(payload.HasSamples());

    // The owner hands its own array over and stops owning it.
    uint32_t count = 0;
    const AudioPayload::Samples taken = detached->GetSamples(count, true);
    EXPECT_EQ(taken, detached->SampleArray());
    EXPECT_FALSE(detached->SamplesOwned());
    EXPECT_EQ(count, 1u);

    // Releasing drops both arrays and leaves the payload empty; the taken shared array stays
    // readable and still holds 0.5.
    detached->ReleaseSamples();
    detached->ReleaseData();
    EXPECT_FALSE(detached->HasSamples());
    EXPECT_FALSE(detached->HasData());
    EXPECT_FALSE(detached->SampleArray());
    EXPECT_FALSE(detached->DataArray());
    EXPECT_TRUE(detached->IsEmpty());
    EXPECT_EQ(*taken, std::vector<float>{0.5f});
}

TEST(AudioPayloadOwnership, SetSamplesOwnsOnlyPresentOwnedArrays) {
    AudioPayload payload;
    // Ownership needs both a present array and the owned flag: a null array passed with true is
    // not owned, and neither is a present array passed with false.
    payload.SetSamples(nullptr, 4, true);
    EXPECT_TRUE(payload.HasSamples());
    EXPECT_FALSE(payload.SamplesOwned());
    payload.SetSamples(SampleArray({1}), 1, false);
    EXPECT_FALSE(payload.SamplesOwned());
    payload.SetSamples(SampleArray({1}), 1, true);
    EXPECT_TRUE(payload.SamplesOwned());
}

TEST(AudioPayloadState, IsEmptyAndUnknownCodecs) {
    AudioPayload none;
    EXPECT_TRUE(none.IsEmpty());
    AudioPayload samples;
    samples.SetSamples(SampleArray({0}), 1, true);
    EXPECT_FALSE(samples.IsEmpty());
    AudioPayload noSamples;
    noSamples.SetSamples(nullptr, 960, true);
    EXPECT_TRUE(noSamples.IsEmpty());
    AudioPayload bytes = FivePayload(256, 0);
    EXPECT_FALSE(bytes.IsEmpty());
    // The encoded side decides first.
    bytes.SetSamples(nullptr, 960, true);
    // Samples without an array would leave it empty on their own, as noSamples shows, but the five
    // codec bytes keep it non-empty.
    EXPECT_FALSE(bytes.IsEmpty());

    // All 256 ids are checked, and exactly 1, 2, 20 and 21 are known.
    for (int id = 0; id < 256; ++id) {
        AudioPayload p;
        p.codec_id = static_cast<CodecId>(id);
        EXPECT_EQ(p.HasUnknownCodec(), !(id == 1 || id == 2 || id == 20 || id == 21)) << id;
    }
}

TEST(AudioPayloadState, Construction) {
    const AudioPayload payload;
    EXPECT_FALSE(payload.HasSamples());
    EXPECT_FALSE(payload.SamplesOwned());
    EXPECT_FALSE(payload.HasData());
    EXPECT_FALSE(payload.DataOwned());
    EXPECT_EQ(payload.codec, nullptr);
    // The default gain, 256, is the one value the wire form leaves out, and the peak starts at 0,
    // the value a read without the peak leaves.
    EXPECT_EQ(payload.gain, 256);
    EXPECT_EQ(payload.peak, 0.0f);
    EXPECT_EQ(payload.flags, 0);
}

}  // namespace
