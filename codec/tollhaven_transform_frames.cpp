// The frame functions with the transform inside: the encoder analyses each sub-block of samples before
// coding it, the decoder synthesises each sub-block after decoding it.
#include "codec/tollhaven_codec.h"

using namespace tollhaven;

int TollhavenCodec::EncodeFrameMdct(TollhavenEncoder& encoder, float* samples, int mode, uint32_t capacity,
                                    uint8_t* out) {
    if (encoder.status != 0) return encoder.status;
    if (!encoder.analysis) {
        encoder.analysis = std::make_unique<AnalysisFilterbank>();
        encoder.analysis->Init(kWindowLength);
    }
    for (int s = 0; s < encoder.subBlocks; ++s) encoder.analysis->Forward(samples + s * encoder.subBlockLength);
    return EncodeFrame(samples, mode, encoder, capacity, out);
}

int TollhavenCodec::DecodeFrameMdct(uint32_t length, int mode, TollhavenDecoder& decoder, const uint8_t* data,
                                    float* out) {
    if (decoder.status != 0) return decoder.status;
    const int result = DecodeFrame(out, decoder, mode, length, data);
    if (!decoder.synthesis) {
        decoder.synthesis = std::make_unique<SynthesisFilterbank>();
        decoder.synthesis->Init(kWindowLength);
    }
    // A refused frame left out at zero: synthesis still lets the previous frame's tail decay into it.
    for (int s = 0; s < decoder.subBlocks; ++s) decoder.synthesis->Inverse(out + s * decoder.subBlockLength);
    return result;
}
