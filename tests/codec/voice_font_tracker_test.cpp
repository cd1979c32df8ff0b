// The voice font's pre-filter against a Butterworth design of its own, the position-value list, and the
// pitch-candidate tracker on tones, placeholders and frame edges.
#include "codec/biquad_cascade.h"
#include "codec/peak_list.h"
#include "codec/pitch_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Twenty milliseconds at the 16 kHz rate used throughout; the tracker is built with this frame
// length, and the expected positions below move back by it at each Analyse call.
constexpr int kTrackerFrame = 320;

// Sixth-order Butterworth low-pass at 600 Hz for 16 kHz by the bilinear transform with pre-warping, as
// three sections (b0, b1, b2, a1, a2), least resonant first.
std::vector<std::array<double, 5>> ButterworthSections()
{
    // Pre-warped analogue cutoff for the bilinear transform: tan(π·600/16000) is about 0.118, so
    // the s-domain prototype can be written with unit cutoff and scaled by k.
    const double k = std::tan(std::numbers::pi * 600.0 / 16000.0);
    std::vector<std::pair<double, std::array<double, 5>>> sections;
    for (int i = 0; i < 3; ++i) {
        // The three pole pairs of a sixth-order Butterworth: i = 0, 1, 2 give about 0.518, 1.414
        // and 1.932.
        const double damping = 2.0 * std::sin(std::numbers::pi * (2 * i + 1) / 12.0);
        // Each section maps 1/(s² + d·s + 1), with s scaled by k, through the bilinear transform;
        // dividing by a0 makes the leading denominator term 1.
        const double a0 = 1.0 + damping * k + k * k;
        const double b0 = k * k / a0;
        // At DC both numerator and denominator sum to 4k²/a0, so every section has unit gain at 0
        // Hz.
        sections.push_back({damping, {b0, 2.0 * b0, b0, 2.0 * (k * k - 1.0) / a0, (1.0 - damping * k + k * k) / a0}});
    }
    // The largest damping is the least resonant section, so a descending sort gives 1.932, 1.414,
    // 0.518.
    std::sort(sections.begin(), sections.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::array<double, 5>> out;
    for (const auto& s : sections) out.push_back(s.second);
    return out;
}

double ReferenceGainDb(double hz)
{
    // e^(−jω), the z⁻¹ of the transfer functions evaluated on the unit circle at this frequency.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / 16000.0);
    std::complex<double> h = 1.0;
    for (const auto& s : ButterworthSections()) h *= (s[0] + s[1] * z1 + s[2] * z1 * z1) / (1.0 + s[3] * z1 + s[4] * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

TEST(VoiceFontPreFilter, CoefficientsAreTheButterworthDesign)
{
    const BiquadCascade filter;
    const auto reference = ButterworthSections();
    ASSERT_EQ(filter.sections, 3);
    EXPECT_EQ(filter.delay, 16);
    for (int s = 0; s < 3; ++s) {
        const auto& c = filter.coefficients[s];
        const auto& r = reference[s];
        // The cascade's row holds a1/2, a2, b0, b1/2, b2, so the two halved entries are doubled
        // before being compared with the reference layout.
        EXPECT_NEAR(2.0 * c[0], r[3], 1e-12) << "section " << s;
        EXPECT_NEAR(c[1], r[4], 1e-12);
        EXPECT_NEAR(c[2], r[0], 1e-12);
        EXPECT_NEAR(2.0 * c[3], r[1], 1e-12);
        EXPECT_NEAR(c[4], r[2], 1e-12);
    }
    // 10·log10(1/2) ≈ −3.0103 dB: the reference reaches the half-power point exactly at 600 Hz and
    // has unity gain at DC.
    EXPECT_NEAR(ReferenceGainDb(0.0), 0.0, 1e-9);
    EXPECT_NEAR(ReferenceGainDb(600.0), -3.0103, 1e-3);
}

// Steady-state gain of the filter itself on a sine, after the transient, from the output's RMS.
double MeasuredGainDb(double hz)
{
    BiquadCascade filter;
    // One second of a half-scale sine, filtered in tracker-sized blocks so that state is carried
    // across block edges.
    const int total = 16000;
    std::vector<float> x(total), y(total);
    for (int i = 0; i < total; ++i) x[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * i / 16000.0));
    for (int i = 0; i < total; i += kTrackerFrame) filter.Process(x.data() + i, y.data() + i, kTrackerFrame);
    double in = 0.0, out = 0.0;
    // Only the second half second is measured, which leaves the start-up transient out; both sums
    // run over the same samples, so 10·log10 of their ratio is the gain in dB.
    for (int i = 8000; i < total; ++i) {
        in += double{x[i]} * x[i];
        out += double{y[i]} * y[i];
    }
    return 10.0 * std::log10(out / in);
}

TEST(VoiceFontPreFilter, PassesTwoHundredHertzAndAttenuatesTwelveHundred)
{
    EXPECT_NEAR(MeasuredGainDb(200.0), 0.0, 0.01);
    EXPECT_NEAR(ReferenceGainDb(200.0), 0.0, 0.01);
    const double at1200 = MeasuredGainDb(1200.0);
    // The float cascade has to agree with the double-precision reference response in the stop band
    // as well, not only in the pass band.
    EXPECT_NEAR(at1200, ReferenceGainDb(1200.0), 0.05);
    EXPECT_NEAR(at1200, -37.0, 0.5);
}

TEST(VoiceFontPreFilter, BlocksCarryStateAndMatchADoublePrecisionCascade)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(2000);
    for (float& v : x) v = u(random);
    // Double-precision direct form I, state kept in double.
    std::vector<double> reference(x.begin(), x.end());
    for (const auto& s : ButterworthSections()) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : reference) {
            const double y = s[0] * v + s[1] * x1 + s[2] * x2 - s[3] * y1 - s[4] * y2;
            // Shift the delay line and overwrite the sample with this section's output, so the
            // next section of the loop filters it in place.
            x2 = x1, x1 = v, y2 = y1, y1 = y, v = y;
        }
    }
    // Odd block sizes, in place for the later ones.
    BiquadCascade filter;
    std::vector<float> y(x.size());
    // Block sizes are 7, 993 and 1000, covering all 2000 samples; the copy places the rest of the
    // input in y so the later calls read their input from the buffer they write.
    filter.Process(x.data(), y.data(), 7);
    std::copy(x.begin() + 7, x.end(), y.begin() + 7);
    filter.Process(y.data() + 7, y.data() + 7, 993);
    filter.Process(y.data() + 1000, y.data() + 1000, 1000);
    // 2e-6 allows for float rounding against the double reference.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], reference[i], 2e-6) << i;

    filter.Reset();
    // Reset clears the four state floats of every section.
    for (const auto& st : filter.states) EXPECT_EQ(st, (std::array<float, 4>{}));
    std::vector<float> again(7);
    // The first seven outputs must match bit for bit, because both runs start from zero state on
    // the same input.
    filter.Process(x.data(), again.data(), 7);
    EXPECT_EQ(again, std::vector<float>(y.begin(), y.begin() + 7)) << "a reset filter starts as a new one";
}

