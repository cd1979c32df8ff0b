// The DFT spec: its record, the checks of create, free, buffer size and the entries, the method each
// length gets, the twiddle tables, the mixed-radix plans of both forms with their worked examples, and
// allocation failures at every allocation of create.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/dft/dft.h"
#include "dsp/dft/dft_setup.h"
#include "dsp/fft/fft.h"
#include "tests/dsp/dft/dft_test_util.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// SSE forms are every level but the generic one; this picks the plan form and the expected buffer
// sizes.
bool IsSse(DspProcessorLevel level) { return level != dspLevelGeneric; }

// The plan array starts at 96 with records of 32 bytes, and twiddles is the fourth 8-byte word of
// each. So spare at 736 = 96 + 20 * 32 means the array holds 20 records.
TEST(DftSpec, RecordLayoutWithEightBytePointers)
{
    EXPECT_EQ(sizeof(DspDftPlanRecord), 32u);
    EXPECT_EQ(offsetof(DspDftSpec, directTwiddles), 40u);
    EXPECT_EQ(offsetof(DspDftSpec, mixedRadix), 80u);
    EXPECT_EQ(offsetof(DspDftSpec, indexTable), 88u);
    EXPECT_EQ(offsetof(DspDftSpec, plan), 96u);
    EXPECT_EQ(offsetof(DspDftSpec, plan[19].twiddles), 96u + 19 * 32 + 24);
    // The spare words end at 756; the record rounds up to its 8-byte alignment.
    EXPECT_EQ(offsetof(DspDftSpec, spare), 736u);
    EXPECT_EQ(sizeof(DspDftSpec), 760u);
}

// The checks come in a set order. A null spec_out is reported first, then a non-positive length
// before any allocation is tried (attempts stays 0), then a scale flag other than the ones used
// below (1, 2, 4, 8). No failing create writes spec or keeps a block.
TEST(DftSpec, ChecksOfCreateFreeAndBufferSize)
{
    forEachDspLevel([](DspProcessorLevel) {
        DspDftSpec* spec = nullptr;
        {
            HeapWatch watch;
            EXPECT_EQ(dspDftCreate(nullptr, 160, 8, 0), dspErrNullPointer);
            for (int n : {0, -5}) EXPECT_EQ(dspDftCreate(&spec, n, 8, 0), dspErrLength);
            EXPECT_EQ(watch.attempts(), 0);
            for (int flag : {3, 0, 16}) EXPECT_EQ(dspDftCreate(&spec, 160, flag, 0), dspErrScaleFlag);
            EXPECT_EQ(watch.allocations(), watch.releases());
            EXPECT_EQ(spec, nullptr);
        }
        ASSERT_EQ(dspDftCreate(&spec, 160, 8, 0), dspOk);
        int size = -1;
        EXPECT_EQ(dspDftGetBufferSize(spec, nullptr), dspErrNullPointer);
        EXPECT_EQ(dspDftGetBufferSize(nullptr, &size), dspErrNullPointer);
        EXPECT_EQ(size, -1);
        // An FFT spec posing as a DFT spec is told apart only by its tag field. It gets the
        // wrong-tag error and is neither freed nor altered, so it can still be freed as an FFT
        // afterwards.
        DspFftSpec* fft = nullptr;
        ASSERT_EQ(dspFftCreate(&fft, 5, 8, 0), dspOk);
        auto* foreign = reinterpret_cast<DspDftSpec*>(fft);
        EXPECT_EQ(dspDftGetBufferSize(foreign, &size), dspErrWrongTag);
        {
            HeapWatch watch;
            EXPECT_EQ(dspDftFree(foreign), dspErrWrongTag);
            EXPECT_EQ(watch.releases(), 0);
        }
        EXPECT_EQ(fft->tag, dspFftSpecTag);
        EXPECT_EQ(dspFftFree(fft), dspOk);
        // Freeing a null spec is reported, not ignored.
        EXPECT_EQ(dspDftFree(nullptr), dspErrNullPointer);
        EXPECT_EQ(dspDftFree(spec), dspOk);
    });
}

