#pragma once
// The voice font's pitch-candidate tracker. Per filtered frame it finds the local maxima and minima,
// derives peak-to-peak and rise lists from them, and screens the six lists with peak detectors whose
// thresholds hold for a dead time and then decay; the accepted peaks are the candidate mark positions.
// Each detector keeps its last intervals between accepted peaks, from which PeriodScore rates a trial
// period. Positions are relative to the current frame (earlier ones negative) and are re-based by one
// frame per call.

#include <array>
#include <cstdint>

#include "codec/peak_list.h"

class PitchTracker {
public:
    static constexpr int kDetectors = 6;
    // Detector inputs: 0 maxima, 1 maximum peak-to-peak, 2 maximum rises, 3 minima, 4 minimum
    // peak-to-peak, 5 minimum rises. Minima carry negated values, so larger means deeper.
    static constexpr int kMaxima = 0;
    static constexpr int kMinima = 3;
    // A detector's record: R0, R1, R2 its last three intervals (newest first), R3 = R0 + R1, R4 the
    // previous R3, R6 = R2 + R3; R5, R7, R8 stay 0.
    using Intervals = std::array<int32_t, 9>;

    PitchTracker(int rate, int frameLength);

    void Reset(int32_t lastPosition, int32_t period);
    // One filtered frame of frameLength samples; period > 0 first sets the detectors' dead time to a
    // fifth of it. Returns frameLength.
    int Analyse(const float* filtered, int32_t period);
    // Interval bookkeeping for a candidate the mark placement has chosen to look at.
    void NoteCandidate(int32_t t);
    // How many of the six records' R0, R1, R2, R3, R4, R6 lie within 5 % of p: 0 to 36.
    int PeriodScore(int32_t p) const;
    // Ascending positions of the six accepted lists, without repeats (values 0).
    PeakList UnionPositions() const;

    void FindExtrema(const float* frame, bool minima, PeakList& out) const;
    static void PeakToPeak(const PeakList& of, const PeakList& over, PeakList& out);
    static void Rises(const PeakList& list, PeakList& out);
    void Detect(const PeakList& list, int i);

    int32_t rate;
    int32_t frameLength;
    int32_t minSpacing = 20;
    float timeConstant = 0.0052f;
    float decay;
    float last1 = 0.0f;
    float last2 = 0.0f;
    float lastMaxValue = 0.0f;
    int32_t lastMaxPos = 0;
    float lastMinValue = 0.0f;
    int32_t lastMinPos = 0;
    std::array<float, kDetectors> level{};
    std::array<int32_t, kDetectors> lastPos{};
    std::array<int32_t, kDetectors> prevLastPos{};
    std::array<PeakList, kDetectors> lists;
    std::array<PeakList, kDetectors> accepted;
    PeakList maxCandidates;
    PeakList minCandidates;
    PeakList allCandidates;
    PeakList previousCandidates;
    std::array<Intervals, kDetectors> intervals{};

private:
    // Steps 1 and 2 of a frame for one polarity: extrema, placeholder, history pair, carried extremum.
    void StartList(const float* frame, bool minima, PeakList& list, float& lastValue, int32_t& lastPosition);
};
