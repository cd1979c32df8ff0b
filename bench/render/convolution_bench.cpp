// One 60 ms block (960 samples at 16 kHz) of a headphone-style convolution: eight 60-tap direction
// filters into two internal channels, two 2560-tap room responses into two more, one talker mixed into
// every channel. The renderer's convolver beside the same uniformly partitioned scheme written over
// FFTW's single-precision complex transform, measured in one run.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "bench/dsp/timing_rounds.h"
#include "bench/render/render_bench.h"
#include "render/renderer.h"

namespace {

// Builds one fixed set of ten random filters, runs it through both a Renderer subclass and a
// partitioned convolver built on FFTW, and times each on the same 960-sample talker block. Both
// paths read their taps through filters(), so they convolve identical data. FftwScheme keeps, per
// channel, a history ring and input spectrum slots that every Block call advances, so its calls
// must come one block after another. The first benchmark times the renderer alone and then sets a
// counter from timingRatio over the two block routines; the second times the FFTW path alone.
constexpr int kBlock = 960;
constexpr int kShortTaps = 60;
constexpr int kLongTaps = 2560;

// The seeded generator gives every run and both schemes the same taps, drawn from [-0.1, 0.1).
std::vector<float> RandomTaps(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.1f, 0.1f);
    std::vector<float> taps(static_cast<size_t>(count));
    for (float& t : taps) t = dist(rng);
    return taps;
}

struct Filters {
    std::vector<std::vector<float>> taps;
    std::vector<int> outputs;
    Filters()
    {
        for (int j = 0; j < 8; ++j) {
            taps.push_back(RandomTaps(kShortTaps, 10 + j));
            // Short filters 0 to 5 alternate between outputs 0 and 1, and filters 6 and 7 also go
            // to output 0; the two long filters below take outputs 2 and 3.
            outputs.push_back(j < 6 ? j % 2 : 0);
        }
        for (int i = 0; i < 2; ++i) {
            taps.push_back(RandomTaps(kLongTaps, 20 + i));
            outputs.push_back(2 + i);
        }
    }
};

const Filters& filters()
{
    // Built once, on the first call, and shared, so the renderer and FftwScheme convolve the same
    // taps.
    static Filters f;
    return f;
}

// Ten filter channels, four internal channels, outputs taken as they are.
class TenChannelRenderer : public Renderer {
public:
    TenChannelRenderer() : Renderer(4, 4) {}
    int32_t SetupChannels() override
    {
        const Filters& f = filters();
        for (size_t j = 0; j < f.taps.size(); ++j)
            if (const int32_t code = AddFilterChannel(f.taps[j].data(), int32_t(f.taps[j].size()), f.outputs[j])) return code;
        return kRenderOk;
    }
};