// The tag check comes before the pointer checks: a foreign spec with null buffers gives the
// wrong-tag error. Only a call with all three pointers null is reported as a null pointer.
TEST(DftSpec, ChecksOfTheTransformEntries)
{
    forEachDspLevel([](DspProcessorLevel) {
        DspDftSpec* spec = nullptr;
        ASSERT_EQ(dspDftCreate(&spec, 160, 8, 0), dspOk);
        std::vector<DspComplex32> x(160, {1, 2}), y(160, {3, 4});
        DspFftSpec* fft = nullptr;
        ASSERT_EQ(dspFftCreate(&fft, 6, 8, 0), dspOk);
        auto* foreign = reinterpret_cast<const DspDftSpec*>(fft);
        for (auto entry : {dspDftForward, dspDftInverse}) {
            EXPECT_EQ(entry(nullptr, nullptr, nullptr, nullptr), dspErrNullPointer);
            EXPECT_EQ(entry(nullptr, nullptr, foreign, nullptr), dspErrWrongTag);
            EXPECT_EQ(entry(x.data(), y.data(), foreign, nullptr), dspErrWrongTag);
            EXPECT_EQ(entry(nullptr, y.data(), spec, nullptr), dspErrNullPointer);
            EXPECT_EQ(entry(x.data(), nullptr, spec, nullptr), dspErrNullPointer);
        }
        // None of the refused calls wrote to the destination.
        EXPECT_EQ(y[0].re, 3.0f);
        // A buffer to allocate and no memory: -9 and the destination untouched.
        {
            // With a null buffer, length 160 (a plan needing work bytes) allocates its own block.
            // HeapWatch(0) refuses that first allocation, and the whole destination must keep its
            // old values.
            HeapWatch watch(0);
            EXPECT_EQ(dspDftInverse(x.data(), y.data(), spec, nullptr), dspErrNoMemory);
        }
        for (const DspComplex32& v : y) ASSERT_TRUE(v.re == 3.0f && v.im == 4.0f);
        dspFftFree(fft);
        dspDftFree(spec);
    });
}

