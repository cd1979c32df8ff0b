// Pitch-mark placement of the voice font. Letters of marks and states (upper case where the voice's
// positive peaks dominate, lower case otherwise): s silence, u/U unvoiced, a/A voicing started without a
// period, t tentative (a strong isolated peak), l/L voiced without a confirmed period, b/B a confident
// period that does not fit the marks yet, p/P period locked, m/M a locked mark that came early, f filler
// in a long gap, g grid at the end of a frame without marks, x a tentative mark already used.
#include "codec/voice_font_processor.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Caps how many of the tracker's candidates one PlaceMarks call walks; candidates past the first
// 100 are skipped for that frame.
constexpr int kMaxCandidates = 100;

// Only p and P count as locked; BackFill stops rather than remove one of them.
bool IsLocked(char s) { return s == 'p' || s == 'P'; }
bool IsPeriodic(char s) { return IsLocked(s) || s == 'm' || s == 'M'; }
bool IsUnvoiced(char s) { return s == 'u' || s == 'U'; }

}  // namespace

// Upper-cases the letter when polarity is set, so one lower-case letter names both variants of a
// state.
char VoiceFontProcessor::Letter(char lower) const
{
    return polarity ? static_cast<char>(std::toupper(static_cast<unsigned char>(lower))) : lower;
}

// Clamps the index to 0..frameLength-1, so positions before or past the frame read the edge
// sample.
float VoiceFontProcessor::Filtered(int32_t t) const
{
    return filtered[std::clamp<int32_t>(t, 0, frameLength - 1)];
}

// Drops the mark without a signal once kMaxMarks are held; InsertMark reports that case instead.
void VoiceFontProcessor::AppendMark(int32_t position, char type, float amplitude)
{
    if (markCount >= kMaxMarks) return;
    positions[markCount] = position;
    types[markCount] = type;
    amplitudes[markCount] = amplitude;
    ++markCount;
}

// Shifts marks index..markCount-1 up one slot and places the new mark at index, which must lie in
// 0..markCount; when full it returns false and changes nothing.
bool VoiceFontProcessor::InsertMark(int index, int32_t position, char type, float amplitude)
{
    if (markCount >= kMaxMarks) return false;
    for (int k = markCount; k > index; --k) {
        positions[k] = positions[k - 1];
        types[k] = types[k - 1];
        amplitudes[k] = amplitudes[k - 1];
    }
    positions[index] = position;
    types[index] = type;
    amplitudes[index] = amplitude;
    ++markCount;
    return true;
}

// Moves later marks down over count marks starting at from; e.g. with five marks, RemoveMarks(1,
// 2) keeps marks 0, 3 and 4.
void VoiceFontProcessor::RemoveMarks(int from, int count)
{
    if (count <= 0) return;
    for (int k = from; k + count < markCount; ++k) {
        positions[k] = positions[k + count];
        types[k] = types[k + count];
        amplitudes[k] = amplitudes[k + count];
    }
    markCount -= count;
}

// Takes each detector's first interval within low..high and returns the highest PeriodScore with
// its interval; ties keep the earlier detector, and with none in range it returns -1 and
// minPeriod.
std::pair<int, int32_t> VoiceFontProcessor::BestInterval(int first, int count, int32_t low, int32_t high) const
{
    int best = -1;
    int32_t bestInterval = minPeriod;
    for (int i = first; i < first + count; ++i) {
        const int32_t r0 = tracker->intervals[i][0];
        if (r0 < low || r0 > high) continue;
        const int score = tracker->PeriodScore(r0);
        if (score > best) {
            best = score;
            bestInterval = r0;
        }
    }
    return {best, bestInterval};
}

