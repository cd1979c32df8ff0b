// Microseconds per 20 ms block (320 samples at 16 kHz) of VoiceProcessor::Process, beside speexdsp's echo
// canceller followed by its preprocessor (noise suppression, gain control and voice activity on, the echo
// state attached) on the same blocks; the ratio, from alternating rounds in one run, is printed after the
// table ("xSpeex" below 1 means faster).
//
// The blocks: five seconds of a far talker played into the room (the reference) and heard back 37.5 ms
// late through a short response, with a near talker joining for half of the time. Both sides cover an
// echo tail of 200 ms (the processor's 10 blocks of reference history).

#include "audio/processing/voice_processor.h"
#include "bench/dsp/timing_rounds.h"
#include "dsp/processor.h"
#include "tests/codec/voiced_signal.h"

#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBlock = VoiceProcessor::kBlock;
constexpr int kBlocks = 250;
constexpr int kTail = 10 * kBlock;

struct Blocks {
    std::vector<float> mic, ref;
    std::vector<int16_t> mic16, ref16;

    Blocks() {
        const std::vector<float> far = codectest::VoicedSignal(kBlocks * kBlock / 960 + 1, 1);
        const std::vector<float> near = codectest::VoicedSignal(kBlocks * kBlock / 960 + 1, 2);
        const size_t n = size_t(kBlocks) * kBlock;
        mic.assign(n, 0.0f);
        ref.assign(far.begin(), far.begin() + n);
        for (size_t i = 0; i < n; ++i) {
            float echo = 0.0f;
            if (i >= 600) echo += 0.5f * ref[i - 600];
            if (i >= 660) echo -= 0.15f * ref[i - 660];
            if (i >= 760) echo += 0.05f * ref[i - 760];
            mic[i] = echo + ((i / 16000) % 2 ? 0.5f * near[i] : 0.0f);
        }
        for (float x : mic) mic16.push_back(static_cast<int16_t>(std::clamp(x * 32768.0f, -32768.0f, 32767.0f)));
        for (float x : ref) ref16.push_back(static_cast<int16_t>(std::clamp(x * 32768.0f, -32768.0f, 32767.0f)));
    }
};

const Blocks& TheBlocks() {
    static const Blocks blocks;
    return blocks;
}

class Ours {
public:
    void Run() {
        const Blocks& b = TheBlocks();
        std::copy_n(b.mic.begin() + at_ * kBlock, kBlock, mic_);
        std::copy_n(b.ref.begin() + at_ * kBlock, kBlock, ref_);
        vp_.Process(mic_, ref_);
        benchmark::DoNotOptimize(mic_[0]);
        at_ = (at_ + 1) % kBlocks;
    }

private:
    VoiceProcessor vp_;
    float mic_[kBlock];
    float ref_[kBlock];
    int at_ = 0;
};

class Theirs {
public:
    Theirs()
        : echo_(speex_echo_state_init(kBlock, kTail)), pre_(speex_preprocess_state_init(kBlock, 16000)) {
        int rate = 16000, on = 1;
        speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
        speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_AGC, &on);
        speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_VAD, &on);
        speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
    }
    ~Theirs() {
        speex_preprocess_state_destroy(pre_);
        speex_echo_state_destroy(echo_);
    }
    Theirs(const Theirs&) = delete;
    Theirs& operator=(const Theirs&) = delete;

    void Run() {
        const Blocks& b = TheBlocks();
        speex_echo_cancellation(echo_, b.mic16.data() + at_ * kBlock, b.ref16.data() + at_ * kBlock, out_);
        benchmark::DoNotOptimize(speex_preprocess_run(pre_, out_));
        at_ = (at_ + 1) % kBlocks;
    }

private:
    SpeexEchoState* echo_;
    SpeexPreprocessState* pre_;
    int16_t out_[kBlock];
    int at_ = 0;
};

void VoiceProcessorProcess(benchmark::State& state) {
    Ours ours;
    for (auto _ : state) ours.Run();
    state.SetItemsProcessed(state.iterations());
}

void SpeexEchoAndPreprocess(benchmark::State& state) {
    Theirs theirs;
    for (auto _ : state) theirs.Run();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(VoiceProcessorProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpeexEchoAndPreprocess)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    dspInitProcessorDispatch();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TheBlocks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Ours ours;
    Theirs theirs;
    const double ratio = timingRatio([&] { ours.Run(); }, [&] { theirs.Run(); });
    std::printf("VoiceProcessor::Process over speexdsp echo canceller + preprocessor, same blocks: xSpeex = %.3f "
                "(goal: at most 1)\n",
                ratio);
    return 0;
}
