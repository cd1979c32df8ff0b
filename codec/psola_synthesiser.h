#pragma once
// Pitch-synchronous overlap-add resynthesis for the voice font. Around every analysis mark it cuts a grain
// reaching one period back and one forward, fades both halves with sine-squared ramps, resamples them by
// the timbre factor unless the grain is used as it stands, and adds them at synthesis marks spaced by the
// analysis period over the pitch factor. One call consumes a frame of marks and emits frameLength samples.
//
// Positions are indices into the caller's history of 3 frames (plus the pre-filter's delay); the
// accumulator's index is a synthesis position minus one frame.

#include <cstdint>
#include <vector>

class PsolaSynthesiser {
public:
    // The defaults record of a synthesiser without buffers; nothing uses it.
    struct Settings {
        int32_t frameLength = 320;
        float timeScale = 0.0f;
        float pitch = 0.0f;
        float timbre = 0.0f;
        float grainScale = 0.0f;
        int32_t accumulatorLength = 960;
    };
    static Settings InitDefaults() { return Settings{}; }

    PsolaSynthesiser(int frameLength, float timeScale, float pitch, float timbre, float grainScale);

    void Reset();
    // positions ascending history indices of n marks, types their letters (a used 't' becomes 'x').
    void Synthesise(const float* history, float* out, int n, const int32_t* positions, char* types);

    // dst[i] = src[i] x a sine-squared ramp rising over the start (fadeIn) or falling over the end.
    static void Fade(float* dst, bool fadeIn, int count, const float* src);
    // m samples by linear interpolation from src[0..count-1], positions advancing by step from start;
    // alignEnd places the last output on src[count-1] and reads an implied zero before src[0].
    static void Resample(const float* src, int count, int m, float start, float step, float* dst, bool alignEnd);
    // Lengths of a right and a left half of `length` samples after resampling by a factor, at most cap.
    static int RightHalfLength(int length, float factor, int cap);
    static int LeftHalfLength(int length, float factor, int cap);

    int32_t frameLength;
    float timeScale;
    float pitch;
    float timbre;
    float grainScale;
    bool direct = true;
    int32_t analysisPos;
    float synthesisPos;
    int32_t accumulatorLength;
    std::vector<float> accumulator;
    std::vector<float> grain;
    std::vector<float> resampled;
};
