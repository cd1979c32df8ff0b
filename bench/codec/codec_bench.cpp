// Encoding and decoding one 60 ms frame at 16 kHz: TCS8 and TCS16 beside libopus at the same bit rates
// (mono, 60 ms frames, complexity 5), in one run; the ratios are printed after the table.
#include "codec/codec_manager.h"

#include <benchmark/benchmark.h>
#include <opus.h>

#include "tests/codec/voiced_signal.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One 60 ms frame at 16 kHz. Each benchmark iteration encodes or decodes exactly one such frame.
constexpr int kFrame = 960;
constexpr int kFrames = 50;

// Three seconds of voice.
const std::vector<float>& Signal() {
    // Built on first call and shared by every benchmark. The iteration counters below wrap with %
    // kFrames, so they only ever index frames 0 to 49.
    static const std::vector<float> x = codectest::VoicedSignal(kFrames, 1);
    return x;
}

// Times one Encode per iteration on the codec picked by the benchmark argument, which is cast
// straight to CodecId. The copy of the frame into `frame` is inside the timed loop.
void TcsEncode(benchmark::State& state) {
    std::unique_ptr<Codec> codec(CodecManager::Instance()->CreateCodec(static_cast<CodecId>(state.range(0))));
    std::vector<float> frame(kFrame);
    std::vector<uint8_t> out(3840);
    size_t f = 0;
    for (auto _ : state) {
        std::copy_n(Signal().begin() + (f % kFrames) * kFrame, kFrame, frame.begin());
        uint32_t n = 3840;
        benchmark::DoNotOptimize(codec->Encode(frame.data(), kFrame, out.data(), n));
        ++f;
    }
}

// Encodes all 50 frames once before timing and keeps each packet at the byte count Encode
// returned. The loop therefore times Decode alone on the same codec object, reusing `frame` as the
// decode output.
void TcsDecode(benchmark::State& state) {
    std::unique_ptr<Codec> codec(CodecManager::Instance()->CreateCodec(static_cast<CodecId>(state.range(0))));
    std::vector<std::vector<uint8_t>> frames;
    std::vector<float> frame(kFrame);
    for (int f = 0; f < kFrames; ++f) {
        std::copy_n(Signal().begin() + f * kFrame, kFrame, frame.begin());
        std::vector<uint8_t> out(3840);
        uint32_t n = 3840;
        out.resize(codec->Encode(frame.data(), kFrame, out.data(), n));
        frames.push_back(std::move(out));
    }
    size_t f = 0;
    for (auto _ : state) {
        const auto& bytes = frames[f++ % kFrames];
        benchmark::DoNotOptimize(codec->Decode(bytes.data(), bytes.size(), frame.data(), kFrame));
    }
}

// Returns nullptr when creation fails; otherwise a mono 16 kHz VoIP encoder at complexity 5 and
// the given bit rate, which the caller destroys.
OpusEncoder* MakeOpusEncoder(int bitrate) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK) return nullptr;
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(5));
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitrate));
    return encoder;
}

void OpusEncode(benchmark::State& state) {
    OpusEncoder* encoder = MakeOpusEncoder(static_cast<int>(state.range(0)));
    if (!encoder) return state.SkipWithError("opus_encoder_create failed");
    std::vector<uint8_t> out(4000);
    size_t f = 0;
    for (auto _ : state) {
        // Reads straight from the shared signal, so unlike TcsEncode no frame copy is timed.
        const float* pcm = Signal().data() + (f++ % kFrames) * kFrame;
        benchmark::DoNotOptimize(opus_encode_float(encoder, pcm, kFrame, out.data(), static_cast<int>(out.size())));
    }
    opus_encoder_destroy(encoder);
}

void OpusDecode(benchmark::State& state) {
    OpusEncoder* encoder = MakeOpusEncoder(static_cast<int>(state.range(0)));
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(16000, 1, &error);
    if (!encoder || error != OPUS_OK) return state.SkipWithError("opus set-up failed");
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<uint8_t> out(4000);
        const int n = opus_encode_float(encoder, Signal().data() + f * kFrame, kFrame, out.data(), 4000);
        // A negative return is an opus error code. That frame is then kept empty instead of being
        // resized to a negative count.
        out.resize(n > 0 ? n : 0);
        frames.push_back(std::move(out));
    }
    std::vector<float> pcm(kFrame);
    size_t f = 0;
    for (auto _ : state) {
        const auto& bytes = frames[f++ % kFrames];
        benchmark::DoNotOptimize(
            opus_decode_float(decoder, bytes.data(), static_cast<opus_int32>(bytes.size()), pcm.data(), kFrame, 0));
    }
    opus_decoder_destroy(decoder);
    opus_encoder_destroy(encoder);
}

// The arguments are CodecId values. The pairs table in main labels 20 as TCS8 and 21 as TCS16 and
// sets them against the opus bit rates registered below.
BENCHMARK(TcsEncode)->Arg(20)->Arg(21);
BENCHMARK(OpusEncode)->Arg(8000)->Arg(16000);
BENCHMARK(TcsDecode)->Arg(20)->Arg(21);
BENCHMARK(OpusDecode)->Arg(8000)->Arg(16000);

// Keeps every run's time per frame beside printing the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Records only iteration runs that did not fail, so aggregates such as mean or median are left
    // out. A later run with the same name replaces an earlier one, and the base class still prints
    // the table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Keyed by full run name including the argument, such as "TcsEncode/20". Values are in each
    // benchmark's time unit, which is the default for all four here, so each ratio compares like
    // units.
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const struct {
        const char* label;
        const char* ours;
        const char* theirs;
    } pairs[] = {
        {"TCS8 encode / opus 8 kbit/s encode", "TcsEncode/20", "OpusEncode/8000"},
        {"TCS16 encode / opus 16 kbit/s encode", "TcsEncode/21", "OpusEncode/16000"},
        {"TCS8 decode / opus 8 kbit/s decode", "TcsDecode/20", "OpusDecode/8000"},
        {"TCS16 decode / opus 16 kbit/s decode", "TcsDecode/21", "OpusDecode/16000"},
    };
    for (const auto& p : pairs) {
        const auto a = reporter.times.find(p.ours);
        const auto b = reporter.times.find(p.theirs);
        // A pair is skipped when either side is absent (filtered out or failed) or when the opus
        // time is not positive, which keeps the division defined.
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
        // Example: 30 for TCS against 40 for opus prints 0.75.
        std::printf("%-40s %.2f (time per frame; below 1 is faster)\n", p.label, a->second / b->second);
    }
    return 0;
}
