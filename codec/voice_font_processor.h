#pragma once
// The voice font: raises or lowers the pitch of the local player's voice and moves its formants by two
// independent factors before the voice is encoded. Each 320-sample frame is low-pass filtered and
// tracked for pitch-period candidates, pitch marks are placed one per period (a grid in unvoiced sounds
// and silence), and the signal is rebuilt by pitch-synchronous overlap-add. The output lags the input by
// 336 samples; the first frame after a reset is silent. No locks: the owning engine serialises calls.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "codec/biquad_cascade.h"
#include "codec/pitch_tracker.h"
#include "codec/psola_synthesiser.h"

// Index 0 to 3 into the table of (pitch, timbre) factors; 0 is off.
using VoiceFontPreset = uint32_t;

// One analysis mark: position from the current frame's analysis origin (earlier marks negative), its
// letter (see VoiceFontProcessor::PlaceMarks) and the pre-filtered signal there.
struct PitchMark {
    int32_t position;
    char type;
    float amplitude;
};

// The initialiser's record of rate, frame length and frame duration in milliseconds; nothing calls it.
struct VoiceFontConfig {
    int32_t rate;
    int32_t frameLength;
    int32_t frameMilliseconds;
};
VoiceFontConfig VoiceFontDefaultConfig();

class VoiceFontProcessor {
public:
    static constexpr int kRate = 16000;
    static constexpr int kFrameLength = 320;
    static constexpr int kHistoryLength = 3 * kFrameLength + BiquadCascade::kDelay;
    static constexpr int kMaxMarks = 320;
    static constexpr int kPresetCount = 4;
    // Marks past the last one keep this position.
    static constexpr int32_t kNoMark = -888888;

    VoiceFontProcessor();
    VoiceFontProcessor(const VoiceFontProcessor&) = delete;
    VoiceFontProcessor& operator=(const VoiceFontProcessor&) = delete;

    // Stores both factors; active unless both are exactly 1.0. A factor that is not finite or not
    // positive is refused (false) and nothing changes.
    bool SetCustom(float pitch, float timbre);
    // false above 3 (nothing changes); otherwise the preset's factors, active unless the index is 0.
    bool SetPreset(VoiceFontPreset index);
    std::pair<float, float> GetCustom() const { return {pitch, timbre}; }
    bool IsActive() const { return active; }

    // Every whole 320-sample frame of in into the same positions of out (a remainder is left unwritten);
    // reset applies to the first frame. in may equal out.
    void Process(const float* in, float* out, int count, bool reset);
    void ProcessFrame(float* out, const float* in, bool reset);
    void Reset();

    static bool Polarity(const float* samples, int count);
    // 's' silence, 'u' unvoiced or 'v' voiced for the 81 history samples around analysis position t.
    char ClassifyWindow(int32_t t) const;
    // The mark placement of one frame over the tracker's candidates, then the end-of-frame completion.
    void PlaceMarks();

    int32_t rate = kRate;
    int32_t frameLength = kFrameLength;
    int32_t halfWindow;
    int32_t minPeriod = 40;
    int32_t maxPeriod = 320;
    int32_t defaultPeriod = 100;
    float pitch = 1.0f;
    float timbre = 1.0f;
    std::array<std::pair<float, float>, kPresetCount> presets;
    std::unique_ptr<BiquadCascade> preFilter;
    std::unique_ptr<PitchTracker> tracker;
    std::unique_ptr<PsolaSynthesiser> synthesiser;
    std::array<float, kHistoryLength> history{};
    std::array<int32_t, kMaxMarks> positions{};
    std::array<char, kMaxMarks> types{};
    std::array<float, kMaxMarks> amplitudes{};
    int32_t markCount = 0;
    char state = 's';
    bool polarity = true;
    int32_t period = 100;
    std::array<float, kFrameLength> filtered{};
    bool active = false;

private:
    // Analysis position 0 is this history index; the newest input frame starts kDelay samples later.
    static constexpr int kOrigin = 2 * kFrameLength;

    char Letter(char lower) const;
    float Filtered(int32_t t) const;
    // The back-th mark from the end; a mark missing before the first counts a default period earlier.
    int32_t Last(int back = 1) const
    {
        if (markCount >= back) return positions[markCount - back];
        return (markCount > 0 ? positions[0] : 0) - defaultPeriod * (back - markCount);
    }
    void SetPeriod(int32_t value) { period = value < 1 ? 1 : value; }
    void AppendMark(int32_t position, char type, float amplitude);
    bool InsertMark(int index, int32_t position, char type, float amplitude);
    void RemoveMarks(int from, int count);
    void ShiftMarks();
    void SeedMarks();

    void SilenceHandler(int32_t t, int32_t dl);
    void UnvoicedHandler(int32_t t, int32_t dl);
    void PeriodicHandler(int32_t t);
    void OnsetHandler(int32_t t, int32_t dl);
    void BackFill();
    void CompleteFrame();
    // The R0 with the highest score over detectors [first, first + count), restricted to [low, high].
    std::pair<int, int32_t> BestInterval(int first, int count, int32_t low, int32_t high) const;

    std::array<int32_t, kMaxMarks> historyPositions_{};
};