// Walks the candidate peaks in order, updates the state from each window's voicing class, then
// hands the peak to that state's handler; CompleteFrame runs even when there are no candidates.
void VoiceFontProcessor::PlaceMarks()
{
    const PeakList& candidates = tracker->allCandidates;
    if (candidates.Empty()) {
        state = 's';
    } else {
        const int count = std::min(candidates.Count(), kMaxCandidates);
        for (int c = 0; c < count; ++c) {
            const int32_t t = candidates.Position(c);
            const int32_t dl = t - Last();
            tracker->NoteCandidate(t);
            const char v = ClassifyWindow(t);
            // From silence only an unvoiced or voiced window moves the state; from unvoiced,
            // voicing starts an onset and silence returns; any other state drops to unvoiced on an
            // unvoiced window.
            if (state == 's') {
                if (v == 'u') state = Letter('u');
                else if (v == 'v') state = Letter('a');
            } else if (IsUnvoiced(state)) {
                if (v == 'v') state = Letter('a');
                else if (v == 's') state = 's';
            } else if (v == 'u') {
                state = Letter('u');
            }

            // States that are neither silent, unvoiced nor periodic act only on peaks accepted as
            // maxima or minima.
            if (state == 's') SilenceHandler(t, dl);
            else if (IsUnvoiced(state)) UnvoicedHandler(t, dl);
            else if (IsPeriodic(state)) PeriodicHandler(t);
            else if (tracker->accepted[PitchTracker::kMaxima].Contains(t) ||
                     tracker->accepted[PitchTracker::kMinima].Contains(t))
                OnsetHandler(t, dl);
        }
    }
    CompleteFrame();
}

// Ignores peaks nearer the previous mark than the shorter of period and minPeriod; the silence
// mark goes at the due position but takes the amplitude at the peak.
void VoiceFontProcessor::SilenceHandler(int32_t t, int32_t dl)
{
    if (dl < std::min(period, minPeriod)) return;
    const int32_t due = std::max(0, Last() + period);
    if (due <= t) AppendMark(due, 's', Filtered(t));
}

// Example with period 100, due 250 and a 320-sample frame: once t reaches the candidate nearest
// 250, a candidate at 270 (within 30) is marked itself, while with the nearest at 300 the mark
// goes to 250.
void VoiceFontProcessor::UnvoicedHandler(int32_t t, int32_t dl)
{
    const float r = 0.3f * static_cast<float>(period);
    if (dl < std::min(period, minPeriod)) return;
    const PeakList& candidates = tracker->allCandidates;
    const int32_t due = std::max(0, Last() + period);
    if (static_cast<float>(due) - r >= static_cast<float>(frameLength) || candidates.Empty()) return;
    const auto nearest = candidates.Nearest(due);
    // Wait for the candidate nearest the due position.
    if (t < candidates.Position(nearest.index)) return;
    if (static_cast<float>(nearest.distance) < r) {
        state = Letter('u');
        AppendMark(t, state, Filtered(t));
    } else if (static_cast<float>(due) + r <= static_cast<float>(frameLength)) {
        AppendMark(due, state, Filtered(due));
    }
}

