/*
 * Analyse runs once per frame. It builds the six detector input lists, screens each one with its
 * decaying-threshold detector, and merges the accepted peaks into the candidate lists.
 * NoteCandidate then updates the interval records that PeriodScore reads. State carried between
 * frames (the last two samples, the last extremum of each polarity, and each detector's level and
 * last position) is moved back one frame per call, so positions stay relative to the current
 * frame. NoteCandidate relies on accepted and prevLastPos from the latest Analyse.
 */
#include "codec/pitch_tracker.h"

#include <algorithm>
#include <cmath>

namespace {

// Positions far in the past stop moving, so silence of any length cannot run them out of range.
constexpr int32_t kFarPast = -10000;

int32_t MoveBack(int32_t position, int32_t frames)
{
    // A position below -10000 is frozen. For example, -9990 with 160-sample frames becomes -10150
    // and then stays there.
    return position < kFarPast ? position : position - frames;
}

// For minima the comparison is reversed, so one routine finds both polarities.
bool Beyond(float a, float b, bool minima) { return minima ? a < b : a > b; }

}  // namespace

PitchTracker::PitchTracker(int rate, int frameLength)
    : rate(rate), frameLength(frameLength), decay(static_cast<float>(std::exp(-(1.0 / static_cast<double>(timeConstant)) / rate)))
{
    // The starting period is rate / 160 samples, so at 8000 Hz the period is 50 and minSpacing
    // starts at 10.
    Reset(0, rate / 160);
}

void PitchTracker::Reset(int32_t lastPosition, int32_t period)
{
    last1 = last2 = 0.0f;
    lastMaxValue = lastMinValue = 0.0f;
    lastMaxPos = lastMinPos = lastPosition;
    level.fill(0.0f);
    lastPos.fill(lastPosition);
    prevLastPos.fill(lastPosition);
    for (auto& r : intervals) r.fill(0);
    for (auto& l : lists) l.Clear();
    for (auto& l : accepted) l.Clear();
    maxCandidates.Clear();
    minCandidates.Clear();
    allCandidates.Clear();
    previousCandidates.Clear();
    minSpacing = static_cast<int32_t>(0.2 * period);
}

void PitchTracker::FindExtrema(const float* x, bool minima, PeakList& out) const
{
    const int n = frameLength;
    out.Clear();
    // The previous frame's last sample is judged here, as position -1.
    if (Beyond(last1, last2, minima) && Beyond(last1, x[0], minima)) out.PushBack(-1, minima ? -last1 : last1);
    // Sample 0 is compared with last1, the previous frame's final sample. The loop stops before n
    // - 1 because that sample needs the next frame; it is judged then as position -1.
    if (Beyond(x[0], last1, minima) && Beyond(x[0], x[1], minima)) out.PushBack(0, minima ? -x[0] : x[0]);
    for (int j = 1; j < n - 1; ++j)
        if (Beyond(x[j], x[j - 1], minima) && Beyond(x[j], x[j + 1], minima)) out.PushBack(j, minima ? -x[j] : x[j]);
}

void PitchTracker::StartList(const float* frame, bool minima, PeakList& list, float& lastValue, int32_t& lastPosition)
{
    FindExtrema(frame, minima, list);
    const bool none = list.Empty();
    // With no extremum, a zero-valued placeholder keeps the list non-empty for PeakToPeak and
    // Rises.
    if (none) list.PushBack(lastPosition + frameLength, 0.0f);
    // The extremum carried from earlier frames goes first, so the first new extremum can be
    // compared with it. Analyse drops this pair again after the derived lists are built.
    list.PushFront(lastPosition, lastValue);
    if (none) {
        // No extremum in this frame: the previous one stays, moved back by a frame.
        lastPosition = MoveBack(lastPosition, frameLength);
    } else {
        lastValue = list.LastValue();
        // The newest extremum is stored relative to the next frame: one at 150 in a 160-sample
        // frame becomes -10.
        lastPosition = list.LastPosition() - frameLength;
    }
}

void PitchTracker::PeakToPeak(const PeakList& of, const PeakList& over, PeakList& out)
{
    out.Clear();
    int cursor = 0;
    for (int j = 1; j < of.Count(); ++j) {
        const int32_t p = of.Position(j);
        while (cursor + 1 < over.Count() && over.Position(cursor + 1) < p) ++cursor;
        const float opposite = over.Empty() ? 0.0f : over.Value(cursor);
        out.PushBack(p, of.Value(j) + opposite);
    }
}

void PitchTracker::Rises(const PeakList& list, PeakList& out)
{
    out.Clear();
    for (int j = 1; j < list.Count(); ++j)
        out.PushBack(list.Position(j), std::max(0.0f, list.Value(j) - list.Value(j - 1)));
}