PeakList ListOf(std::initializer_list<std::pair<int, float>> pairs)
{
    PeakList l;
    for (const auto& [p, v] : pairs) l.PushBack(p, v);
    return l;
}

std::vector<std::pair<int, float>> Pairs(const PeakList& l)
{
    std::vector<std::pair<int, float>> out;
    for (int i = 0; i < l.Count(); ++i) out.emplace_back(l.Position(i), l.Value(i));
    return out;
}

TEST(VoiceFontPeakList, NearestTakesTheEarlierPairOnATieAndTheLastBeyondTheEnd)
{
    const PeakList l = ListOf({{10, 1.0f}, {20, 2.0f}, {40, 3.0f}});
    struct Case {
        int x, index, distance;
    };
    for (const Case c : {Case{15, 0, 5}, Case{16, 1, 4}, Case{30, 1, 10}, Case{31, 2, 9}, Case{-50, 0, 60},
                         Case{500, 2, 460}, Case{20, 1, 0}}) {
        // Traces: 15 is 5 from both 10 and 20 and takes index 0; 30 is 10 from both 20 and 40 and
        // takes index 1; −50 goes to the first pair, 60 away; 500 goes to the last, 460 away.
        const auto r = l.Nearest(c.x);
        EXPECT_EQ(r.index, c.index) << "x = " << c.x;
        EXPECT_EQ(r.distance, c.distance) << "x = " << c.x;
    }
    const auto empty = PeakList().Nearest(3);
    // An empty list reports index −1 with distance 0, so callers have to check the index before
    // they read a pair.
    EXPECT_EQ(empty.index, -1);
    EXPECT_EQ(empty.distance, 0);
}

