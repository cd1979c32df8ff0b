/*
 * Moves one voice block between float samples, codec bytes and the wire form. Write encodes on
 * demand through EnsureEncoded and packs the rate, plus which optional fields follow, into one
 * byte. Read parses that byte and sets the block to the wire's 16000 Hz and 960 samples.
 * EnsureEncoded and EnsureDecoded each fill in the missing side and run ConvertToCodecRate, which
 * resamples by an integer ratio through Downsample or Upsample on an array that OwnedSamples makes
 * the payload's own. The Hold functions attach arrays without marking a side valid, the Set
 * functions also mark it, and CopyFrom, Clone and Detach differ in which payload ends up owning
 * the arrays.
 */
#include "protocol/audio_payload.h"

#include "protocol/packet_exception.h"
#include "protocol/packet_fields.h"

#include <algorithm>
#include <cmath>

namespace {

// The packed byte holds 48000 / data_rate, so 16000 Hz packs as 3 and 48000 Hz as 1.
constexpr uint32_t kRateNumerator = 48000;
constexpr uint8_t kRateBits = 0x0F;
constexpr uint8_t kFlagsFollow = 0x80;
constexpr uint8_t kDataFollows = 0x40;
constexpr uint8_t kGainFollows = 0x20;

// The packed byte's rate bits, refusing a rate that would spill into the flag bits (or divide by zero).
uint8_t PackedRate(uint32_t dataRate) {
    // Example: 16000 Hz gives 3, while 3000 Hz gives 16, one past the four rate bits, and throws.
    const uint32_t bits = dataRate ? kRateNumerator / dataRate : 0;
    if (dataRate == 0 || bits > kRateBits) throw Packet::InvalidField("data_rate invalid");
    return static_cast<uint8_t>(bits);
}

}  // namespace

void AudioPayload::Write(Packet::Packet& message, AudioPayload& payload, bool with_peak) {
    payload.EnsureEncoded();
    const bool hasBytes = payload.data_ != nullptr;
    uint8_t packed = PackedRate(payload.data_rate);
    // Each flag bit is set exactly when its field is written below, so Read skips exactly the
    // fields that are absent.
    if (payload.flags != 0) packed |= kFlagsFollow;
    if (hasBytes) packed |= kDataFollows;
    if (hasBytes && payload.gain != kUnitGain) packed |= kGainFollows;

    Packet::Fields fields(message);
    // An attached codec supplies the id; without one, codec_id goes out as it was read or set.
    fields.WriteU8(payload.codec ? payload.codec->GetId() : payload.codec_id);
    fields.WriteU8(packed);
    if (payload.flags != 0) fields.WriteU8(payload.flags);
    // Without codec bytes nothing follows the flags: no length, no peak and no gain, even when the
    // gain is not unit.
    if (!hasBytes) return;
    // The length written is the clamped extent, so it never claims more bytes than the array
    // holds.
    const uint32_t n = payload.DataExtent();
    fields.WriteVarUInt32(n);
    fields.WriteBytes(payload.data_->data(), n);
    if (with_peak) fields.WriteFloat(payload.peak);
    if (payload.gain != kUnitGain) fields.WriteVarUInt32(payload.gain);
}

