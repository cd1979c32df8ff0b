/*
 * Performs pitch-synchronous overlap-add: each call takes a history of three frames with its
 * analysis marks and produces one output frame. Synthesise advances synthesis marks by the
 * analysis interval divided by pitch. At each step it adds two faded pieces into a three-frame
 * accumulator: the right half of the grain at the previous analysis mark, and the left half of the
 * grain at the next chosen mark. Both halves are resampled by timbre unless direct is set. Mark
 * types steer grain lengths, and a tentative mark is flagged as used in the caller's array. After
 * the loop, the first accumulator frame is output, the second moves down, and both positions are
 * moved back a frame.
 */
#include "codec/psola_synthesiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Each size is about the square root of two times the one before, from 10 up to 320 samples.
constexpr std::array<int, 11> kWindowSizes = {10, 14, 20, 28, 40, 57, 80, 113, 160, 226, 320};

// The eleven rising sine-squared windows, w[i] = sin^2((i + 1) pi / (2 size)); each ends on 1.0.
struct FadeWindows {
    std::array<std::vector<float>, kWindowSizes.size()> windows;
    FadeWindows()
    {
        for (size_t k = 0; k < kWindowSizes.size(); ++k) {
            const int size = kWindowSizes[k];
            windows[k].resize(size);
            for (int i = 0; i < size; ++i) {
                // For size 10, w[0] = sin^2(pi / 20), about 0.024, and w[9] = 1.
                const double s = std::sin((i + 1) * std::numbers::pi / (2.0 * size));
                windows[k][i] = static_cast<float>(s * s);
            }
        }
    }
};

const FadeWindows& Windows()
{
    // Never destroyed: a room's engine may still synthesise while the static objects go at exit.
    static const FadeWindows& windows = *new FadeWindows();
    return windows;
}

// Truncation toward zero of a length that factors far from 1 could make too large for an int.
int Truncate(float v, int cap)
{
    // The negated comparison also sends NaN to 0.
    if (!(v > 0.0f)) return 0;
    return v >= static_cast<float>(cap) ? cap : static_cast<int>(v);
}

bool IsTentative(char type) { return type == 't' || type == 'x'; }
bool IsUnvoiced(char type) { return type == 'u' || type == 'U'; }

}  // namespace

PsolaSynthesiser::PsolaSynthesiser(int frameLength, float timeScale, float pitch, float timbre, float grainScale)
    : frameLength(frameLength), timeScale(timeScale), pitch(pitch), timbre(timbre), grainScale(grainScale),
      analysisPos(frameLength), synthesisPos(static_cast<float>(frameLength)), accumulatorLength(3 * frameLength),
      accumulator(accumulatorLength), grain(accumulatorLength), resampled(accumulatorLength)
{
    // Builds the shared windows here, so the first Synthesise does not have to.
    Windows();
}

void PsolaSynthesiser::Reset()
{
    std::fill(accumulator.begin(), accumulator.end(), 0.0f);
    analysisPos = frameLength;
    synthesisPos = static_cast<float>(frameLength);
}

void PsolaSynthesiser::Fade(float* dst, bool fadeIn, int count, const float* src)
{
    if (count <= 0) return;
    if (count >= kWindowSizes.front() && count <= kWindowSizes.back()) {
        size_t k = 0;
        while (k + 1 < kWindowSizes.size() && kWindowSizes[k + 1] <= count) ++k;
        const std::vector<float>& w = Windows().windows[k];
        const int size = kWindowSizes[k];
        if (fadeIn) {
            for (int i = 0; i < size; ++i) dst[i] = w[i] * src[i];
            for (int i = size; i < count; ++i) dst[i] = src[i];
        } else {
            for (int i = 0; i < count - size; ++i) dst[i] = src[i];
            // Fading out reverses the window, so the last sample is weighted by w[0] and the
            // earliest samples pass unscaled.
            for (int i = count - size; i < count; ++i) dst[i] = w[count - 1 - i] * src[i];
        }
        return;
    }
    // Short and long grains take a window spanning the whole count.
    const float scale = 1.5707964f * (1.0f / static_cast<float>(count));
    for (int i = 0; i < count; ++i) {
        const float s = std::sin(static_cast<float>(i + 1) * scale);
        const float w = s * s;
        const int at = fadeIn ? i : count - 1 - i;
        dst[at] = src[at] * w;
    }
}

