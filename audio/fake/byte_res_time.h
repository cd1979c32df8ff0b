#pragma once
// A time counted in whole seconds plus bytes of a sample format (sample size x rate x channels bytes per
// second). The fake devices pace themselves with it against the millisecond clock.

#include <cstdint>
#include <cstdio>
#include <string>

class ByteResTime {
public:
    ByteResTime(uint32_t channels, uint32_t sampleRate, uint32_t sampleSize, int64_t seconds, uint32_t bytes);
    ByteResTime(uint32_t channels, uint32_t sampleRate, uint32_t sampleSize);

    // The millisecond clock's reading in the format (the clock wraps at 2^32 ms).
    static ByteResTime Now(uint32_t sampleSize, uint32_t sampleRate, uint32_t channels);
    // Replaces the time with Now in the same format; returns a copy.
    ByteResTime ResetToNow();
    // Sets seconds and bytes from seconds and microseconds; not normalised.
    void FromSecondsMicros(int32_t seconds, uint32_t micros);
    // Low 32 bits of the seconds and the microseconds into the second.
    void ToSecondsMicros(int32_t* seconds, uint32_t* micros) const;
    double ToSeconds() const;
    bool IsNormalised() const { return bytes_offset < one_sec_size; }
    void Normalise();
    void AddBytes(uint64_t n);
    void SubBytes(uint64_t n);
    void SetFromBytes(uint64_t count);
    // (a - b) in bytes of a's format.
    static int64_t DiffBytes(const ByteResTime& a, const ByteResTime& b);
    // 1 when a is earlier than b, -1 when later, 0 when equal.
    static int32_t Compare(const ByteResTime& a, const ByteResTime& b);
    // Keeps the time, in a new format.
    void ChangeFormat(uint32_t channels, uint32_t sampleSize, uint32_t sampleRate);
    // Writes a complaint and the text form to standard error when not normalised; returns IsNormalised.
    bool CheckNormalised() const;
    std::string ToText() const;
    void Print(FILE* stream) const;

    uint32_t sample_size;
    uint32_t sample_rate;
    uint32_t channels;
    uint32_t one_sec_size;
    int64_t seconds;
    uint32_t bytes_offset;
};
