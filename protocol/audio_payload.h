#pragma once
// One block of voice inside an audio-server message: 32-bit float samples, codec bytes, or both. A sender
// fills the samples and the payload encodes itself with its codec when the message is written; a receiver
// reads the codec bytes and the payload decodes itself, applies the sender's gain and converts to the
// codec's rate when asked for samples. Once a side is valid it stays valid.
//
// The two arrays are shared blocks: payloads that share one (CopyFrom, Detach) keep it alive between them,
// so a copy stays readable after its source is gone. The owned flags say which payload counts as the owner:
// only the owner converts its array in place, and handing samples to a caller moves the ownership out.
//
// Array reads never go past the array, whatever the counts say: an absent array stands for silence.
//
// Wire form, written and read inside a message:
//   [codec id] [packed: 48000 / data_rate in bits 0-3; 0x80 flags follow; 0x40 codec bytes follow;
//   0x20 gain follows] [flags] [n, var] [n bytes] [peak, float, when the message carries peaks] [gain, var]

#include "protocol/codec.h"
#include "protocol/packet.h"

#include <cstdint>
#include <memory>
#include <vector>

class AudioPayload {
public:
    using Samples = std::shared_ptr<std::vector<float>>;
    using Bytes = std::shared_ptr<std::vector<uint8_t>>;

    static constexpr uint16_t kUnitGain = 256;
    static constexpr uint32_t kWireRate = 16000;
    static constexpr uint32_t kWireSampleCount = 960;

    AudioPayload() = default;
    AudioPayload(AudioPayload&&) noexcept = default;
    AudioPayload& operator=(AudioPayload&&) noexcept = default;
    // Copies are made explicitly, with CopyFrom (sharing) or Clone (deep).
    AudioPayload(const AudioPayload&) = delete;
    AudioPayload& operator=(const AudioPayload&) = delete;

    // Appends the wire form to the message, encoding first when needed.
    static void Write(Packet::Packet& message, AudioPayload& payload, bool with_peak);
    // Reads the wire form at the message's cursor. Throws InvalidField ("packed_rate invalid") for a rate
    // other than 16000 Hz, after the rest has been read.
    static void Read(Packet::Packet& message, AudioPayload& payload, bool with_peak);

    // Makes the encoded side valid: NoData without valid samples, NoCodec without a codec, and whatever the
    // codec throws.
    void EnsureEncoded();
    // Makes the sample side valid: NoData without valid codec bytes, NoCodec without a codec, WrongCodec when
    // the codec's id is not codec_id, and whatever the codec throws. Applies the gain and the rate conversion.
    void EnsureDecoded();
    // Scales the samples by factor, but never lifts the peak above 1.0; sets peak.
    void ApplyGain(float factor);
    // Converts the samples to the codec's rate (integer ratios; upsampling interpolates from the codec's
    // carried sample, and delays by one input sample).
    void ConvertToCodecRate();

    // Attaches samples; a null array stands for silence. The payload owns them only when owned is true and
    // the array is present.
    void SetSamples(Samples samples, uint32_t count, bool owned);
    // Attaches codec bytes in the same way. Set data_rate before writing such a payload.
    void SetData(Bytes data, uint32_t length, bool owned);
    // Decodes when needed, then returns the samples and their count. With take_ownership, the caller gets an
    // array of its own: the payload's array with its ownership when the payload owned it, else a fresh copy.
    // Without, the payload's array as it is.
    Samples GetSamples(uint32_t& count, bool take_ownership);

    // Every field of other, sharing its arrays without owning them.
    void CopyFrom(const AudioPayload& other);
    // Every field, with fresh copies of the arrays, owned by the copy.
    std::unique_ptr<AudioPayload> Clone() const;
    // Every field; the new payload takes over the ownership of both arrays, this one keeps them unowned.
    std::unique_ptr<AudioPayload> Detach();
    void ReleaseSamples();
    void ReleaseData();

    // True when the valid side holds no array (the encoded side counting first), or no side is valid.
    bool IsEmpty() const;
    // False for the codec ids 1, 2, 20 and 21.
    bool HasUnknownCodec() const;

    bool HasSamples() const { return has_samples_; }
    bool SamplesOwned() const { return samples_owned_; }
    const Samples& SampleArray() const { return samples_; }
    bool HasData() const { return has_data_; }
    bool DataOwned() const { return data_owned_; }
    const Bytes& DataArray() const { return data_; }

    uint32_t sample_count = 0;
    uint32_t data_length = 0;
    uint32_t data_rate = 0;    // Hz that the codec bytes represent
    uint32_t sample_rate = 0;  // Hz of the samples
    Codec* codec = nullptr;    // not owned
    CodecId codec_id = 0;      // the codec that produced the bytes
    uint16_t gain = kUnitGain; // applied after decoding, in 1/256 units
    float peak = 0.0f;         // largest absolute sample value
    uint8_t flags = 0;         // carried for the receiving engine

private:
    // Attach an array without touching the side's valid flag.
    void HoldSamples(Samples samples, uint32_t count, bool owned);
    void HoldData(Bytes data, uint32_t length, bool owned);
    // The samples that can be read: the count, but never past the array.
    uint32_t SampleExtent() const;
    uint32_t DataExtent() const;
    // Gives the payload an array of its own for the conversion: in place when it owns one.
    std::vector<float>& OwnedSamples();
    void Downsample(uint32_t step, uint32_t newCount);
    void Upsample(uint32_t factor, uint32_t newCount);

    bool samples_owned_ = false;
    bool has_samples_ = false;
    Samples samples_;
    bool has_data_ = false;
    bool data_owned_ = false;
    Bytes data_;
};