void VoiceFontProcessor::PeriodicHandler(int32_t t)
{
    // The early mark is settled on the next periodic call: the state returns to the locked letter
    // of the same polarity first, so the matching candidate list is searched.
    if (state == 'm' || state == 'M') {
        // An early mark from the previous frame: keep it only if nothing nearer the due position came.
        if (Last() >= 0) return;
        state = state == 'M' ? 'P' : 'p';
        const PeakList& list = state == 'P' ? tracker->maxCandidates : tracker->minCandidates;
        const int32_t w = Last(2);
        const int32_t due = w + period;
        if (list.Empty()) {
            SetPeriod(Last() - w);
        } else {
            const auto nearest = list.Nearest(due);
            int32_t h = Last();
            // h stays at the early mark only when the nearest candidate is the list's first and no
            // nearer to due than that mark is.
            if (nearest.index != 0 || nearest.distance < due - Last()) h = list.Position(nearest.index);
            // A non-negative h drops the newest mark; otherwise the period is measured again from
            // the last two marks.
            if (h >= 0) {
                if (markCount >= 2) --markCount;
            } else {
                SetPeriod(Last() - w);
            }
        }
    }

    // Octave check: move to half the period when that is clearly the better-supported one.
    const auto [best, bestInterval] = BestInterval(state == 'P' ? 0 : 3, 3, INT32_MIN, INT32_MAX);
    // E.g. period 200 scoring 5 and interval 98 scoring 9: 98 lies between 90 and 110 and 7.5 < 9,
    // so the period becomes 98.
    if (best >= 6 && bestInterval > 0.45f * static_cast<float>(period) &&
        bestInterval < 0.55f * static_cast<float>(period) && 1.5f * static_cast<float>(tracker->PeriodScore(period)) < best)
        SetPeriod(bestInterval);

    const int32_t due = Last() + period;
    float r = 0.3f * static_cast<float>(period);
    const bool far = t - Last() > maxPeriod;
    const float y = Filtered(t);
    const float lastAmplitude = markCount > 0 ? amplitudes[markCount - 1] : 0.0f;
    // y·a > 2a² holds only when the peak has the previous mark's sign and over twice its size;
    // with no marks a is 0 and no peak is strong.
    const bool strong = y * lastAmplitude > 2.0f * lastAmplitude * lastAmplitude;
    const float n = static_cast<float>(frameLength);

    const PeakList& list = state == 'P' ? tracker->maxCandidates : tracker->minCandidates;
    // With no candidates of this polarity the state falls to silence only when the due mark would
    // still land inside the frame.
    if (list.Empty()) {
        if (static_cast<float>(due) + r < n) state = 's';
        return;
    }
    const auto nearest = list.Nearest(due);
    const float d = static_cast<float>(nearest.distance);
    // Waits for the candidate nearest due; an earlier peak leaves only a tentative mark, and only
    // when strong.
    if (t < list.Position(nearest.index)) {
        if (strong) {
            state = 't';
            AppendMark(t, 't', y);
        }
        return;
    }
    if (t < due) {
        // Before due, a close peak becomes an early mark when it is also nearer due than due is to
        // the frame end; otherwise the match tolerance narrows from 0.3 to 0.2 period.
        if (d < 0.2f * static_cast<float>(period) && !far && d > static_cast<float>(frameLength - due - 1)) {
            state = state == 'P' ? 'M' : 'm';
            AppendMark(t, state, y);
            return;
        }
        r = 0.2f * static_cast<float>(period);
    }
    // A match resets the period to the measured spacing: previous mark 100 and a match at 195 give
    // period 95.
    if (d < r && !far) {
        const int32_t previous = Last();
        AppendMark(t, state, y);
        SetPeriod(t - previous);
    } else if (static_cast<float>(due) + r >= n && !far) {
        // The mark is due in a later frame.
    } else if (t <= due) {
        if (strong) {
            state = 't';
            AppendMark(t, 't', y);
        } else {
            state = 's';
        }
    } else {
        // Past due with no match the state drops to silence, yet the peak is still marked 's'.
        state = 's';
        AppendMark(t, 's', y);
    }
}

void VoiceFontProcessor::OnsetHandler(int32_t t, int32_t dl)
{
    if (dl < std::min(period, minPeriod) || Last() >= t) return;
    const auto [best, bestInterval] = BestInterval(0, PitchTracker::kDetectors, minPeriod, maxPeriod);
    // A falling point of a positive-polarity voice, or a rising point of a negative one.
    if (t < 0 || t + 1 >= frameLength || polarity != (filtered[t] > filtered[t + 1])) return;

    // Without a well-supported interval, a peak at least 0.6 of the last mark spacing after the
    // previous mark becomes voiced-unconfirmed, otherwise tentative.
    if (best < 6) {
        const int32_t gap = Last() - Last(2);
        state = static_cast<float>(dl) >= 0.6f * static_cast<float>(gap) ? Letter('l') : 't';
        AppendMark(t, state, Filtered(t));
        return;
    }
    // Finds the mark lying closest to one bestInterval before t; ties keep the earlier mark.
    int k = markCount - 1;
    int32_t closest = 3 * frameLength;
    for (int m = 0; m < markCount; ++m) {
        const int32_t miss = std::abs(t - positions[m] - bestInterval);
        if (miss < closest) {
            closest = miss;
            k = m;
        }
    }
    bool locked = false;
    // Locks when a mark other than the newest lies exactly one interval back, or, from b/B, when
    // the miss is at most best - 5 (best 9 allows 4 samples), and only if the newest mark is
    // weaker than mark k or the peak; marks after k are then dropped.
    if ((closest == 0 && k != markCount - 1) || ((state == 'b' || state == 'B') && closest <= best - 5)) {
        if (std::fabs(amplitudes[markCount - 1]) < std::max(std::fabs(amplitudes[k]), std::fabs(filtered[t]))) {
            markCount = k + 1;
            state = Letter('p');
            SetPeriod(t - positions[k]);
            types[k] = state;
            locked = true;
        }
    }
    if (!locked) state = Letter('b');
    else BackFill();
    AppendMark(t, state, Filtered(t));
}