// Codelet lengths need no buffer, powers of two take an FFT spec, composite lengths a plan, the other
// primes to 149 the direct DFT and the rest chirp-z; long lengths without a plan are refused.
TEST(DftSpec, MethodOfEachLength)
{
    // Lengths 1 to 16 all use codelets, even the powers of two 2, 4, 8 and 16. So both method
    // flags are zero, and there is no FFT spec, no index table and no work buffer. Tag 13 marks a
    // DFT spec, and the hint is stored as given.
    forEachDspLevel([](DspProcessorLevel level) {
        for (int n = 1; n <= 16; ++n) {
            DspDftSpec* spec = nullptr;
            ASSERT_EQ(dspDftCreate(&spec, n, 1, 77), dspOk) << n;
            EXPECT_EQ(spec->tag, 13);
            EXPECT_EQ(spec->length, n);
            EXPECT_EQ(spec->hint, 77);
            EXPECT_EQ(spec->workBytes, 0);
            EXPECT_EQ(spec->powerOfTwo + spec->mixedRadix, 0);
            EXPECT_EQ(spec->fftSpec, nullptr);
            EXPECT_EQ(spec->indexTable, nullptr);
            int size = -1;
            EXPECT_EQ(dspDftGetBufferSize(spec, &size), dspOk);
            EXPECT_EQ(size, 0);
            dspDftFree(spec);
        }
        // Length 1 copies its value, scaled by 1 on the side the flag scales; no buffer needed.
        DspDftSpec* one = nullptr;
        // With flag 2 only the forward side is scaled (see length 160 below), and for length 1
        // that factor is 1. The inverse must pass the NaN bit pattern and the sign of -0 through
        // unchanged. After the forward multiply only NaN-ness is checked.
        ASSERT_EQ(dspDftCreate(&one, 1, 2, 0), dspOk);
        const DspComplex32 in{FromBits(0x7FC12345), -0.0f};
        DspComplex32 out{};
        EXPECT_EQ(dspDftInverse(&in, &out, one, nullptr), dspOk);
        EXPECT_EQ(BitsOf(out.re), 0x7FC12345u);
        EXPECT_EQ(BitsOf(out.im), 0x80000000u);
        EXPECT_EQ(dspDftForward(&in, &out, one, nullptr), dspOk);
        EXPECT_TRUE(IsNaN(out.re));
        dspDftFree(one);

        // For every flag, a power-of-two length of 32 is handed to an FFT spec of order 5. That
        // spec carries the DFT's hint and scale settings, and the DFT needs exactly the FFT's
        // buffer size.
        for (int flag : {8, 4, 1, 2}) {
            DspDftSpec* spec = nullptr;
            ASSERT_EQ(dspDftCreate(&spec, 32, flag, 5), dspOk);
            EXPECT_EQ(spec->powerOfTwo, 1);
            ASSERT_NE(spec->fftSpec, nullptr);
            EXPECT_EQ(spec->fftSpec->order, 5);
            EXPECT_EQ(spec->fftSpec->hint, 5);
            EXPECT_EQ(spec->fftSpec->scaleForward, spec->scaleForward);
            EXPECT_EQ(spec->fftSpec->scaleInverse, spec->scaleInverse);
            EXPECT_EQ(spec->fftSpec->scale, spec->scale);
            int fftSize = -1;
            dspFftGetBufferSize(spec->fftSpec, &fftSize);
            EXPECT_EQ(spec->workBytes, fftSize);
            EXPECT_EQ(spec->mixedRadix, 0);
            dspDftFree(spec);
        }
        DspDftSpec* spec = nullptr;
        ASSERT_EQ(dspDftCreate(&spec, 1024, 8, 0), dspOk);
        int fftSize = -1;
        dspFftGetBufferSize(spec->fftSpec, &fftSize);
        EXPECT_EQ(spec->workBytes, fftSize);
        // 8 * 1024 + 32 is 8 bytes per complex float value plus 32. The generic FFT of this length
        // needs no buffer.
        EXPECT_EQ(spec->workBytes, IsSse(level) ? 8 * 1024 + 32 : 0);
        dspDftFree(spec);

        // 160 factors into 2, 4, 4, 5, so four records and lastStage 2. Flag 4 scales both sides
        // by 1 / sqrt(160), stored rounded to float.
        ASSERT_EQ(dspDftCreate(&spec, 160, 4, 0), dspOk);
        EXPECT_EQ(spec->mixedRadix, 1);
        EXPECT_EQ(spec->lastStage, 2);
        EXPECT_EQ(spec->powerOfTwo, 0);
        EXPECT_EQ(spec->scaleForward + spec->scaleInverse, 2);
        EXPECT_EQ(spec->scale, static_cast<float>(1.0 / std::sqrt(160.0)));
        dspDftFree(spec);
        // Flag 2 scales only the forward side, by 1/160.
        ASSERT_EQ(dspDftCreate(&spec, 160, 2, 0), dspOk);
        EXPECT_EQ(spec->scaleForward, 1);
        EXPECT_EQ(spec->scaleInverse, 0);
        EXPECT_EQ(spec->scale, 1.0f / 160);
        dspDftFree(spec);

        // Every length reaches its method: the primes 17 .. 149 the direct DFT with its n twiddles (the SSE
        // levels' offset table after them), plans with radices 7 to 149, and lengths with a prime factor
        // above 150 chirp-z.
        struct Method {
            int n;
            bool direct, plan, chirp;
        };
        // 38 = 2 * 19, 147 = 3 * 7 * 7, 105 = 3 * 5 * 7 and 1352 = 8 * 13 * 13 all get plans. The
        // prime 151, and 302 = 2 * 151 and 22801 = 151^2, which contain it, go to chirp-z.
        for (Method c : {Method{17, true, false, false}, Method{149, true, false, false}, Method{38, false, true, false},
                         Method{147, false, true, false}, Method{105, false, true, false}, Method{1352, false, true, false},
                         Method{151, false, false, true}, Method{302, false, false, true}, Method{22801, false, false, true}}) {
            SCOPED_TRACE("length " + std::to_string(c.n));
            HeapWatch watch;
            ASSERT_EQ(dspDftCreate(&spec, c.n, 8, 0), dspOk);
            EXPECT_EQ(spec->directTwiddles != nullptr, c.direct);
            EXPECT_EQ(spec->mixedRadix == 1, c.plan);
            EXPECT_EQ(spec->chirpFftSpec != nullptr && spec->chirp && spec->chirpKernel, c.chirp);
            EXPECT_EQ(spec->powerOfTwo, 0);
            if (c.direct) {
                // The direct buffer is 8 bytes per value plus 32, the same shape as the FFT buffer
                // above.
                EXPECT_EQ(spec->workBytes, 8 * c.n + 32);
                // The temporary twiddle table is gone; the spec and its own copy stay.
                EXPECT_EQ(watch.allocations() - watch.releases(), 2);
            }
            dspDftFree(spec);
            EXPECT_EQ(watch.allocations(), watch.releases());
        }

        // Lengths of 2^26 and above with no plan are refused, without a leak; 2^26 + 1 = 5 53 157 1613.
        for (int n : {(1 << 26) + 1, (1 << 27) - 1, (1 << 27) + 2}) {
            HeapWatch watch;
            DspDftSpec* refused = nullptr;
            EXPECT_EQ(dspDftCreate(&refused, n, 8, 0), dspErrLength) << n;
            EXPECT_EQ(refused, nullptr);
            EXPECT_EQ(watch.allocations(), watch.releases()) << n;
        }
    });
}