TEST(VoiceFontPeakList, EditsMergeAndTheCapacityGuard)
{
    PeakList l = ListOf({{5, 0.5f}});
    l.PushFront(2, 0.2f);
    const int32_t pos[] = {-3, -1};
    const float val[] = {-0.3f, -0.1f};
    // PrependN inserts the pairs in their given order ahead of the current front, and Append adds
    // them at the back, so the list is no longer sorted; the test only checks placement.
    l.PrependN(2, pos, val);
    l.Append(2, pos, val);
    EXPECT_EQ(Pairs(l), (std::vector<std::pair<int, float>>{{-3, -0.3f}, {-1, -0.1f}, {2, 0.2f}, {5, 0.5f}, {-3, -0.3f}, {-1, -0.1f}}));
    l.DropFirst();
    EXPECT_EQ(l.Position(0), -1);

    // Merge: other receives the ordered union, keeping its own pair where both hold a position.
    const PeakList a = ListOf({{1, 1.0f}, {4, 4.0f}, {9, 9.0f}});
    PeakList b = ListOf({{2, 20.0f}, {4, 40.0f}, {12, 120.0f}});
    // Merge is called on the const list and fills the argument: position 4 is in both lists and
    // keeps b's value 40.
    a.Merge(b);
    EXPECT_EQ(Pairs(b), (std::vector<std::pair<int, float>>{{1, 1.0f}, {2, 20.0f}, {4, 40.0f}, {9, 9.0f}, {12, 120.0f}}));
    PeakList c;
    c.AppendList(b);
    EXPECT_EQ(Pairs(c), Pairs(b));

    // Past the capacity every kind of addition is dropped, never written.
    PeakList full;
    // Five pushes past the capacity are dropped, so the count stays at kCapacity and positions run
    // 0 to kCapacity − 1.
    for (int i = 0; i < PeakList::kCapacity + 5; ++i) full.PushBack(i, 1.0f);
    ASSERT_EQ(full.Count(), PeakList::kCapacity);
    full.PushFront(-1, 0.0f);
    full.PrependN(2, pos, val);
    full.Append(2, pos, val);
    full.AppendList(a);
    EXPECT_EQ(full.Count(), PeakList::kCapacity);
    EXPECT_EQ(full.Position(0), 0);
    EXPECT_EQ(full.LastPosition(), PeakList::kCapacity - 1);
    PeakList fullToo;
    for (int i = 0; i < PeakList::kCapacity; ++i) fullToo.PushBack(1000 + i, 1.0f);
    // fullToo starts at 1000, so a capped merge that keeps the earliest positions leaves only
    // full's 0 … kCapacity − 1.
    full.Merge(fullToo);
    EXPECT_EQ(fullToo.Count(), PeakList::kCapacity);
    EXPECT_EQ(fullToo.LastPosition(), PeakList::kCapacity - 1) << "the merge keeps the earliest positions";
}

std::vector<float> Sine(int samples, double hz, double amplitude)
{
    std::vector<float> x(samples);
    for (int i = 0; i < samples; ++i) x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 16000.0));
    return x;
}

TEST(VoiceFontTracker, ATwoHundredHertzToneScoresItsPeriod)
{
    PitchTracker tracker(16000, kTrackerFrame);
    EXPECT_EQ(tracker.minSpacing, 20);
    EXPECT_NEAR(tracker.decay, std::exp(-192.3076917841678 / 16000.0), 1e-7);
    // At 16 kHz a 200 Hz tone has an 80-sample period, which gives four maxima and four minima in
    // a 320-sample frame.
    const auto x = Sine(kTrackerFrame * 8, 200.0, 0.5);
    for (int f = 0; f < 8; ++f) {
        ASSERT_EQ(tracker.Analyse(x.data() + f * kTrackerFrame, 0), kTrackerFrame);
        // Every candidate is passed to NoteCandidate so that the interval history fills; the first
        // three frames are skipped while it builds up.
        for (int k = 0; k < tracker.allCandidates.Count(); ++k) tracker.NoteCandidate(tracker.allCandidates.Position(k));
        if (f < 3) continue;
        // One accepted maximum and one accepted minimum per period: four of each in a frame.
        for (int i : {PitchTracker::kMaxima, PitchTracker::kMinima}) {
            const PeakList& acc = tracker.accepted[i];
            ASSERT_EQ(acc.Count(), 4) << "detector " << i << " frame " << f;
            for (int k = 1; k < acc.Count(); ++k) EXPECT_EQ(acc.Position(k) - acc.Position(k - 1), 80);
        }
        // Entries 0, 3 and 6 hold the newest single interval and the sums of the newest two and
        // three: 80, 160, 240.
        EXPECT_EQ(tracker.intervals[0][0], 80);
        EXPECT_EQ(tracker.intervals[0][3], 160);
        EXPECT_EQ(tracker.intervals[0][6], 240);
        EXPECT_GE(tracker.PeriodScore(80), 6) << "frame " << f;
        EXPECT_LT(tracker.PeriodScore(40), 6) << "frame " << f;
        // 84 is 5 % above 80 and must still score at least as high as 80; at 90, 12.5 % off, the
        // score is 0.
        EXPECT_GE(tracker.PeriodScore(80), tracker.PeriodScore(84)) << "within 5 % still counts";
        EXPECT_EQ(tracker.PeriodScore(90), 0);
    }
}