// The same scheme over FFTW: the folded, weighted 2L window transformed per channel, partition products
// summed per output, one transform per output, the block read out with the cross-fade.
class FftwScheme {
public:
    FftwScheme()
    {
        const Filters& f = filters();
        twist_.resize(L + 1);
        // The weight s = L^(-1/3) is applied three times: to the filter taps, to the input window
        // and to the output. Together the three give 1/L, which undoes the scaling of FFTW's
        // unnormalised forward-then-backward pair; for L = 1024, s ≈ 0.0992.
        const double s = std::pow(double(L), -1.0 / 3.0);
        for (int i = 0; i < L; ++i) twist_[size_t(i)] = float(std::cos(i * M_PI / (2.0 * L)) * s);
        // twist_[L - k] is the scaled sine of kπ/(2L), the partner of the cosine in twist_[k];
        // this zero is that sine at k = 0.
        twist_[L] = 0.0f;
        fade_.resize(V);
        // Rising sin² ramp over V = 2·(1024 − 960) = 128 samples, used for the cross-fade between
        // blocks.
        for (int i = 0; i < V; ++i) fade_[size_t(i)] = float(std::pow(std::sin(double(i) / V * 0.5 * M_PI), 2.0));
        in_ = fftwf_alloc_complex(L);
        out_ = fftwf_alloc_complex(L);
        sums_ = fftwf_alloc_complex(size_t(L) * 4);
        // The plans are made before any data is written, because FFTW_MEASURE overwrites its
        // arrays while planning. Later executes on other arrays depend on the alignment from
        // fftwf_alloc_complex, which offsets in whole multiples of L keep.
        toSpectrum_ = fftwf_plan_dft_1d(L, in_, out_, FFTW_FORWARD, FFTW_MEASURE);
        fromSpectrum_ = fftwf_plan_dft_1d(L, in_, out_, FFTW_BACKWARD, FFTW_MEASURE);
        for (size_t j = 0; j < f.taps.size(); ++j) {
            Channel c;
            c.output = f.outputs[j];
            // Partitions hold kBlock taps each: 60 taps give 1 partition, and 2560 taps give 2559
            // / 960 + 1 = 3, which the M = 3 input slots cover.
            c.partitions = (int(f.taps[j].size()) - 1) / kBlock + 1;
            c.ring.assign(4 * kBlock, 0.0f);
            c.storage = fftwf_alloc_complex(size_t(M) * L);
            c.spectra = fftwf_alloc_complex(size_t(c.partitions) * L);
            std::fill_n(&c.storage[0][0], 2 * M * L, 0.0f);
            for (int p = 0; p < c.partitions; ++p) {
                std::fill_n(&in_[0][0], 2 * L, 0.0f);
                const int taps = std::min(kBlock, int(f.taps[j].size()) - p * kBlock);
                for (int k = 0; k < taps; ++k) {
                    // Each partition is zero-padded to L points and rotated like the input, with
                    // the cosine and sine weights, before its spectrum is stored.
                    in_[k][0] = f.taps[j][size_t(p * kBlock + k)] * twist_[size_t(k)];
                    in_[k][1] = f.taps[j][size_t(p * kBlock + k)] * twist_[size_t(L - k)];
                }
                fftwf_execute_dft(toSpectrum_, in_, c.spectra + size_t(p) * L);
            }
            channels_.push_back(c);
        }
        overlap_.assign(4, std::vector<float>(V, 0.0f));
    }
    ~FftwScheme()
    {
        for (Channel& c : channels_) {
            fftwf_free(c.storage);
            fftwf_free(c.spectra);
        }
        fftwf_destroy_plan(toSpectrum_);
        fftwf_destroy_plan(fromSpectrum_);
        fftwf_free(in_);
        fftwf_free(out_);
        fftwf_free(sums_);
    }