// The largest lengths: 2^27 reaches the FFT (whose block is refused here), 2^28 and above are refused
// by it, a length of at least 2^27 that is not a power of two by the DFT itself.
TEST(DftSpec, LengthLimits)
{
    // HeapWatch(1) lets the first allocation through and refuses the second. So 2^27 makes exactly
    // two attempts before reporting no memory, and frees the first block.
    forEachDspLevel([](DspProcessorLevel) {
        DspDftSpec* spec = nullptr;
        {
            HeapWatch watch(1);
            EXPECT_EQ(dspDftCreate(&spec, 1 << 27, 8, 0), dspErrNoMemory);
            EXPECT_EQ(watch.attempts(), 2);
            EXPECT_EQ(watch.allocations(), watch.releases());
        }
        // These powers of two are passed to the FFT, which rejects their order. The DFT returns
        // that error and keeps no block.
        for (int n : {1 << 28, 1 << 29, 1 << 30}) {
            HeapWatch watch;
            EXPECT_EQ(dspDftCreate(&spec, n, 8, 0), dspErrFftOrder) << n;
            EXPECT_EQ(watch.allocations(), watch.releases());
        }
        HeapWatch watch;
        // Exactly one block is made and released before this non-power-of-two length is refused,
        // and spec stays null.
        EXPECT_EQ(dspDftCreate(&spec, (1 << 27) + 2, 8, 0), dspErrLength);
        EXPECT_EQ(watch.allocations(), 1);
        EXPECT_EQ(watch.releases(), 1);
        EXPECT_EQ(spec, nullptr);
    });
}

// A null pointer is reported before the length is looked at. A zero or negative length writes
// nothing. The SSE4.1 form clears exactly 37 bytes from an unaligned start at offset 1, and bytes
// 0, 38 and 39 keep 0xAB.
TEST(DftSpec, ZeroBytes)
{
    std::vector<uint8_t> bytes(40, 0xAB);
    EXPECT_EQ(dspZeroBytes_Generic(nullptr, 4), dspErrNullPointer);
    EXPECT_EQ(dspZeroBytes_Generic(bytes.data(), 0), dspErrLength);
    EXPECT_EQ(dspZeroBytes_Generic(bytes.data(), -1), dspErrLength);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(dspZeroBytes_Sse41(bytes.data() + 1, 37), dspOk);
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], (i == 0 || i >= 38) ? 0xAB : 0) << i;
}

// The table is exp(-2 pi i k/n) as interleaved float pairs. Entries past the computed part come
// from symmetry: w[n - k] = conj(w[k]), and for n = 8 the quarter-turn w[2] = (+0, -1) and w[3] =
// (-w[1].re, w[1].im).
TEST(DftTwiddles, BasicTableBySymmetry)
{
    // Exact small tables: the negated sine of 0 is -0.
    const TableHolder two(dspDftMakeTwiddles_Generic(2)), four(dspDftMakeTwiddles_Generic(4));
    const std::vector<float> expected2 = {1, -0.0f, -1, -0.0f}, expected4 = {1, -0.0f, 0, -1, -1, -0.0f, 0, 1};
    EXPECT_TRUE(SameBits(std::vector<float>(&two.table[0].re, &two.table[0].re + 4), expected2));
    EXPECT_TRUE(SameBits(std::vector<float>(&four.table[0].re, &four.table[0].re + 8), expected4));
    const TableHolder eight(dspDftMakeTwiddles_Generic(8));
    const DspComplex32* w = eight.table;
    EXPECT_EQ(BitsOf(w[2].re), 0u);
    EXPECT_EQ(w[2].im, -1.0f);
    EXPECT_EQ(w[3].re, -w[1].re);
    EXPECT_EQ(w[3].im, w[1].im);
    for (int k = 5; k < 8; ++k) EXPECT_TRUE(w[k].re == w[8 - k].re && w[k].im == -w[8 - k].im) << k;

    // Every length class: each entry within rounding of exp(-2 pi i k/n), the computed eighth exact.
    for (int n : {1, 3, 17, 18, 30, 160, 300, 1001, 12288}) {
        const TableHolder t(dspDftMakeTwiddles_Generic(n));
        // Only the first part of the table is computed directly: up to n/2 for odd n, n/4 when n
        // is 2 mod 4, and n/8 when n is a multiple of 4. For example, 18 gives 4, 160 gives 20 and
        // 17 gives 8. The rest comes from symmetry.
        const int computed = n % 2 ? n / 2 : n % 4 ? n / 4 : n / 8;
        for (int k = 0; k < n; ++k) {
            const double angle = 2 * std::numbers::pi * k / n;
            EXPECT_NEAR(t.table[k].re, std::cos(angle), 1e-7) << n << " " << k;
            EXPECT_NEAR(t.table[k].im, -std::sin(angle), 1e-7) << n << " " << k;
            if (k <= computed) {
                // Computed entries must equal, bit for bit, the float rounding of cos and sin of k
                // times (2 pi / n) in double. That is the product k * a, not 2 pi k / n.
                const double a = 6.283185307179586 / n;
                EXPECT_EQ(t.table[k].re, static_cast<float>(std::cos(k * a)));
                EXPECT_EQ(t.table[k].im, static_cast<float>(-std::sin(k * a)));
            }
        }
    }
}

