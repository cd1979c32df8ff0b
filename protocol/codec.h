#pragma once
// The speech codec as the wire protocol and the engine see it. The codecs themselves, and the manager that
// creates them by id, live with the codec subsystem; they implement this interface.

#include <cstdint>
#include <string>
#include <utility>

// 20 for TCS8, 21 for TCS16, 19 for TCS6; 0 stands for "none" or "unknown".
using CodecId = uint8_t;

// What Encode and Decode throw. Plain class, thrown by value; it owns both texts.
class CodecFail {
public:
    explicit CodecFail(std::string messageText) : message(std::move(messageText)) {}

    std::string category = "Codec Failure";
    std::string message;
};

class Codec {
public:
    virtual ~Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    virtual CodecId GetId() const = 0;
    virtual std::string GetName() const = 0;
    // Encodes one frame of count samples into out, whose size in bytes byteCount gives on entry; byteCount
    // is the number of bytes written on return, which is also the result. The samples may serve as working
    // space and be overwritten.
    virtual uint32_t Encode(float* samples, uint32_t count, uint8_t* out, uint32_t& byteCount) = 0;
    // Decodes one frame of length bytes into out, which has room for capacity samples; returns the bytes
    // consumed.
    virtual uint32_t Decode(const uint8_t* data, uint32_t length, float* out, uint32_t capacity) = 0;
    // Drops the encoder and decoder states; the next frame starts afresh.
    virtual void Reset() = 0;
    // Clears the filter memories that carry over from one frame to the next.
    virtual void ClearMemories() = 0;
    // Asks for a sample rate; returns the rate in force.
    virtual uint32_t SetRate(uint32_t rate) = 0;

    // Sample rate in Hz of the samples Encode takes and Decode returns.
    uint32_t GetRate() const { return rate_; }
    // 1: Encode and Decode run the transform themselves; 0: they take and give transform coefficients.
    int32_t GetVariant() const { return variant_; }

    // The last input sample of the previous frame, from which the audio payload's rate conversion continues
    // its interpolation; 0 after construction. Only the payload reads and writes it.
    float GetCarriedSample() const { return carriedSample_; }
    void SetCarriedSample(float sample) { carriedSample_ = sample; }

protected:
    explicit Codec(int32_t variant) : variant_(variant) {}

    uint32_t rate_ = 16000;
    int32_t variant_;
    float carriedSample_ = 0.0f;
};
