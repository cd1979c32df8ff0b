/*
 * Stands in for a real codec in tests. Encoding writes one clamped byte per sample, and decoding
 * maps each byte back and zero-fills the rest of the buffer. Every call records its arguments
 * before the failNext switch can make that single call throw and then clear itself.
 */
#pragma once
// A codec for tests, until the real one exists: one byte per sample (the sample in hundredths, offset by
// 128), its calls recorded, and a switch that makes the next call throw.

#include "protocol/codec.h"

#include <algorithm>
#include <cmath>

namespace wiretest {

class FakeCodec : public Codec {
public:
    explicit FakeCodec(CodecId id = 21, uint32_t rate = 16000) : Codec(1), id_(id) { rate_ = rate; }

    CodecId GetId() const override { return id_; }
    std::string GetName() const override { return "FAKE"; }

    uint32_t Encode(float* samples, uint32_t count, uint8_t* out, uint32_t& byteCount) override {
        ++encodeCalls;
        encodeCount = count;
        encodeCapacity = byteCount;
        if (failNext) {
            failNext = false;
            throw CodecFail("fake encoding failed");
        }
        // Writes at most as many samples as the output holds, and reports that count back through
        // byteCount as well as returning it.
        const uint32_t n = std::min(count, byteCount);
        for (uint32_t i = 0; i < n; ++i) out[i] = ToByte(samples[i]);
        byteCount = n;
        return n;
    }

    uint32_t Decode(const uint8_t* data, uint32_t length, float* out, uint32_t capacity) override {
        ++decodeCalls;
        decodeLength = length;
        decodeCapacity = capacity;
        if (failNext) {
            failNext = false;
            throw CodecFail("fake decoding failed");
        }
        // Fills the whole capacity, padding past length with zeros, but returns length, the number
        // of samples the data held.
        for (uint32_t i = 0; i < capacity; ++i) out[i] = i < length ? (data[i] - 128) / 100.0f : 0.0f;
        return length;
    }

    void Reset() override {}
    void ClearMemories() override {}
    uint32_t SetRate(uint32_t rate) override {
        rate_ = rate;
        return rate_;
    }

    static uint8_t ToByte(float sample) {
        // For example, 0.5 becomes 50 + 128 = 178, and 2.0 gives 328, which is clamped to 255.
        return static_cast<uint8_t>(std::clamp(std::lround(sample * 100.0f) + 128, 0L, 255L));
    }

    bool failNext = false;
    int encodeCalls = 0;
    int decodeCalls = 0;
    uint32_t encodeCount = 0;
    uint32_t encodeCapacity = 0;
    uint32_t decodeLength = 0;
    uint32_t decodeCapacity = 0;

private:
    CodecId id_;
};

}  // namespace wiretest