// Five entries of a 160 table take every 160/5 = 32nd basic entry.
TEST(DftTwiddles, StridedCopies)
{
    const TableHolder basic(dspDftMakeTwiddles_Generic(160));
    const TableHolder generic(dspDftStridedTwiddles_Generic(5, basic.table, 160)), sse(dspDftStridedTwiddles_Sse2(5, basic.table, 160));
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(BitsOf(generic.table[k].re), BitsOf(basic.table[32 * k].re));
        EXPECT_EQ(BitsOf(generic.table[k].im), BitsOf(basic.table[32 * k].im));
        EXPECT_EQ(BitsOf(sse.table[k].im), BitsOf(basic.table[32 * k].im));
    }
    // The SSE copy stores 2 * count int32 offsets after its entries. Each is the float offset 2 *
    // (p % 5), so the pattern 0, 2, 4, 6, 8 appears twice.
    const auto* offsets = reinterpret_cast<const int32_t*>(sse.table + 5);
    EXPECT_EQ(std::vector<int32_t>(offsets, offsets + 10), (std::vector<int32_t>{0, 2, 4, 6, 8, 0, 2, 4, 6, 8}));
    // A copy of the whole table.
    const TableHolder copy(dspDftStridedTwiddles_Avx(160, basic.table, 160));
    EXPECT_EQ(std::memcmp(copy.table, basic.table, 160 * 8), 0);
}

// Each generic case lists radices in record order. A power of two splits into 4s, led by a 2 when
// the count of twos is odd, followed by the odd primes in ascending order. Primes and lengths with
// a factor of 151 or more have no plan (zero records). Six distinct primes give six records.
TEST(DftPlan, Factorisation)
{
    struct Case {
        int n;
        std::vector<int> radices;  // empty: no plan
    };
    const Case cases[] = {
        {160, {2, 4, 4, 5}},     {18, {2, 3, 3}},          {105, {3, 5, 7}},         {300, {4, 3, 5, 5}},
        {1352, {2, 4, 13, 13}},  {38, {2, 19}},            {12288, {4, 4, 4, 4, 4, 4, 3}}, {25, {5, 5}},
        {20, {4, 5}},            {96, {2, 4, 4, 3}},       {4 * 149, {4, 149}},      {17, {}},
        {149, {}},               {302, {}},                {151 * 151, {}},          {3 * 151, {}},
        {(1 << 27) - 1, {}},     {3 * 5 * 7 * 11 * 13 * 17, {3, 5, 7, 11, 13, 17}},
    };
    for (const Case& c : cases) {
        DspDftSpec spec{};
        const int records = dspDftFactorise(&spec, c.n);
        ASSERT_EQ(records, static_cast<int>(c.radices.size())) << c.n;
        for (int r = 0; r < records; ++r) EXPECT_EQ(spec.plan[r].radix, c.radices[static_cast<size_t>(r)]) << c.n << " " << r;
    }
    // The most records any length below 2^27 takes: 2 * 4^12 * 3 and 4^13 * 3 need 14 and 15.
    DspDftSpec spec{};
    // 3 * 2^25 = 2 * 4^12 * 3 gives 1 + 12 + 1 = 14 records.
    EXPECT_EQ(dspDftFactorise(&spec, 3 * (1 << 25)), 14);
}