void AudioPayload::Read(Packet::Packet& message, AudioPayload& payload, bool with_peak) {
    Packet::Fields fields(message);
    payload.codec_id = fields.ReadU8();
    const uint8_t packed = fields.ReadU8();
    // Fields are read in Write's order, and each optional field only when its bit is set.
    payload.flags = (packed & kFlagsFollow) ? fields.ReadU8() : 0;
    if (packed & kDataFollows) {
        const uint32_t n = fields.ReadVarUInt32();
        payload.HoldData(std::make_shared<std::vector<uint8_t>>(fields.ReadBytes(n)), n, true);
        // When no codec bytes follow, peak and gain keep whatever values they had before.
        payload.peak = with_peak ? fields.ReadFloat() : 0.0f;
        payload.gain = (packed & kGainFollows) ? static_cast<uint16_t>(fields.ReadVarUInt32()) : kUnitGain;
    }
    const uint8_t rateBits = packed & kRateBits;
    // Only rate bits of 3 pass, since 48000 / 3 is the only quotient equal to 16000. The check
    // runs after every field is read, so the message cursor is already past the payload when it
    // throws.
    if (rateBits == 0 || kRateNumerator / rateBits != kWireRate) throw Packet::InvalidField("packed_rate invalid");
    // The wire always carries 16000 Hz blocks of 960 samples, so these values are set rather than
    // read.
    payload.sample_rate = kWireRate;
    payload.sample_count = kWireSampleCount;
    payload.has_data_ = true;
    payload.data_rate = kWireRate;
}

void AudioPayload::EnsureEncoded() {
    // Once the encoded side is valid it is kept; changing the samples afterwards does not encode
    // them again.
    if (has_data_) return;
    if (!has_samples_) throw Packet::NoData();
    if (!codec) throw Packet::NoCodec();
    // Resampling happens before encoding, so the codec gets samples at its own rate; for example,
    // 960 samples at 48000 Hz become 320 for a 16000 Hz codec.
    ConvertToCodecRate();
    if (samples_) {
        const uint32_t count = SampleExtent();
        // The array belongs to the payload before the codec runs, so that it stays owned when the codec throws.
        HoldData(std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(count) * 4), count * 4, true);
        // written starts at the buffer's capacity of count * 4 bytes; after the codec runs it is
        // clamped to the array, so data_length never exceeds it.
        uint32_t written = data_length;
        codec->Encode(samples_->data(), count, data_->data(), written);
        data_length = std::min(written, static_cast<uint32_t>(data_->size()));
    } else {
        // Absent samples encode to absent bytes, which keeps silence as a null array.
        HoldData(nullptr, 0, false);
    }
    has_data_ = true;
    // data_rate and codec_id come from the codec, so Write packs the codec's own rate.
    data_rate = codec->GetRate();
    codec_id = codec->GetId();
}

void AudioPayload::EnsureDecoded() {
    if (has_samples_) return;
    if (!has_data_) throw Packet::NoData();
    if (!codec) throw Packet::NoCodec();
    // Bytes produced by another codec are refused rather than decoded with the wrong one.
    if (codec->GetId() != codec_id) throw Packet::WrongCodec();
    if (data_) {
        // The array is sized to sample_count (960 after Read) and owned by the payload before the
        // codec writes into it.
        HoldSamples(std::make_shared<std::vector<float>>(sample_count), sample_count, true);
        codec->Decode(data_->data(), DataExtent(), samples_->data(), sample_count);
    } else {
        HoldSamples(nullptr, sample_count, false);
    }
    has_samples_ = true;
    // Gain is applied at the decoded rate, before any resampling; a gain of 512 means a factor of
    // 2.0.
    if (gain != kUnitGain) ApplyGain(static_cast<float>(gain) / kUnitGain);
    // Decoded samples carry the rate that Read set (16000 Hz), so a codec running at 48000 Hz gets
    // them converted, turning 960 samples into 2880.
    ConvertToCodecRate();
}

void AudioPayload::ApplyGain(float factor) {
    const uint32_t n = SampleExtent();
    // m ends as the loudest sample's magnitude.
    float m = 0.0f;
    for (uint32_t i = 0; i < n; ++i) m = std::max(m, std::fabs((*samples_)[i]));
    // An absent array counts as silence, whatever sample_count says.
    if (n == 0 || m == 0.0f) {
        peak = 0.0f;
        return;
    }
    // The factor is capped so the loudest sample lands at 1.0 at most: a factor of 2.0 with m of
    // 0.8 gives g of 1.25 and a peak of 1.0.
    const float g = std::min(factor, 1.0f / m);
    // Factors within about 1% of unity skip the loop, yet peak still reports m * g.
    if (g > 1.01 || g < 0.99) {
        for (uint32_t i = 0; i < n; ++i) (*samples_)[i] *= g;
    }
    peak = m * g;
}

