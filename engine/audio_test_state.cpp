// The speaker tests' sound tables and clip lists, and the test frame pacing.
#include "engine/audio_test_state.h"

#include <algorithm>
#include <cmath>

namespace AudioTestClips {
namespace {

constexpr uint32_t kRate = 16000;
constexpr double kSignalRms = 0.024;
constexpr double kSignalPeak = 0.09;
constexpr std::array<double, kPositions> kClipPeaks = {0.33, 0.43, 0.54, 0.65, 0.76};
constexpr std::array<double, kPositions> kClipPitches = {523.25, 659.25, 783.99, 880.0, 1046.5};  // Hz
constexpr uint32_t kLeadSamples = kRate * 160 / 1000;
constexpr uint32_t kBurstSamples = kRate * 160 / 1000;
constexpr uint32_t kGapSamples = kRate * 90 / 1000;
constexpr uint32_t kRampSamples = kRate * 10 / 1000;

// Noise from a fixed xorshift generator: each sample is the sum of six uniform values (nearly Gaussian),
// scaled to the RMS and then limited to the peak, so the table is the same on every run.
std::vector<float> MakeSignal() {
    const size_t n = static_cast<size_t>(kSignalFrames) * kFrameSamples;
    std::vector<double> raw(n);
    uint32_t state = 0x2545F491u;
    double sumSquares = 0.0;
    for (double& value : raw) {
        double sum = 0.0;
        for (int i = 0; i < 6; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            sum += static_cast<double>(state) / 4294967296.0 - 0.5;
        }
        value = sum;
        sumSquares += sum * sum;
    }
    const double scale = kSignalRms / std::sqrt(sumSquares / static_cast<double>(n));
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(std::clamp(raw[i] * scale, -kSignalPeak, kSignalPeak));
    return out;
}

// position + 1 bursts of a tone with its octave, 10 ms ramps at both ends, scaled to the position's peak.
std::vector<float> MakeClip(uint32_t position) {
    const size_t n = static_cast<size_t>(kClipFrames) * kFrameSamples;
    std::vector<double> raw(n, 0.0);
    const double w = 2.0 * M_PI * kClipPitches[position] / kRate;
    for (uint32_t burst = 0; burst <= position; ++burst) {
        const size_t begin = kLeadSamples + static_cast<size_t>(burst) * (kBurstSamples + kGapSamples);
        for (uint32_t i = 0; i < kBurstSamples && begin + i < n; ++i) {
            double envelope = 1.0;
            const uint32_t fromEdge = std::min(i, kBurstSamples - 1 - i);
            if (fromEdge < kRampSamples) envelope = 0.5 - 0.5 * std::cos(M_PI * fromEdge / kRampSamples);
            const double t = static_cast<double>(begin + i);
            raw[begin + i] = envelope * (std::sin(w * t) + 0.35 * std::sin(2.0 * w * t));
        }
    }
    double peak = 0.0;
    for (double v : raw) peak = std::max(peak, std::fabs(v));
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(raw[i] * kClipPeaks[position] / peak);
    return out;
}

struct Tables {
    std::vector<float> signal = MakeSignal();
    std::array<std::vector<float>, kPositions> clips;
    Tables() {
        for (uint32_t p = 0; p < kPositions; ++p) clips[p] = MakeClip(p);
    }
};

const Tables& GetTables() {
    // Never destroyed: a speaker test may still play from them while the static objects go at exit.
    static const Tables& tables = *new Tables();
    return tables;
}

}  // namespace

const float* TestSignal() { return GetTables().signal.data(); }

const float* PositionClip(uint32_t position) {
    return position < kPositions ? GetTables().clips[position].data() : nullptr;
}

}  // namespace AudioTestClips

AudioTestState::AudioTestState() {
    using namespace AudioTestClips;
    const float* signal = TestSignal();
    auto signalFrame = [&] { return signal + static_cast<size_t>(signalFrameCounter++ % kSignalFrames) * kFrameSamples; };

    // The sweep: two frames at every even angle, once around the listener.
    ClipList& sweep = clipLists[2];
    for (int16_t angle = 0; angle < 360; angle += 2) {
        for (int i = 0; i < 2; ++i) sweep.push_back({angle, signalFrame()});
    }
    // The test signal, one whole pass at each speaker position.
    signalFrameCounter = 0;
    ClipList& positions = clipLists[1];
    for (int16_t angle : kPositionAngles) {
        for (uint32_t i = 0; i < kSignalFrames; ++i) positions.push_back({angle, signalFrame()});
    }
    // Each position's own clip at its position.
    ClipList& clips = clipLists[0];
    for (uint32_t p = 0; p < kPositions; ++p) {
        const float* clip = PositionClip(p);
        for (uint32_t i = 0; i < kClipFrames; ++i) {
            clips.push_back({kPositionAngles[p], clip + static_cast<size_t>(i) * kFrameSamples});
        }
    }
}

const ClipList* AudioTestState::Clips(int32_t type) const {
    return type >= 0 && type < kTypes ? &clipLists[static_cast<size_t>(type)] : nullptr;
}

bool AudioTestState::HasSpeakerTest(uint32_t outputLane) const {
    return outputLane == 0 ? !speaker.empty() : speaker.count(outputLane) != 0;
}

bool AudioTestState::MicTestPlaying(uint32_t inputLane) const {
    auto found = mic.find(inputLane);
    return found != mic.end() && found->second.playing;
}

bool AudioTestState::MicTestRecording(uint32_t inputLane) const {
    auto found = mic.find(inputLane);
    return found != mic.end() && found->second.recording;
}

bool TestFrameDue(TimeValue& start, uint32_t k, const TimeValue& now) {
    if (k == 0) {
        start = now;
        return true;
    }
    const int64_t dueUs = static_cast<int64_t>(k) * AudioTestState::kFramePeriodUs - AudioTestState::kFrameEarlyUs;
    const int64_t elapsedUs = (static_cast<int64_t>(now.tv_sec) - start.tv_sec) * 1000000 +
                              (static_cast<int64_t>(now.tv_usec) - start.tv_usec);
    if (elapsedUs < 0) {
        // The millisecond tick wrapped: count frame k as due now and go on from there.
        start = TimeSubUsec(now, static_cast<uint32_t>(dueUs));
        return true;
    }
    return elapsedUs >= dueUs;
}