void PsolaSynthesiser::Resample(const float* src, int count, int m, float start, float step, float* dst, bool alignEnd)
{
    if (count <= 0) return;
    // With alignEnd the read points are start - 1 + (d + 1) step. The left-half call sets start to
    // left - m factor, so its last read point lands on sample left - 1.
    float c = alignEnd ? start - 1.0f + step : start;
    for (int d = 0; d < m; ++d, c += step) {
        if (alignEnd && c <= 0.0f) {
            // Read points before sample 0 ramp up from zero: c = -0.5 gives half of src[0].
            dst[d] = (c + 1.0f) * src[0];
            continue;
        }
        if (count == 1) {
            dst[d] = src[0];
            continue;
        }
        // Interpolates linearly between src[ceil(c) - 1] and src[ceil(c)], with the index clamped
        // to the ends. c = 2.3 blends src[2] and src[3] with weight 0.3.
        const int i = std::clamp(static_cast<int>(std::ceil(c)), 1, count - 1);
        const int j = i - 1;
        dst[d] = src[j] + (src[i] - src[j]) * (c - static_cast<float>(j));
    }
}

int PsolaSynthesiser::RightHalfLength(int length, float factor, int cap)
{
    // Output length of a right half: length 41 and factor 0.8 give 50 + 1 = 51 samples, capped at
    // cap.
    return std::min(Truncate(static_cast<float>(length - 1) / factor, cap) + 1, cap);
}

int PsolaSynthesiser::LeftHalfLength(int length, float factor, int cap)
{
    // A left half rounds up instead: length 40 and factor 0.75 give ceil(53.33) = 54.
    return Truncate(std::ceil(static_cast<float>(length) / factor), cap);
}