// Extends the locked train backwards one spacing at a time, snapping to the nearest current or
// previous-frame candidate, removing unlocked marks after it and inserting or retyping a mark
// there.
void VoiceFontProcessor::BackFill()
{
    const PeakList& current = tracker->allCandidates;
    const PeakList& previous = tracker->previousCandidates;
    int last = markCount - 1;
    int32_t step = period;
    int32_t x = positions[last] - period;
    // Each pass moves at least one sample back (the period and gaps are at least 1); the bound is a guard.
    for (int pass = 0; pass < kMaxMarks && x >= -2 * frameLength; ++pass) {
        if (current.Empty()) break;
        const auto here = current.Nearest(x);
        int32_t pos = current.Position(here.index);
        int distance = here.distance;
        if (!previous.Empty()) {
            const auto before = previous.Nearest(x);
            // Ties go to the previous frame's candidate.
            if (!(here.distance < before.distance)) {
                pos = previous.Position(before.index);
                distance = before.distance;
            }
        }
        // With step 100 a candidate 7 samples away is taken and one 8 away ends the fill.
        if (static_cast<float>(distance) >= 0.08f * static_cast<float>(step)) break;

        int first = last;
        while (first > 0 && positions[first - 1] > pos) --first;
        for (int m = first; m < last; ++m)
            if (IsLocked(types[m])) return;
        RemoveMarks(first, last - first);
        last = first;

        const int32_t gap = positions[last] - pos;
        if (gap <= 0) break;
        // An existing mark exactly at pos is retyped instead of duplicated.
        if (markCount < 2 || last < 1 || positions[last - 1] != pos) {
            if (!InsertMark(last, pos, state, 3.14159f)) break;
        } else {
            --last;
            types[last] = state;
        }
        step = gap;
        x = pos - gap;
    }
    // Where the filled marks meet the older ones too closely, the older mark goes.
    if (last >= 1 && positions[last] - positions[last - 1] < minPeriod) RemoveMarks(last - 1, 1);
}

// Spreads 'f' marks evenly through an over-long last gap, then, when Last() is negative, adds 'g'
// marks up to zero and on through silent windows to the frame end.
void VoiceFontProcessor::CompleteFrame()
{
    if (markCount >= 2) {
        const int32_t gap = Last() - Last(2);
        // E.g. gap 500 with maxPeriod 200: k is 2 and step 166, so fillers go at +166 and +332
        // before the newest mark.
        const int32_t k = gap / maxPeriod;
        if (k >= 1) {
            const int32_t step = gap / (k + 1);
            const int32_t base = Last(2);
            for (int32_t i = 1; i <= k; ++i) InsertMark(markCount - 1, base + i * step, 'f', 0.0f);
        }
    }
    if (Last() >= 0) return;

    state = 's';
    const int32_t spacing = markCount >= 2 ? Last() - Last(2) : period;
    // The larger of spacing and period, capped at maxPeriod and frameLength and at least 1 so both
    // loops advance.
    const int32_t step = std::max(1, std::min({std::max(spacing, period), maxPeriod, frameLength}));
    int32_t x = Last();
    // Adds at least one grid mark and keeps stepping until a mark lands at zero or later.
    do {
        x += step;
        AppendMark(x, 'g', 0.0f);
    } while (x < 0);
    for (x += step; x < frameLength && ClassifyWindow(x) == 's'; x += step) AppendMark(x, 'g', 0.0f);
}