    void Block(const float* talker, float* dst)
    {
        std::fill_n(&sums_[0][0], 2 * 4 * L, 0.0f);
        for (Channel& c : channels_) {
            float* block = c.ring.data() + c.ringIndex * kBlock;
            // The talker is added with +=, so the block at ringIndex must start at zero; the clear
            // after the index advances provides that.
            for (int k = 0; k < kBlock; ++k) block[k] += 0.5f * talker[k];
            // The window in order, then folded in one pass.
            const int n = 4 * kBlock;
            // Start of the 2048 samples that end at the current block's end, wrapped into the
            // ring. At ringIndex 0 this is (960 − 2048) mod 3840 = 2752, so 1088 samples come from
            // the ring's tail and 960 from its head.
            const int first = ((c.ringIndex * kBlock + kBlock - 2 * L) % n + n) % n;
            const int head = std::min(2 * L, n - first);
            std::copy_n(c.ring.data() + first, head, window_.data());
            std::copy_n(c.ring.data(), 2 * L - head, window_.data() + head);
            // Folds the 2L real samples into L complex points, with sample k as the real part and
            // sample k + L as the imaginary part, rotated by the angle kπ/(2L).
            for (int k = 0; k < L; ++k) {
                const float a = window_[size_t(k)], b = window_[size_t(k + L)];
                const float co = twist_[size_t(k)], si = twist_[size_t(L - k)];
                in_[k][0] = co * a - si * b;
                in_[k][1] = co * b + si * a;
            }
            c.ringIndex = (c.ringIndex + 1) & 3;
            // The block now at ringIndex is three blocks old and lies outside every later window,
            // so clearing it readies it for the next talker block.
            std::fill_n(c.ring.data() + c.ringIndex * kBlock, kBlock, 0.0f);
            fftwf_complex* slot = c.storage + size_t(c.slot) * L;
            fftwf_execute_dft(toSpectrum_, in_, slot);
            fftwf_complex* sum = sums_ + size_t(c.output) * L;
            for (int j = 0; j < c.partitions; ++j) {
                const fftwf_complex* h = c.spectra + size_t(j) * L;
                // Because slot moves down on each call, (slot + j) mod partitions is the input
                // spectrum from j blocks ago, paired here with filter partition j.
                const fftwf_complex* x = c.storage + size_t((c.slot + j) % c.partitions) * L;
                for (int k = 0; k < L; ++k) {
                    sum[k][0] += h[k][0] * x[k][0] - h[k][1] * x[k][1];
                    sum[k][1] += h[k][0] * x[k][1] + h[k][1] * x[k][0];
                }
            }
            // With one partition, slot stays 0.
            c.slot = c.slot == 0 ? c.partitions - 1 : c.slot - 1;
        }
        for (int o = 0; o < 4; ++o) {
            // The products of all channels that share an output were already summed, so each
            // output needs only one inverse transform.
            fftwf_execute_dft(fromSpectrum_, sums_ + size_t(o) * L, out_);
            float* d = dst + o * kBlock;
            float* tail = overlap_[size_t(o)].data();
            // The whole 2L-point result unweighted, then the block and the faded tail taken from it.
            for (int k = 0; k < L; ++k) {
                // Undoes the input rotation, by the angle −kπ/(2L), and applies the third factor
                // of s, unfolding the L complex points back into 2L real samples.
                window_[size_t(k)] = out_[k][0] * twist_[size_t(k)] + out_[k][1] * twist_[size_t(L - k)];
                window_[size_t(k + L)] = out_[k][1] * twist_[size_t(k)] - out_[k][0] * twist_[size_t(L - k)];
            }
            const float* y = window_.data();
            // The block's output is samples 960 to 1919 of the result. Its first 128 samples fade
            // in over the previous call's faded tail, taken from samples 1920 to 2047.
            for (int m = 0; m < V; ++m) d[m] = y[kBlock + m] * fade_[size_t(m)] + tail[m];
            for (int m = V; m < kBlock; ++m) d[m] = y[kBlock + m];
            // Saves the fading-out tail for the first V samples of the next call.
            for (int l = 0; l < V; ++l) tail[l] = y[2 * kBlock + l] * fade_[size_t(V - 1 - l)];
        }
    }

private:
    static constexpr int L = 1024, M = 3, V = 2 * (L - kBlock);
    struct Channel {
        int output = 0, partitions = 1, ringIndex = 0, slot = 0;
        std::vector<float> ring;
        fftwf_complex* storage = nullptr;
        fftwf_complex* spectra = nullptr;
    };
    std::vector<float> twist_, fade_, window_ = std::vector<float>(2 * L);
    std::vector<Channel> channels_;
    std::vector<std::vector<float>> overlap_;
    fftwf_complex *in_ = nullptr, *out_ = nullptr, *sums_ = nullptr;
    fftwf_plan toSpectrum_ = nullptr, fromSpectrum_ = nullptr;
};

std::vector<float> Talker()
{
    std::vector<float> x = RandomTaps(kBlock, 7);
    for (float& v : x) v *= 5.0f;
    return x;
}

void BM_TenChannelConvolution(benchmark::State& state)
{
    TenChannelRenderer renderer;
    if (renderer.Init(kBlock) != kRenderOk) {
        state.SkipWithError("renderer Init failed");
        return;
    }
    FftwScheme fftw;
    const std::vector<float> talker = Talker();
    std::vector<float> out(4 * kBlock), theirs(4 * kBlock);
    auto ours = [&] {
        renderer.MixInput(talker.data(), 0.0f, 0.0f, 0.5f, 0.5f, 0);
        renderer.Render(out.data());
    };
    for (auto _ : state) {
        ours();
        benchmark::ClobberMemory();
    }
    // This counter is set after the timed loop, from timingRatio over one renderer block and one
    // FFTW block.
    state.counters["xFFTW"] = timingRatio(ours, [&] { fftw.Block(talker.data(), theirs.data()); });
}

void BM_TenChannelConvolutionFftw(benchmark::State& state)
{
    FftwScheme fftw;
    const std::vector<float> talker = Talker();
    std::vector<float> out(4 * kBlock);
    for (auto _ : state) {
        fftw.Block(talker.data(), out.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

void registerConvolutionBenchmarks()
{
    benchmark::RegisterBenchmark("Convolver/TenChannelBlock/Zel", BM_TenChannelConvolution)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Convolver/TenChannelBlock/FFTW", BM_TenChannelConvolutionFftw)->Unit(benchmark::kMicrosecond);
}