void AudioPayload::ConvertToCodecRate() {
    // Without a codec or a known source rate, nothing changes.
    if (!codec || sample_rate == 0) return;
    const uint32_t target = codec->GetRate();
    const uint32_t source = sample_rate;
    // With no array, only the counts are scaled, so silence stays consistent with the new rate.
    const uint32_t n = samples_ ? SampleExtent() : sample_count;
    if (n == 0 || target == source || target == 0) return;
    // newCount scales by the exact ratio in 64 bits, while the step or factor below is only its
    // integer part: converting 44100 Hz to 16000 Hz keeps every second sample, for n * 16000 /
    // 44100 outputs.
    const auto newCount = static_cast<uint32_t>(static_cast<uint64_t>(n) * target / source);
    if (samples_) {
        if (target < source) {
            Downsample(source / target, newCount);
        } else {
            Upsample(target / source, newCount);
        }
        samples_owned_ = true;
    }
    sample_rate = target;
    sample_count = newCount;
}

std::vector<float>& AudioPayload::OwnedSamples() {
    // An array the payload does not own may be shared with other payloads, so its readable extent
    // is copied before any change in place.
    if (!samples_owned_) {
        const uint32_t n = SampleExtent();
        samples_ = std::make_shared<std::vector<float>>(samples_->begin(), samples_->begin() + n);
        samples_owned_ = true;
    }
    return *samples_;
}

void AudioPayload::Downsample(uint32_t step, uint32_t newCount) {
    std::vector<float>& s = OwnedSamples();
    // Output i reads input i * step >= i: forwards in place never reads what it has written.
    for (uint32_t i = 0; i < newCount; ++i) s[i] = s[static_cast<size_t>(i) * step];
    s.resize(newCount);
}

void AudioPayload::Upsample(uint32_t factor, uint32_t newCount) {
    const auto n = static_cast<int64_t>(SampleExtent());
    std::vector<float>& s = OwnedSamples();
    // The last input is saved before the array is overwritten; it becomes the carried sample that
    // starts the next block's interpolation.
    const float last = s[n - 1];
    const float carried = codec->GetCarriedSample();
    s.resize(std::max<size_t>(newCount, static_cast<size_t>(n) * factor));
    const auto f = static_cast<float>(factor);
    // From the end backwards, so that every input is read before an output overwrites it. A one-sample block
    // has no pairs, only the first group.
    for (int64_t l = n - 2; l >= 0; --l) {
        for (int64_t k = factor - 1; k >= 0; --k) {
            const float kf = static_cast<float>(k);
            // Output group l + 1 ramps from input l toward input l + 1, starting exactly at input
            // l. With factor 3 and inputs a and b, the group for b is a, (2a + b) / 3, (a + 2b) /
            // 3, which gives the one-sample delay.
            s[(l + 1) * factor + k] = (kf / f) * s[l + 1] + ((f - kf) / f) * s[l];
        }
    }
    // The first group ramps from the previous block's last sample c toward first: for factor 3 it
    // is c, (2c + first) / 3, (c + 2 first) / 3.
    const float first = s[0];
    for (int64_t k = factor - 1; k >= 0; --k) {
        const float kf = static_cast<float>(k);
        s[k] = (kf / f) * first + ((f - kf) / f) * carried;
    }
    s.resize(newCount);
    codec->SetCarriedSample(last);
}

void AudioPayload::SetSamples(Samples samples, uint32_t count, bool owned) {
    HoldSamples(std::move(samples), count, owned);
    // Unlike HoldSamples, this marks the side valid, so EnsureDecoded returns at once.
    has_samples_ = true;
}

