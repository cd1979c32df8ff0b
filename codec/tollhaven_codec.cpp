/*
 * Adapts the transform codec's static frame functions to the Codec interface. It checks buffer
 * sizes, makes the encoder or decoder state on its first use, and routes by variant: variant 1
 * goes through the MDCT filterbank, and any other variant hands the samples over as coefficients.
 * Every negative frame result becomes a thrown CodecFail. Reset drops both states so the next call
 * rebuilds them, while ClearMemories keeps them and clears only their filterbank memories.
 */
#include "codec/tollhaven_codec.h"

#include <cstdio>

namespace {

constexpr uint32_t kTollhavenRate = tollhaven::kSampleRate;
constexpr size_t kMessageSize = 1024;

[[noreturn]] void Fail(const char* message) { throw CodecFail(message); }

}  // namespace

TollhavenCodec::TollhavenCodec(int32_t variant, int mode) : Codec(variant), mode_(mode) { rate_ = kTollhavenRate; }

TollhavenCodec::~TollhavenCodec() = default;

uint32_t TollhavenCodec::Encode(float* samples, uint32_t count, uint8_t* out, uint32_t& byteCount) {
    // Exactly one frame per call: a buffer of any other length throws before any state is made.
    if (count != frameSamples_) {
        char text[kMessageSize];
        std::snprintf(text, sizeof text, "Codec tollhaven - encoding - invalid data len: expected %u received %u",
                      frameSamples_, count);
        Fail(text);
    }
    // A rate or sub-block count the encoder rejects leaves its status nonzero, and every later
    // frame call then returns that status and throws.
    if (!encoder_) encoder_ = std::make_unique<TollhavenEncoder>(static_cast<int>(rate_), static_cast<int>(subBlocks_));
    // A null out gives a capacity of 0, so the frame function has no room to deliver bytes.
    // byteCount is zeroed first, so it reads 0 if the call throws.
    const uint32_t capacity = out ? byteCount : 0;
    byteCount = 0;
    if (!samples) Fail("Codec tollhaven - encoding failed");
    const int result = variant_ == 1 ? EncodeFrameMdct(*encoder_, samples, mode_, capacity, out)
                                     : EncodeFrame(samples, mode_, *encoder_, capacity, out);
    if (result < 0) Fail("Codec tollhaven - encoding failed");
    byteCount += static_cast<uint32_t>(result);
    return static_cast<uint32_t>(result);
}

uint32_t TollhavenCodec::Decode(const uint8_t* data, uint32_t length, float* out, uint32_t capacity) {
    // Room for a whole frame is required up front, and empty or null input is refused as corrupt
    // before the decoder state exists.
    if (capacity < frameSamples_ || !out) Fail("Codec tollhaven - decoding - not enough output space");
    if (length == 0 || !data) Fail("Codec tollhaven - decoding - data corrupt - not long enough");
    if (!decoder_) decoder_ = std::make_unique<TollhavenDecoder>(static_cast<int>(rate_), static_cast<int>(subBlocks_));
    const int result = variant_ == 1 ? DecodeFrameMdct(length, mode_, *decoder_, data, out)
                                     : DecodeFrame(out, *decoder_, mode_, length, data);
    if (result < 0) Fail("Codec tollhaven - decoding failed");
    return static_cast<uint32_t>(result);
}

void TollhavenCodec::Reset() {
    encoder_.reset();
    decoder_.reset();
}

void TollhavenCodec::ClearMemories() {
    if (encoder_ && encoder_->analysis) encoder_->analysis->Clear();
    if (decoder_ && decoder_->synthesis) decoder_->synthesis->Clear();
}

uint32_t TollhavenCodec::SetRate(uint32_t rate) {
    // Any other rate is ignored. The return always names the one rate this family runs at, so the
    // caller learns the rate actually in use.
    if (rate == kTollhavenRate) rate_ = rate;
    return kTollhavenRate;
}