TEST(VoiceFontTracker, SilenceAfterAResetGivesOnlyPlaceholdersAndNoCandidates)
{
    PitchTracker tracker(16000, kTrackerFrame);
    tracker.Reset(-2, 100);
    const std::vector<float> zeros(kTrackerFrame, 0.0f);
    tracker.Analyse(zeros.data(), 0);
    // The maxima list keeps only the placeholder after its history pair is dropped.
    EXPECT_EQ(Pairs(tracker.lists[0]), (std::vector<std::pair<int, float>>{{-2 + kTrackerFrame, 0.0f}}));
    EXPECT_EQ(Pairs(tracker.lists[3]), (std::vector<std::pair<int, float>>{{-2 + kTrackerFrame, 0.0f}}));
    for (const PeakList& a : tracker.accepted) EXPECT_TRUE(a.Empty());
    EXPECT_TRUE(tracker.allCandidates.Empty());
    EXPECT_TRUE(tracker.maxCandidates.Empty());
    EXPECT_TRUE(tracker.minCandidates.Empty());
}

TEST(VoiceFontTracker, AFrameWithoutMaximaMovesTheLastMaximumBackAFrame)
{
    PitchTracker tracker(16000, kTrackerFrame);
    std::vector<float> bump(kTrackerFrame, 0.0f);
    bump[100] = 1.0f;
    tracker.Analyse(bump.data(), 0);
    // The peak at sample 100 is stored relative to the next frame, −220, and each silent frame
    // moves it another 320 back: −540, then −860.
    EXPECT_EQ(tracker.lastMaxPos, 100 - kTrackerFrame);
    EXPECT_EQ(tracker.lastMaxValue, 1.0f);
    const std::vector<float> zeros(kTrackerFrame, 0.0f);
    tracker.Analyse(zeros.data(), 0);
    EXPECT_EQ(tracker.lastMaxPos, 100 - 2 * kTrackerFrame);
    EXPECT_EQ(tracker.lastMaxValue, 1.0f);
    tracker.Analyse(zeros.data(), 0);
    EXPECT_EQ(tracker.lastMaxPos, 100 - 3 * kTrackerFrame);
    // Long silence stops moving positions once they are far in the past.
    for (int f = 0; f < 200; ++f) tracker.Analyse(zeros.data(), 0);
    // After 200 more silent frames, plain shifting would go far below −10000; the position instead
    // stops within one frame past −10000.
    EXPECT_GE(tracker.lastMaxPos, -10000 - kTrackerFrame);
    EXPECT_LT(tracker.lastMaxPos, -10000);
    for (int32_t p : tracker.lastPos) EXPECT_GE(p, -10000 - kTrackerFrame);
}

TEST(VoiceFontTracker, AMaximumAtTheLastSampleIsReportedAtMinusOneNextFrame)
{
    PitchTracker tracker(16000, kTrackerFrame);
    std::vector<float> rising(kTrackerFrame), falling(kTrackerFrame);
    for (int i = 0; i < kTrackerFrame; ++i) {
        rising[i] = 0.001f * i;
        // falling starts at 0.318, so the rising frame's last sample, 0.319, stands above both of
        // its neighbours and is found across the frame edge at position −1.
        falling[i] = 0.001f * (kTrackerFrame - 2 - i);
    }
    tracker.Analyse(rising.data(), 0);
    PeakList maxima, minima;
    tracker.FindExtrema(falling.data(), false, maxima);
    tracker.FindExtrema(falling.data(), true, minima);
    EXPECT_EQ(Pairs(maxima), (std::vector<std::pair<int, float>>{{-1, 0.001f * (kTrackerFrame - 1)}}));
    EXPECT_TRUE(minima.Empty());
    // A flat top is no extremum; a minimum is stored negated.
    tracker.Reset(0, 100);
    std::vector<float> shapes(kTrackerFrame, 0.0f);
    shapes[10] = shapes[11] = 1.0f;
    shapes[50] = -0.5f;
    tracker.FindExtrema(shapes.data(), false, maxima);
    tracker.FindExtrema(shapes.data(), true, minima);
    EXPECT_TRUE(maxima.Empty());
    EXPECT_EQ(Pairs(minima), (std::vector<std::pair<int, float>>{{50, 0.5f}}));
}

