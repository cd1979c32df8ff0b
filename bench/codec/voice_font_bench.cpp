// The voice font on one captured 960-sample frame (60 ms at 16 kHz) of a voiced signal, per preset, in
// microseconds. Goal: well under 0.5 ms a frame.
#include "codec/voice_font_processor.h"

#include <benchmark/benchmark.h>

#include "tests/codec/voiced_signal.h"

#include <vector>

namespace {

constexpr int kFontFrame = 960;
constexpr int kFontFrames = 50;

void VoiceFontFrame(benchmark::State& state) {
    static const std::vector<float> signal = codectest::VoicedSignal(kFontFrames, 2);
    VoiceFontProcessor processor;
    processor.SetPreset(static_cast<VoiceFontPreset>(state.range(0)));
    std::vector<float> out(kFontFrame);
    size_t f = 0;
    for (auto _ : state) {
        processor.Process(signal.data() + (f % kFontFrames) * kFontFrame, out.data(), kFontFrame, f == 0);
        benchmark::DoNotOptimize(out.data());
        ++f;
    }
}

BENCHMARK(VoiceFontFrame)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
