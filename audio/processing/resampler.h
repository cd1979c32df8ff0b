#pragma once
// Converts a float stream between two rates whose ratio is up/down: up - 1 zeros after every input
// sample, a low-pass FIR, then every down-th sample, by the library's polyphase multirate filter (only the
// non-zero products are computed). The filter's history carries over from call to call, so one resampler
// serves one continuous stream.
//
//   Resampler r;
//   if (!r.Init(1, 3)) ...                  // 48 kHz to 16 kHz through the 24-tap prototype
//   r.Process(in, out, 960);                 // 960 samples in, 320 out
//
// A resampler without a filter (never made, released, or whose last SetFilter could not create the
// library's state) filters nothing: Process answers false and leaves the destination alone.

#include <cstdint>
#include <memory>

struct DspFirState;

class Resampler {
public:
    // Up 1, down 1, taps length 0, no filter.
    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Filters through the built-in prototype of max(up, down), each tap times up to restore the level the
    // inserted zeros take away, and zero taps after it up to a multiple of up. False, with nothing changed,
    // when up or down is outside 1 to 6; otherwise the result of SetFilter.
    bool Init(int32_t up, int32_t down);
    // Replaces the filter by a multirate state of these taps with a cleared history. False, with nothing
    // changed, when up < 1, down < 1, taps are missing, or tapsLength is not a positive multiple of up.
    // False also when the library cannot create the state: the old filter is gone by then, and the
    // resampler has none until a later SetFilter succeeds.
    bool SetFilter(int32_t up, int32_t down, const float* taps, int32_t tapsLength);
    // Frees the filter, if any.
    void Release();
    // Zeroes the filter's history, when there is a filter.
    void ClearDelayLine();

    // Filters count / down blocks of down input samples into (count / down) x up destination samples; a
    // remainder of count is not read. Source and destination may be the same array (which then holds
    // (count / down) x max(up, down) floats) but must not otherwise overlap. True when the library
    // returned status 0; false without a filter.
    bool Process(const float* source, float* destination, int32_t count);
    bool ProcessInPlace(float* buffer, int32_t count);

    bool HasFilter() const { return filter_ != nullptr; }
    int32_t GetUp() const { return up_; }
    int32_t GetDown() const { return down_; }
    int32_t GetTapsLength() const { return tapsLength_; }

private:
    struct StateFree {
        void operator()(DspFirState* state) const;
    };

    int32_t up_ = 1;
    int32_t down_ = 1;
    int32_t tapsLength_ = 0;
    // The state keeps its own copy of the taps.
    std::unique_ptr<DspFirState, StateFree> filter_;
};
