#pragma once
// The transform codec family: 960-sample frames at 16 kHz, three sub-blocks of 320 transform
// coefficients each, packed into at most the budget of the codec's mode. The concrete codecs (TCS6,
// TCS8, TCS16) differ only in their mode, id and name. The encoder and decoder states are made on first
// use; the frame functions below work on them and return a byte count or a negative code (-2 rate,
// -3 mode, -4 sub-blocks, -5 bitstream), which Encode and Decode turn into CodecFail.

#include "codec/tollhaven_decoder.h"
#include "codec/tollhaven_encoder.h"
#include "protocol/codec.h"

#include <cstdint>
#include <memory>

class TollhavenCodec : public Codec {
public:
    ~TollhavenCodec() override;

    uint32_t Encode(float* samples, uint32_t count, uint8_t* out, uint32_t& byteCount) override;
    uint32_t Decode(const uint8_t* data, uint32_t length, float* out, uint32_t capacity) override;
    void Reset() override;
    void ClearMemories() override;
    uint32_t SetRate(uint32_t rate) override;

    int Mode() const { return mode_; }

    // Transforms each sub-block of samples in place with the encoder's analysis filterbank, then encodes.
    static int EncodeFrameMdct(TollhavenEncoder& encoder, float* samples, int mode, uint32_t capacity,
                               uint8_t* out);
    // Encodes the sub-blocks of coefficients (worked on in place) into out, which holds capacity bytes.
    static int EncodeFrame(float* coefficients, int mode, TollhavenEncoder& encoder, uint32_t capacity,
                           uint8_t* out);
    // Decodes, then runs the synthesis filterbank over each sub-block of out whatever the result.
    static int DecodeFrameMdct(uint32_t length, int mode, TollhavenDecoder& decoder, const uint8_t* data,
                               float* out);
    // Decodes length bytes into the sub-blocks of coefficients in out. A mode of -1 drops the mode's
    // ceiling; the frame must then end at its last byte.
    static int DecodeFrame(float* out, TollhavenDecoder& decoder, int mode, uint32_t length, const uint8_t* data);

protected:
    TollhavenCodec(int32_t variant, int mode);

private:
    uint32_t frameSamples_ = tollhaven::kFrameSamples;
    uint32_t subBlocks_ = tollhaven::kSubBlocksPerFrame;
    int mode_;
    std::unique_ptr<TollhavenEncoder> encoder_;
    std::unique_ptr<TollhavenDecoder> decoder_;
};