void AudioPayload::SetData(Bytes data, uint32_t length, bool owned) {
    HoldData(std::move(data), length, owned);
    has_data_ = true;
}

void AudioPayload::HoldSamples(Samples samples, uint32_t count, bool owned) {
    // Ownership needs an array: a null array is never owned.
    samples_owned_ = owned && samples != nullptr;
    samples_ = std::move(samples);
    sample_count = count;
}

void AudioPayload::HoldData(Bytes data, uint32_t length, bool owned) {
    data_owned_ = owned && data != nullptr;
    data_ = std::move(data);
    data_length = length;
}

AudioPayload::Samples AudioPayload::GetSamples(uint32_t& count, bool take_ownership) {
    EnsureDecoded();
    count = sample_count;
    // Without take_ownership, the caller shares the payload's array and ownership stays with the
    // payload.
    if (!take_ownership || !samples_) return samples_;
    if (samples_owned_) {
        // The payload keeps its pointer but no longer owns the array, so a later conversion copies
        // it first instead of changing the caller's array.
        samples_owned_ = false;
        return samples_;
    }
    const uint32_t n = SampleExtent();
    // A fresh copy of only the readable extent.
    return std::make_shared<std::vector<float>>(samples_->begin(), samples_->begin() + n);
}

void AudioPayload::CopyFrom(const AudioPayload& other) {
    if (this == &other) return;
    sample_count = other.sample_count;
    data_length = other.data_length;
    data_rate = other.data_rate;
    sample_rate = other.sample_rate;
    codec = other.codec;
    codec_id = other.codec_id;
    gain = other.gain;
    peak = other.peak;
    flags = other.flags;
    has_samples_ = other.has_samples_;
    samples_ = other.samples_;
    // Shared arrays stay with their owner; this payload copies them before converting.
    samples_owned_ = false;
    has_data_ = other.has_data_;
    data_ = other.data_;
    data_owned_ = false;
}

std::unique_ptr<AudioPayload> AudioPayload::Clone() const {
    auto copy = std::make_unique<AudioPayload>();
    copy->CopyFrom(*this);
    if (samples_) {
        // Deep copies take the whole array, not only the counted extent.
        copy->samples_ = std::make_shared<std::vector<float>>(*samples_);
        copy->samples_owned_ = true;
    }
    if (data_) {
        copy->data_ = std::make_shared<std::vector<uint8_t>>(*data_);
        copy->data_owned_ = true;
    }
    return copy;
}

std::unique_ptr<AudioPayload> AudioPayload::Detach() {
    auto copy = std::make_unique<AudioPayload>();
    copy->CopyFrom(*this);
    // Ownership moves to the copy; this payload still shares the arrays but would copy them before
    // making any change.
    copy->samples_owned_ = samples_owned_;
    copy->data_owned_ = data_owned_;
    samples_owned_ = false;
    data_owned_ = false;
    return copy;
}

void AudioPayload::ReleaseSamples() {
    samples_.reset();
    has_samples_ = false;
    samples_owned_ = false;
}

void AudioPayload::ReleaseData() {
    data_.reset();
    has_data_ = false;
    data_owned_ = false;
}

bool AudioPayload::IsEmpty() const {
    // The encoded side decides first; a valid side with a null array counts as silence.
    if (has_data_) return data_ == nullptr;
    if (has_samples_) return samples_ == nullptr;
    return true;
}

bool AudioPayload::HasUnknownCodec() const { return !(codec_id == 1 || codec_id == 2 || codec_id == 20 || codec_id == 21); }

uint32_t AudioPayload::SampleExtent() const {
    // Reads never go past the array: a count of 960 over a 320-element array gives 320.
    return samples_ ? static_cast<uint32_t>(std::min<size_t>(sample_count, samples_->size())) : 0;
}

uint32_t AudioPayload::DataExtent() const {
    return data_ ? static_cast<uint32_t>(std::min<size_t>(data_length, data_->size())) : 0;
}