void PitchTracker::Detect(const PeakList& list, int i)
{
    PeakList& out = accepted[i];
    out.Clear();
    for (int k = 0; k < list.Count(); ++k) {
        const int32_t p = list.Position(k);
        const float v = list.Value(k);
        // a is how far p lies past the dead time after the last accepted peak. Inside the dead
        // time a is 0, so the threshold is the full level.
        const int32_t a = std::max(p - minSpacing - lastPos[i], 0);
        // For example, decay 0.976, level 1.0 and a = 30 give a threshold of about 0.48.
        const float threshold = static_cast<float>(std::pow(static_cast<double>(decay), a) * level[i]);
        if (v > threshold) {
            level[i] = v;
            lastPos[i] = p;
            out.PushBack(p, v);
        }
    }
    // The last position is moved back a frame only after the whole list has been screened.
    lastPos[i] = MoveBack(lastPos[i], frameLength);
}

int PitchTracker::Analyse(const float* x, int32_t period)
{
    const int n = frameLength;
    if (period > 0) minSpacing = static_cast<int32_t>(0.2 * period);

    StartList(x, false, lists[kMaxima], lastMaxValue, lastMaxPos);
    StartList(x, true, lists[kMinima], lastMinValue, lastMinPos);
    // Order matters. Lists 1, 2, 4 and 5 are built while maxima and minima still begin with the
    // carried pair. That pair is then dropped, so detectors 0 and 3 see only this frame's extrema.
    PeakToPeak(lists[0], lists[3], lists[1]);
    Rises(lists[0], lists[2]);
    PeakToPeak(lists[3], lists[0], lists[4]);
    Rises(lists[3], lists[5]);
    lists[0].DropFirst();
    lists[3].DropFirst();

    for (int i = 0; i < kDetectors; ++i) {
        // Keeps the last accepted position from before this frame, so NoteCandidate can measure
        // the interval to the frame's first accepted peak.
        prevLastPos[i] = lastPos[i];
        Detect(lists[i], i);
    }

    maxCandidates.Clear();
    minCandidates.Clear();
    for (int i = 0; i < 3; ++i) {
        // Each accepted list is folded into the candidate list. A position already there from an
        // earlier detector keeps its earlier value.
        if (!accepted[i].Empty()) accepted[i].Merge(maxCandidates);
        if (!accepted[i + 3].Empty()) accepted[i + 3].Merge(minCandidates);
    }
    // The old union is saved, moved back a frame, before allCandidates is rebuilt from both
    // polarities.
    previousCandidates = allCandidates;
    previousCandidates.Shift(-n);
    allCandidates = minCandidates;
    maxCandidates.Merge(allCandidates);

    // Saved so the next frame can judge this frame's final sample as position -1.
    last1 = x[n - 1];
    last2 = x[n - 2];
    return n;
}

void PitchTracker::NoteCandidate(int32_t t)
{
    for (int i = 0; i < kDetectors; ++i) {
        const PeakList& list = accepted[i];
        int32_t prev = prevLastPos[i];
        bool found = false;
        // Walks the accepted peaks up to t, keeping in prev the peak just before it. When no
        // earlier peak exists, prev stays at the position from before this frame.
        for (int k = 0; k < list.Count() && list.Position(k) <= t; ++k) {
            if (list.Position(k) == t) {
                found = true;
                break;
            }
            prev = list.Position(k);
        }
        Intervals& r = intervals[i];
        // A new interval shifts the record. With R0 at 30, R1 at 32 and t 31 samples after prev,
        // R0 becomes 31, R1 30, R2 32, R3 61, R4 the old R3, and R6 93.
        if (found) {
            r[2] = r[1];
            r[1] = r[0];
            r[0] = t - prev;
            r[4] = r[3];
            r[3] = r[0] + r[1];
            r[6] = r[2] + r[3];
        } else if (t - prev >= 320) {
            r.fill(0);
        }
    }
}

int PitchTracker::PeriodScore(int32_t p) const
{
    // The tolerance is truncated: p = 50 gives d = 2, so intervals from 48 to 52 score.
    const int32_t d = static_cast<int32_t>(0.05 * p);
    int score = 0;
    for (const Intervals& r : intervals)
        for (int k : {0, 1, 2, 3, 4, 6})
            if (r[k] >= p - d && r[k] <= p + d) ++score;
    return score;
}

PeakList PitchTracker::UnionPositions() const
{
    PeakList all;
    for (const PeakList& list : accepted) {
        PeakList positions;
        for (int k = 0; k < list.Count(); ++k) positions.PushBack(list.Position(k), 0.0f);
        // Each list is reduced to its positions with value 0 before merging, so a position found
        // by several detectors appears once.
        positions.Merge(all);
    }
    return all;
}