// Every stage twiddle the layout names equals the basic table's entry k j stride, bit for bit; roots
// tables hold the radix's roots; a shared roots table stands in consecutive records only.
void CheckTables(const DspDftSpec* spec, bool sse)
{
    // Each check is against the basic table of the whole length, so stage twiddles must be exact
    // copies of its entries, not recomputed values.
    const int n = spec->length;
    const TableHolder basic(dspDftMakeTwiddles_Generic(n));
    for (int r = 0; r <= spec->lastStage; ++r) {
        const DspDftPlanRecord& rec = spec->plan[r];
        const auto* t = reinterpret_cast<const float*>(rec.twiddles);
        ASSERT_NE(t, nullptr);
        for (int j = 0; j < rec.subLength; ++j)
            for (int k = 0; k < rec.radix; ++k) {
                // TwiddleSlot gives the float offsets of twiddle (j, k) in this form's layout, or
                // a negative re for a slot the layout does not store.
                const Slot s = TwiddleSlot(sse, rec.radix, rec.subLength, j, k);
                if (s.re < 0) continue;
                // k * j * stride is formed in 64 bits because it can pass the int range before the
                // reduction mod n.
                const DspComplex32 w = basic.table[static_cast<int64_t>(k) * j * rec.stride % n];
                ASSERT_EQ(BitsOf(t[s.re]), BitsOf(w.re)) << "record " << r << " j " << j << " k " << k;
                ASSERT_EQ(BitsOf(t[s.im]), BitsOf(w.im)) << "record " << r << " j " << j << " k " << k;
            }
    }
    // This also visits the record after lastStage, whose radix is the subLength of the last stage.
    // Roots tables exist only for radices above 5 (generic) or 11 (SSE), and root m is basic entry
    // m * (n / radix).
    for (int r = 0; r <= spec->lastStage + 1; ++r) {
        const DspDftPlanRecord& rec = spec->plan[r];
        const int radix = r <= spec->lastStage ? rec.radix : spec->plan[spec->lastStage].subLength;
        ASSERT_EQ(rec.roots != nullptr, radix > (sse ? 11 : 5)) << r;
        if (!rec.roots) continue;
        for (int m = 0; m < radix; ++m) ASSERT_EQ(BitsOf(rec.roots[m].im), BitsOf(basic.table[m * (n / radix)].im));
        if (sse) {
            const auto* offsets = reinterpret_cast<const int32_t*>(rec.roots + radix);
            // After its radix roots, an SSE roots table holds 2 * radix int32 float offsets 2 * (p
            // % radix), the same pattern as the strided copies.
            for (int p = 0; p < 2 * radix; ++p) ASSERT_EQ(offsets[p], 2 * (p % radix));
        }
    }
}

// radices has one entry more than the per-stage vectors, because the final record holds only the
// first-stage radix. Only the first entries of index are compared, while indexEntries is the full
// count.
struct PlanExample {
    int n;
    bool sse;
    std::vector<int> radices, strides, subLengths, counts, index;  // index: its first entries
    size_t indexEntries;
    int workBytes;
};

