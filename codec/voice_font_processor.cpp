/*
 * Slides each 320-sample frame into a history, filters its newest samples for the pitch tracker,
 * places pitch marks and has the synthesiser rebuild the output from the history at those marks.
 * Mark positions count from an origin two frames into the history and shift back one frame per
 * call along with it. Reset restarts history, marks, tracker, filter and synthesiser together.
 */
#include "codec/voice_font_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::array<std::pair<float, float>, VoiceFontProcessor::kPresetCount> kPresets = {{
    {1.0f, 1.0f},
    {0.57f, 0.86f},
    {1.7f, 1.16f},
    {1.8f, 1.3f},
}};

}  // namespace

VoiceFontConfig VoiceFontDefaultConfig()
{
    return {VoiceFontProcessor::kRate, VoiceFontProcessor::kFrameLength, 20};
}

// pitch and timbre are declared before synthesiser, so the synthesiser is built with their initial
// 1.0 values.
VoiceFontProcessor::VoiceFontProcessor()
    : presets(kPresets),
      preFilter(std::make_unique<BiquadCascade>()),
      tracker(std::make_unique<PitchTracker>(kRate, kFrameLength)),
      synthesiser(std::make_unique<PsolaSynthesiser>(kFrameLength, 1.0f, pitch, timbre, 1.0f))
{
    // 320 halves to 160, 80, then 40, giving an 81-sample classification window.
    halfWindow = frameLength;
    while (halfWindow > 40) halfWindow /= 2;
    Reset();
}

bool VoiceFontProcessor::SetCustom(float newPitch, float newTimbre)
{
    // isfinite is needed because a NaN fails both <= 0 tests and would otherwise pass.
    if (!std::isfinite(newPitch) || !std::isfinite(newTimbre) || newPitch <= 0.0f || newTimbre <= 0.0f) return false;
    pitch = newPitch;
    timbre = newTimbre;
    synthesiser->pitch = newPitch;
    synthesiser->timbre = newTimbre;
    active = !(newPitch == 1.0f && newTimbre == 1.0f);
    return true;
}

bool VoiceFontProcessor::SetPreset(VoiceFontPreset index)
{
    if (index >= kPresetCount) return false;
    SetCustom(presets[index].first, presets[index].second);
    active = index != 0;
    return true;
}

void VoiceFontProcessor::Process(const float* in, float* out, int count, bool reset)
{
    if (!in || !out) return;
    // A count below 320 runs no frame. Each frame's input is copied into history before out is
    // written, so in may equal out.
    for (int f = 0; f < count / kFrameLength; ++f)
        ProcessFrame(out + f * kFrameLength, in + f * kFrameLength, reset && f == 0);
}

void VoiceFontProcessor::SeedMarks()
{
    // Silence marks a default period apart, the last just before the analysis origin.
    const int count = 2 * frameLength / defaultPeriod;
    markCount = 0;
    for (int k = 0; k < count; ++k) AppendMark(-2 - (count - 1 - k) * defaultPeriod, 's', 0.0f);
    if (markCount < kMaxMarks) positions[markCount] = kNoMark;
}

void VoiceFontProcessor::Reset()
{
    history.fill(0.0f);
    SeedMarks();
    state = 's';
    period = defaultPeriod;
    polarity = true;
    tracker->Reset(-2, defaultPeriod);
    preFilter->Reset();
    synthesiser->Reset();
}

void VoiceFontProcessor::ShiftMarks()
{
    int kept = 0;
    for (int k = 0; k < markCount; ++k) {
        // The history moved back one frame, so the marks do too; a mark before -640 would fall
        // before history index 0 and is dropped.
        const int32_t p = positions[k] - frameLength;
        if (p < -2 * frameLength) continue;
        positions[kept] = p;
        types[kept] = types[k];
        amplitudes[kept] = amplitudes[k];
        ++kept;
    }
    markCount = kept;
    if (markCount < kMaxMarks) positions[markCount] = kNoMark;
    // Only a mark array that ran full can lose every mark; start again from the silence marks then.
    if (markCount < 2) SeedMarks();
}

void VoiceFontProcessor::ProcessFrame(float* out, const float* in, bool reset)
{
    const int n = frameLength;
    if (reset) {
        Reset();
    } else {
        std::memmove(history.data(), history.data() + n, (kHistoryLength - n) * sizeof(float));
        ShiftMarks();
    }
    // A sample that is not a number is taken as silence, so it cannot poison the filter or the output.
    float* newest = history.data() + kHistoryLength - n;
    for (int i = 0; i < n; ++i) newest[i] = std::isfinite(in[i]) ? in[i] : 0.0f;

    // Measured on the frame at the analysis origin, and held fixed while the state is periodic
    // ('p' or 'P').
    if (state != 'p' && state != 'P') polarity = Polarity(history.data() + kOrigin, n);
    preFilter->Process(newest, filtered.data(), n);
    const bool locked = (state == 'p' || state == 'P') && markCount >= 2;
    // When locked, the spacing of the last two marks is passed as a period hint; otherwise 0.
    tracker->Analyse(filtered.data(), locked ? Last(1) - Last(2) : 0);
    PlaceMarks();

    // The reset frame is still analysed, so marks and tracker carry on, but its output is silence.
    if (reset) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    for (int k = 0; k < markCount; ++k) historyPositions_[k] = positions[k] + kOrigin;
    synthesiser->Synthesise(history.data(), out, markCount, historyPositions_.data(), types.data());
}

bool VoiceFontProcessor::Polarity(const float* samples, int count)
{
    float top = 0.0f, bottom = 0.0f;
    for (int i = 0; i < count; ++i) {
        top = std::max(top, samples[i]);
        bottom = std::min(bottom, samples[i]);
    }
    return top >= -bottom;
}

char VoiceFontProcessor::ClassifyWindow(int32_t t) const
{
    const int width = 2 * halfWindow + 1;
    // Windows near the end of the frame stay within the analysed samples; very early ones within history.
    const int32_t latest = kOrigin + frameLength - 1 - width + 1;
    // latest is 640 + 320 - 81 = 879, so no window runs past index 959, the last sample of the
    // frame at the origin.
    const int32_t first = std::clamp<int32_t>(kOrigin + t - halfWindow, 0, latest);
    const float* x = history.data() + first;
    float e = 0.00001f;
    float c = 0.0f;
    float before = 0.0f;
    for (int k = 0; k < width; ++k) {
        e += x[k] * x[k];
        c += x[k] * before;
        before = x[k];
    }
    const float g = std::log10(e / static_cast<float>(width) + 0.00001f);
    if (g < -4.5f) return 's';
    // Example: g = -2 and c / e = 0.9 give -0.08 + 0.9 = 0.82, above 0.735, so 'v'.
    return 0.04f * g + c / e > 0.735f ? 'v' : 'u';
}
