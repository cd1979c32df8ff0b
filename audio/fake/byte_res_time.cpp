/*
 * Arithmetic on times held as whole seconds plus a byte offset into the second, where one_sec_size
 * is the format's bytes per second. Most operations keep bytes_offset below one_sec_size, the
 * normalised form. Compare, ToSecondsMicros, SetFromBytes and ChangeFormat write a complaint to
 * standard error when they meet a time that is not normalised. The byte arithmetic is skipped
 * whenever one_sec_size is zero.
 */
#include "audio/fake/byte_res_time.h"

#include "platform/clock.h"

ByteResTime::ByteResTime(uint32_t channelCount, uint32_t sampleRate, uint32_t sampleSize, int64_t secs,
                         uint32_t bytes)
    : sample_size(sampleSize),
      sample_rate(sampleRate),
      channels(channelCount),
      one_sec_size(sampleSize * sampleRate * channelCount),
      seconds(secs),
      bytes_offset(bytes) {
    Normalise();
}

ByteResTime::ByteResTime(uint32_t channelCount, uint32_t sampleRate, uint32_t sampleSize)
    : ByteResTime(channelCount, sampleRate, sampleSize, 0, 0) {}

// The millisecond remainder becomes bytes. At 4-byte mono 16000 Hz (64000 bytes a second), 2500 ms
// gives 2 seconds and 500 x 64 = 32000 bytes. The product is 64-bit, so the intermediate does not
// wrap.
ByteResTime ByteResTime::Now(uint32_t sampleSize, uint32_t sampleRate, uint32_t channelCount) {
    const uint32_t ms = platform::TickMs();
    const uint64_t bytes = (uint64_t(ms % 1000) * 1000 * sampleSize * sampleRate * channelCount) / 1000000;
    return ByteResTime(channelCount, sampleRate, sampleSize, ms / 1000, uint32_t(bytes));
}

ByteResTime ByteResTime::ResetToNow() {
    *this = Now(sample_size, sample_rate, channels);
    return *this;
}

void ByteResTime::FromSecondsMicros(int32_t secs, uint32_t micros) {
    seconds = secs;
    // A microsecond value of a full second or more leaves bytes_offset at or past one_sec_size
    // until Normalise folds it into seconds.
    bytes_offset = uint32_t(uint64_t(micros) * channels * sample_rate * sample_size / 1000000);
}

void ByteResTime::ToSecondsMicros(int32_t* secs, uint32_t* micros) const {
    CheckNormalised();
    *secs = int32_t(uint32_t(uint64_t(seconds)));
    *micros = one_sec_size ? uint32_t(uint64_t(bytes_offset) * 1000000 / one_sec_size) : 0;
}

double ByteResTime::ToSeconds() const {
    return double(seconds) + (one_sec_size ? double(bytes_offset) / double(one_sec_size) : 0.0);
}

void ByteResTime::Normalise() {
    if (one_sec_size == 0) return;
    seconds += bytes_offset / one_sec_size;
    bytes_offset %= one_sec_size;
}

// The sum is taken from the combined total, so an unnormalised offset is folded in too. At 64000
// bytes a second, an offset of 63000 plus 2000 moves one second on and leaves 1000.
void ByteResTime::AddBytes(uint64_t n) {
    if (one_sec_size == 0) return;
    const uint64_t total = uint64_t(bytes_offset) + n;
    seconds += int64_t(total / one_sec_size);
    bytes_offset = uint32_t(total % one_sec_size);
}

void ByteResTime::SubBytes(uint64_t n) {
    if (one_sec_size == 0) return;
    Normalise();
    const int64_t whole = int64_t(n / one_sec_size);
    const uint32_t part = uint32_t(n % one_sec_size);
    seconds -= whole;
    // A second is borrowed when the part exceeds the offset. At 64000 bytes a second, 5 s + 1000
    // minus 66000 gives whole = 1 and part = 2000, and so 3 s + 63000.
    if (part > bytes_offset) {
        seconds -= 1;
        bytes_offset = bytes_offset + one_sec_size - part;
    } else {
        bytes_offset -= part;
    }
}

void ByteResTime::SetFromBytes(uint64_t count) {
    if (one_sec_size == 0) return;
    seconds = int64_t(count / one_sec_size);
    bytes_offset = uint32_t(count % one_sec_size);
    CheckNormalised();
}

int64_t ByteResTime::DiffBytes(const ByteResTime& a, const ByteResTime& b) {
    // The seconds difference is scaled by a's one_sec_size only, so the result is a byte count
    // only when both times share a format.
    return (a.seconds - b.seconds) * int64_t(a.one_sec_size) + int64_t(a.bytes_offset) - int64_t(b.bytes_offset);
}

int32_t ByteResTime::Compare(const ByteResTime& a, const ByteResTime& b) {
    a.CheckNormalised();
    b.CheckNormalised();
    if (a.seconds != b.seconds) return a.seconds < b.seconds ? 1 : -1;
    if (a.bytes_offset != b.bytes_offset) return a.bytes_offset < b.bytes_offset ? 1 : -1;
    return 0;
}

void ByteResTime::ChangeFormat(uint32_t channelCount, uint32_t sampleSize, uint32_t sampleRate) {
    CheckNormalised();
    // Only the fraction of the second is carried across, as microseconds, while seconds stay as
    // they are. The time therefore keeps microsecond precision.
    const uint64_t micros = one_sec_size ? uint64_t(bytes_offset) * 1000000 / one_sec_size : 0;
    sample_size = sampleSize;
    sample_rate = sampleRate;
    channels = channelCount;
    one_sec_size = sampleSize * sampleRate * channelCount;
    bytes_offset = uint32_t(micros * one_sec_size / 1000000);
    Normalise();
}

bool ByteResTime::CheckNormalised() const {
    if (IsNormalised()) return true;
    std::fprintf(stderr, "NON Normalised ByteResTime: %s\n", ToText().c_str());
    return false;
}

std::string ByteResTime::ToText() const {
    char text[512];
    std::snprintf(text, sizeof text,
                  "sample_size: %u, sample_rate: %u, channels: %u, one_sec_size: %u\n"
                  "seconds: %lld, bytes_offset: %u\n"
                  "samples total: %lld\n"
                  "double: %f",
                  sample_size, sample_rate, channels, one_sec_size, static_cast<long long>(seconds), bytes_offset,
                  static_cast<long long>(seconds * int64_t(one_sec_size) + bytes_offset), ToSeconds());
    return text;
}

void ByteResTime::Print(FILE* stream) const { std::fputs(ToText().c_str(), stream); }