// The worked examples of the plan set-up, in both forms.
const PlanExample kExamples[] = {
    {160, false, {2, 4, 4, 5}, {1, 2, 8}, {80, 20, 5}, {1, 2, 8}, {0, 2, 4, 6, 1, 3, 5, 7}, 8, 1344},
    {160, true, {2, 5, 4, 4}, {1, 2, 10}, {80, 16, 4}, {1, 2, 10}, {0, 2, 4, 6, 8, 1, 3, 5, 7, 9}, 10, 1344},
    {12288, false, {4, 4, 4, 4, 4, 4, 3}, {1, 4, 16, 64, 256, 1024}, {3072, 768, 192, 48, 12, 3}, {1, 1, 1, 4, 16, 64},
     {0, 256, 512, 768, 64, 320, 576, 832, 128}, 64, 8 * 12288 + 64},
    {12288, true, {3, 4, 4, 4, 4, 4, 4}, {1, 3, 12, 48, 192, 768}, {4096, 1024, 256, 64, 16, 4}, {1, 1, 1, 4, 16, 64},
     {0, 192, 384, 576, 48, 240}, 64, 8 * 12288 + 64},
    {300, false, {4, 3, 5, 5}, {1, 4, 12}, {75, 25, 5}, {1, 4, 12}, {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}, 12, 2464},
    {300, true, {5, 3, 5, 4}, {1, 5, 15}, {60, 20, 4}, {1, 5, 15}, {0, 5, 10, 1, 6, 11, 2, 7, 12, 3, 8, 13, 4, 9, 14}, 15, 2464},
    {18, false, {2, 3, 3}, {1, 2}, {9, 3}, {1, 2}, {0, 1}, 2, 208},
    {18, true, {3, 3, 2}, {1, 3}, {6, 2}, {1, 3}, {0, 1, 2}, 3, 208},
    {20, false, {4, 5}, {1}, {5}, {1}, {0}, 1, 224},
    {20, true, {5, 4}, {1}, {4}, {1}, {0}, 1, 224},
    {45, true, {3, 3, 5}, {1, 3}, {15, 5}, {1, 3}, {0, 1, 2}, 3, 424},
    {147, false, {3, 7, 7}, {1, 3}, {49, 7}, {1, 3}, {0, 1, 2}, 3, 1296},
    {147, true, {3, 7, 7}, {1, 3}, {49, 7}, {1, 3}, {0, 1, 2}, 3, 1240},
    {1352, false, {2, 4, 13, 13}, {1, 2, 8}, {676, 169, 13}, {1, 2, 8}, {0, 2, 4, 6, 1, 3, 5, 7}, 8, 10984},
    {1352, true, {2, 13, 13, 4}, {1, 2, 26}, {676, 52, 4}, {1, 2, 26}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 1, 3}, 26, 11296},
    {38, false, {2, 19}, {1}, {19}, {1}, {0}, 1, 520},
    {38, true, {19, 2}, {1}, {2}, {1}, {0}, 1, 520},
};

// The label for SCOPED_TRACE: length and form.
std::string ExampleName(const PlanExample& e) { return std::to_string(e.n) + (e.sse ? " SSE" : " generic"); }

TEST(DftPlan, WorkedExamplesInBothForms)
{
    for (const PlanExample& e : kExamples)
        for (DspProcessorLevel level : SupportedDspLevels()) {
            // Each example is checked only at the levels of its own form.
            if (IsSse(level) != e.sse) continue;
            SCOPED_TRACE(ExampleName(e) + " " + DspLevelName(level));
            DspDftSpec* spec = MakePlan(level, e.n);
            ASSERT_NE(spec, nullptr);
            const int last = static_cast<int>(e.strides.size()) - 1;
            ASSERT_EQ(spec->lastStage, last);
            for (int r = 0; r <= last + 1; ++r) EXPECT_EQ(spec->plan[r].radix, e.radices[static_cast<size_t>(r)]) << r;
            for (int r = 0; r <= last; ++r) {
                const size_t i = static_cast<size_t>(r);
                EXPECT_EQ(spec->plan[r].stride, e.strides[i]) << r;
                EXPECT_EQ(spec->plan[r].subLength, e.subLengths[i]) << r;
                EXPECT_EQ(spec->plan[r].count, e.counts[i]) << r;
            }
            // The final record holds the first-stage radix and at most its roots.
            EXPECT_EQ(spec->plan[last + 1].subLength + spec->plan[last + 1].stride + spec->plan[last + 1].count, 0);
            EXPECT_EQ(spec->plan[last + 1].twiddles, nullptr);
            // The index table has as many entries as the last stage's count.
            EXPECT_EQ(static_cast<size_t>(spec->plan[last].count), e.indexEntries);
            EXPECT_EQ(std::vector<int32_t>(spec->indexTable, spec->indexTable + e.index.size()), e.index);
            EXPECT_EQ(spec->workBytes, e.workBytes);
            // CheckTables runs before the release so that it can read the spec's tables.
            CheckTables(spec, e.sse);
            dspDftReleaseSpec(spec);
        }
}