void PsolaSynthesiser::Synthesise(const float* history, float* out, int n, const int32_t* positions, char* types)
{
    const int N = frameLength;
    const int span = 3 * N;
    // prev is the last synthesis mark rounded to a whole sample.
    int prev = static_cast<int>(synthesisPos + 0.5f);
    int j = 0;
    // At most 320 grains are placed per call.
    for (int iteration = 0; iteration < 320 && n > 0; ++iteration) {
        int k = 0;
        while (k < n && positions[k] <= analysisPos) ++k;
        if (k == n) break;
        // k is the first mark after analysisPos, and ta is its distance from the mark before it,
        // or 0 for the first mark.
        const int ta = k == 0 ? 0 : positions[k] - positions[k - 1];

        // The step is the analysis interval divided by pitch, at most one frame: ta 80 with pitch
        // 1.25 advances 64 samples.
        const float step = std::min(static_cast<float>(ta) / pitch, static_cast<float>(N));
        const float next = synthesisPos + step;
        // A mark that would land at or past the end of the accumulator ends the call without
        // advancing synthesisPos.
        if (next >= static_cast<float>(span)) break;
        int ns = static_cast<int>(next + 0.5f);
        // Rounded marks always move forward by at least one sample.
        if (ns <= prev) ns = prev + 1;
        const float deltaS = next - static_cast<float>(prev);

        // Right half of the grain at the analysis mark in use, placed from the previous synthesis mark.
        float length = static_cast<float>(ta);
        // A tentative mark keeps the plain interval. Other marks are scaled by grainScale, and an
        // unvoiced mark is stretched to at least timbre times the distance from the previous
        // rounded synthesis mark.
        if (!IsTentative(types[k])) {
            length *= grainScale;
            if (IsUnvoiced(types[k])) length = std::max(length, timbre * deltaS);
        }
        int right = Truncate(length, span);
        // The right half is cut at the end of the three-frame history.
        if (analysisPos + right > span) right = span - analysisPos;
        if (right > 0 && analysisPos >= 0) {
            Fade(grain.data(), false, right, history + analysisPos);
            const float* half = grain.data();
            int halfLength = right;
            // direct was decided when analysisPos was last set, so this right half is resampled
            // the same way as that grain's left half.
            if (!direct) {
                halfLength = RightHalfLength(right, timbre, span);
                Resample(grain.data(), right, halfLength, 0.0f, timbre, resampled.data(), false);
                half = resampled.data();
            }
            // Synthesis positions run one frame ahead of accumulator indices. Sample 0 is the mark
            // itself, which the left half already covered, hence from = 1 and the decrement;
            // samples that would fall before 0 are skipped from the front.
            int q = prev + 1 - N;
            int from = 1;
            if (q < 0) {
                from = 1 - q;
                halfLength += q;
                q = 0;
            }
            halfLength -= 1;
            if (q + halfLength > span) halfLength = span - q;
            for (int i = 0; i < halfLength; ++i) accumulator[q + i] += half[from + i];
        }
        synthesisPos = next;

        // The mark whose left half starts the grain at the new synthesis mark.
        while (j < n && static_cast<float>(positions[j]) * timeScale < static_cast<float>(ns)) ++j;
        if (j == n) j = n - 1;
        // The last mark is avoided when it lies in the third frame. The loop below then skips
        // marks already flagged 'x', stopping where the next mark reaches the end of the history.
        if (j > 0 && j == n - 1 && positions[j] >= 2 * N) j = n - 2;
        for (int m = j; m <= n - 2; ++m) {
            if (positions[m + 1] >= span - 1) break;
            if (types[m] != 'x') {
                j = m;
                break;
            }
        }
        // A tentative mark is flagged 'x' in the caller's array. Later searches skip it, and its
        // left half is copied without resampling.
        if (types[j] == 't') types[j] = 'x';
        direct = timbre == 1.0f || types[j] == 'x';
        const float factor = direct ? 1.0f : timbre;
        // With no mark before j there is no left half to take, so the call ends.
        if (j < 1) break;

        analysisPos = positions[j];
        float leftLength = static_cast<float>(positions[j] - positions[j - 1]);
        if (!IsTentative(types[j - 1])) {
            leftLength *= grainScale;
            if (IsUnvoiced(types[j])) leftLength = std::max(leftLength, factor * deltaS);
        }
        int left = Truncate(leftLength, span);
        int start = analysisPos - left + 1;
        // A left half that would start before the history moves on to later marks; if none fits,
        // it is cut at sample 0.
        while (start < 0 && j < n - 1) {
            ++j;
            analysisPos = positions[j];
            start = analysisPos - left + 1;
        }
        if (start < 0) {
            left += start;
            start = 0;
        }
        // A mark outside the history has no grain.
        if (analysisPos >= span || left <= 0) {
            // Once the synthesis mark reaches the third frame the call is done. Otherwise the mark
            // is kept and the loop goes on without a grain.
            if (ns >= 2 * N) break;
            prev = ns;
            continue;
        }

        const float* half = history + start;
        int halfLength = left;
        if (!direct) {
            halfLength = LeftHalfLength(left, factor, span);
            // Aligning to the end keeps the resampled half ending on the mark. Left 40 with factor
            // 0.75 gives 54 samples, read from -0.75 to 39.
            Resample(history + start, left, halfLength, static_cast<float>(left) - halfLength * factor, factor,
                     resampled.data(), true);
            half = resampled.data();
        }
        // The left half ends on ns, occupying ns - halfLength + 1 through ns, one frame lower in
        // the accumulator.
        int q = ns - halfLength + 1 - N;
        int from = 0;
        if (q < 0) {
            from = -q;
            halfLength += q;
            q = 0;
        }
        if (q + halfLength > span) halfLength = span - q;
        if (halfLength > 0) {
            Fade(grain.data(), true, halfLength, half + from);
            for (int i = 0; i < halfLength; ++i) accumulator[q + i] += grain[i];
        }
        if (ns >= 2 * N) break;
        prev = ns;
    }

    // Both positions move back a frame for the next call. If either goes negative, Reset zeroes
    // the accumulator before it is copied out, so this call outputs silence and both positions
    // restart at one frame.
    analysisPos -= N;
    synthesisPos -= static_cast<float>(N);
    if (synthesisPos < 0.0f || analysisPos < 0) Reset();
    // The first frame is output, the second moves down and is cleared, and the third is left in
    // place.
    std::copy(accumulator.begin(), accumulator.begin() + N, out);
    std::copy(accumulator.begin() + N, accumulator.begin() + 2 * N, accumulator.begin());
    std::fill(accumulator.begin() + N, accumulator.begin() + 2 * N, 0.0f);
}