TEST(VoiceFontTracker, DetectorHoldsThroughTheDeadTimeThenDecays)
{
    PitchTracker tracker(16000, kTrackerFrame);
    tracker.Reset(0, 100);  // dead time 20
    tracker.level[0] = 1.0f;
    tracker.lastPos[0] = 0;
    const float decay = tracker.decay;
    // Just inside the dead time a peak must beat the full level; 40 samples later the decayed one.
    const PeakList list = ListOf({{20, 0.999f}, {60, static_cast<float>(std::pow(decay, 40.0) * 1.0001)}});
    tracker.Detect(list, 0);
    EXPECT_EQ(Pairs(tracker.accepted[0]), (std::vector<std::pair<int, float>>{{60, list.Value(1)}}));
    // The accepted position 60 is kept relative to the next frame: 60 − 320 = −260.
    EXPECT_EQ(tracker.lastPos[0], 60 - kTrackerFrame);

    // Peak-to-peak and rises read the front pair as history.
    const PeakList maxima = ListOf({{-30, 0.7f}, {10, 0.5f}, {90, 0.9f}});
    const PeakList minima = ListOf({{-60, 0.2f}, {40, 0.4f}, {70, 0.1f}});
    PeakList out;
    PitchTracker::PeakToPeak(maxima, minima, out);
    // Each maximum after the front is paired with the latest minimum before it: 10 with −60 (0.5 +
    // 0.2) and 90 with 70 (0.9 + 0.1); the sum is the peak-to-peak height because minima are
    // stored negated.
    EXPECT_EQ(Pairs(out), (std::vector<std::pair<int, float>>{{10, 0.5f + 0.2f}, {90, 0.9f + 0.1f}}));
    PitchTracker::Rises(maxima, out);
    // The rise from 0.7 at −30 to 0.5 at 10 is negative and is reported as 0; from 10 to 90 it is
    // 0.9 − 0.5.
    EXPECT_EQ(Pairs(out), (std::vector<std::pair<int, float>>{{10, 0.0f}, {90, 0.9f - 0.5f}}));
}

TEST(VoiceFontTracker, NoteCandidateRecordsIntervalsAndClearsAfterALongGap)
{
    PitchTracker tracker(16000, kTrackerFrame);
    tracker.prevLastPos[0] = -70;
    tracker.accepted[0] = ListOf({{10, 1.0f}, {95, 1.0f}});
    tracker.intervals[0] = {60, 50, 0, 110, 0, 0, 0, 0, 0};
    tracker.NoteCandidate(10);
    // Trace: 10 − (−70) = 80 becomes the newest interval, and the two- and three-interval sums
    // become 80 + 60 = 140 and 80 + 60 + 50 = 190.
    EXPECT_EQ(tracker.intervals[0], (PitchTracker::Intervals{80, 60, 50, 140, 110, 0, 190, 0, 0}));
    tracker.NoteCandidate(95);
    // Then 95 − 10 = 85, giving 85 + 80 = 165 and 85 + 80 + 60 = 225.
    EXPECT_EQ(tracker.intervals[0], (PitchTracker::Intervals{85, 80, 60, 165, 140, 0, 225, 0, 0}));
    tracker.NoteCandidate(300);  // 205 after the last accepted peak: kept
    EXPECT_EQ(tracker.intervals[0][0], 85);
    tracker.NoteCandidate(415);  // 320 after it: cleared
    // A gap of 320 after the last accepted peak at 95 clears the whole history, while 205 leaves
    // it intact.
    EXPECT_EQ(tracker.intervals[0], PitchTracker::Intervals{});
    // Union of the accepted positions, ascending, without repeats.
    tracker.accepted[1] = ListOf({{10, 2.0f}, {50, 2.0f}});
    const PeakList all = tracker.UnionPositions();
    std::vector<int> positions;
    for (int i = 0; i < all.Count(); ++i) positions.push_back(all.Position(i));
    EXPECT_EQ(positions, (std::vector<int>{10, 50, 95}));
}

}  // namespace