// The index table is the mixed-radix digit reversal over the records of the last group, times the
// stride of its first record.
TEST(DftPlan, IndexTableIsTheDigitReversal)
{
    for (int n : {160, 300, 1800, 1920, 12288, 4 * 4 * 4 * 5 * 5 * 3 * 3, 2 * 3 * 3 * 5 * 5 * 7 * 11})
        for (DspProcessorLevel level : {dspLevelGeneric, dspLevelSse2}) {
            DspDftSpec* spec = MakePlan(level, n);
            ASSERT_NE(spec, nullptr);
            const int last = spec->lastStage;
            // G is the last record at or below lastStage whose count is 1. For 160 generic the
            // counts are 1, 2, 8, so G = 0. For 12288 generic they are 1, 1, 1, 4, 16, 64, so G =
            // 2.
            int G = last;
            while (G > 0 && spec->plan[G].count != 1) --G;
            const int digits = last - G;
            for (int j = 0; j < spec->plan[last].count; ++j) {
                // Digits of j with bases R(last - 1), ..., R(G) from the least significant, read back with
                // the least significant digit in base R(G).
                std::vector<int> d;
                for (int r = last - 1, rest = j; r >= G; --r) {
                    d.push_back(rest % spec->plan[r].radix);
                    rest /= spec->plan[r].radix;
                }
                int value = 0;
                // Worked for 160 with j = 4: the digits are 4 % 4 = 0 and 1 % 2 = 1. The value is
                // 0 * 2 + 1 = 1, times stride 1 gives entry 1, and j = 1 gives 2, matching 0, 2,
                // 4, 6, 1, 3, 5, 7. For 12288 with j = 1, ((1 * 4 + 0) * 4 + 0) * 16 = 256.
                for (int i = 0; i < digits; ++i) value = value * spec->plan[G + digits - 1 - i].radix + d[static_cast<size_t>(i)];
                ASSERT_EQ(spec->indexTable[j], value * spec->plan[G].stride) << n << " " << j;
            }
            dspDftReleaseSpec(spec);
        }
}

// Refusing each allocation of create in turn: -9, spec_out untouched, every block made released.
TEST(DftSpec, AllocationFailureAtEachAllocationOfCreate)
{
    forEachDspLevel([](DspProcessorLevel) {
        // The lengths cover codelets, powers of two, plans, a direct prime and chirp-z.
        for (int n : {12, 32, 64, 2048, 18, 160, 300, 12288, 17, 105, 151, 302}) {
            DspDftSpec* spec = nullptr;
            int allocations = 0;
            {
                HeapWatch watch;
                // A clean create and free first counts the allocations that create makes, so that
                // each one can then be refused by index.
                ASSERT_EQ(dspDftCreate(&spec, n, 1, 0), dspOk);
                allocations = watch.allocations();
                dspDftFree(spec);
                EXPECT_EQ(watch.releases(), allocations) << n;
            }
            // The lower bounds keep the loop from passing trivially: a codelet needs at least one
            // block, 160 at least six and the others at least two.
            EXPECT_GE(allocations, n <= 16 ? 1 : n == 160 ? 6 : 2) << n;
            for (int refuse = 0; refuse < allocations; ++refuse) {
                HeapWatch watch(refuse);
                // A recognisable non-null address stands in the output. Any write by a failing
                // create would change it.
                DspDftSpec* untouched = reinterpret_cast<DspDftSpec*>(&allocations);
                EXPECT_EQ(dspDftCreate(&untouched, n, 1, 0), dspErrNoMemory) << n << " refusing " << refuse;
                EXPECT_EQ(untouched, reinterpret_cast<DspDftSpec*>(&allocations));
                EXPECT_EQ(watch.allocations(), watch.releases()) << n << " refusing " << refuse;
            }
        }
    });
}

// The plan set-up stores every table before it makes the next, so a failure anywhere leaves nothing
// that the release misses; roots tables shared between records are released once.
TEST(DftPlan, AllocationFailureInsideThePlanSetUp)
{
    for (DspProcessorLevel level : {dspLevelGeneric, dspLevelSse2})
        for (int n : {147, 1352, 38, 2 * 3 * 5 * 7 * 11 * 13}) {
            int allocations = 0;
            {
                HeapWatch watch;
                DspDftSpec* spec = MakePlan(level, n);
                ASSERT_NE(spec, nullptr);
                allocations = watch.allocations();
                dspDftReleaseSpec(spec);
                EXPECT_EQ(watch.releases(), allocations);
            }
            for (int refuse = 0; refuse < allocations; ++refuse) {
                HeapWatch watch(refuse);
                DspStatus status = dspOk;
                // MakePlan reports the status through its third argument, and returns null on
                // failure.
                EXPECT_EQ(MakePlan(level, n, &status), nullptr);
                EXPECT_EQ(status, dspErrNoMemory);
                EXPECT_EQ(watch.allocations(), watch.releases()) << n << " refusing " << refuse;
            }
        }
}

}  // namespace
