// The overlap-safe move and the constant arithmetic at every level.

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "dsp/move_const.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

using DspMoveConst = DspRandomVectors;

// Each length from 0 to 200 floats is moved at 16 base offsets and 16 shifts. Shifts that are not
// multiples of 4, such as -5, 1 or 7, leave source and destination misaligned relative to each
// other. Negative and positive shifts cover both overlap directions.
TEST_F(DspMoveConst, MoveEveryOverlap)
{
    // 1056 bytes covers the largest region, 4 * 200 + 200. The pattern i * 13 + 5 (mod 256) makes
    // neighbouring bytes differ by 13, so a byte written to the wrong place shows up in the
    // comparison.
    std::vector<uint8_t> bytes(4 * 200 + 256);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    forEachDspLevel([&](DspProcessorLevel) {
        for (size_t len = 0; len <= 200; ++len) {
            for (size_t offset = 0; offset < 16; ++offset) {
                for (ptrdiff_t shift : {-97, -64, -33, -16, -5, -4, -1, 0, 1, 2, 4, 7, 16, 60, 64, 100}) {
                    // One region holds source and destination; the move must act as if through a buffer.
                    GuardedBuffer region(4 * len + 200, offset);
                    region.Load(bytes.data(), 4 * len + 200);
                    // src sits 100 bytes in, so for shifts from -97 to 100 the destination, ending
                    // at 100 + shift + 4 * len, stays inside the 4 * len + 200 bytes. A shift of
                    // 100 ends exactly at the region's end.
                    uint8_t* src = region.data() + 100;
                    uint8_t* dst = src + shift;
                    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(4 * len + 200));
                    // std::memmove gives the reference for overlapping ranges. For len 0 it
                    // changes nothing, which matches a rejected call that must write nothing.
                    std::memmove(expected.data() + 100 + shift, expected.data() + 100, 4 * len);
                    const DspStatus status = dspMoveF32(reinterpret_cast<float*>(src), reinterpret_cast<float*>(dst),
                                                        static_cast<int>(len));
                    // A zero length is reported as dspErrLength, not treated as a no-op.
                    ASSERT_EQ(status, len ? dspOk : dspErrLength);
                    ASSERT_EQ(region.Read<uint8_t>(4 * len + 200), expected) << len << " " << offset << " " << shift;
                    ASSERT_TRUE(region.GuardsIntact());
                }
            }
        }
    });
}

TEST_F(DspMoveConst, MoveKeepsEveryBitPattern)
{
    // The list mixes -0.0, NaNs and subnormals given by their bits with ordinary values. Comparing
    // bits rather than values shows the move does not quiet NaNs, flush subnormals or change the
    // sign of zero.
    std::vector<float> values = {-0.0f, FromBits(0x7F800001), FromBits(0xFFC01234), 1.0f, FromBits(0x00000001),
                                 FromBits(0x807FFFFF), kNaN, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, -0.0f};
    forEachDspLevel([&](DspProcessorLevel) {
        for (int len : {15, 16}) {
            // The output starts as 42.0f everywhere, and both 15 and 16 elements are tried. Only
            // the first len outputs are compared, so the pattern must arrive intact whatever the
            // count.
            std::vector<float> out(16, 42.0f);
            ASSERT_EQ(dspMoveF32(values.data(), out.data(), len), dspOk);
            EXPECT_TRUE(SameBits(std::vector<float>(out.begin(), out.begin() + len),
                                 std::vector<float>(values.begin(), values.begin() + len)));
        }
        // Overlapping by one element either way, 100 values.
        std::vector<float> seq(102);
        for (size_t i = 0; i < seq.size(); ++i) seq[i] = static_cast<float>(i);
        std::vector<float> up = seq, down = seq;
        // A front-to-back copy up by one element would spread seq[0] through the whole range. This
        // call shows that each element is read before it is overwritten. The next call checks the
        // opposite direction.
        ASSERT_EQ(dspMoveF32(up.data(), up.data() + 1, 100), dspOk);
        ASSERT_EQ(dspMoveF32(down.data() + 1, down.data(), 100), dspOk);
        for (size_t i = 0; i < 100; ++i) {
            EXPECT_EQ(up[i + 1], seq[i]);
            EXPECT_EQ(down[i], seq[i + 1]);
        }
        std::vector<float> same = values;
        // With source equal to destination the call still returns dspOk, and every bit, NaNs
        // included, stays as it was.
        EXPECT_EQ(dspMoveF32(same.data(), same.data(), 16), dspOk);
        EXPECT_TRUE(SameBits(same, values));
    });
}

TEST_F(DspMoveConst, AddConstAgainstTheModel)
{
    // The constants are an ordinary value, a small negative one, a large one, the smallest
    // subnormal (2^-149), NaN and infinity.
    for (float value : {1.5f, -3.25e-3f, 7e30f, std::ldexp(1.0f, -149), kNaN, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(value);
        forEachDspLevel([&](DspProcessorLevel) {
            // The out-of-place form writes r.out and the in-place form overwrites r.a. Both must
            // match a[i] + value, evaluated element by element in float.
            ForEachElementwiseCase(
                a, b, [&](const ElementwiseCase& c) { return dspAddConstF32(c.a, value, c.out, static_cast<int>(c.len)); },
                [&](const ElementwiseResult& r) {
                    ASSERT_EQ(r.status, dspOk);
                    ASSERT_TRUE(SameValues(r.out, Map(r.len, [&](size_t i) { return a[i] + value; })));
                });
            ForEachElementwiseCase(
                a, b, [&](const ElementwiseCase& c) { return dspAddConstF32InPlace(value, c.a, static_cast<int>(c.len)); },
                [&](const ElementwiseResult& r) {
                    ASSERT_EQ(r.status, dspOk);
                    ASSERT_TRUE(SameValues(r.a, Map(r.len, [&](size_t i) { return a[i] + value; })));
                });
        });
    }
}

TEST_F(DspMoveConst, AddingZeroCopiesOrLeavesAlone)
{
    forEachDspLevel([&](DspProcessorLevel) {
        // IEEE addition turns -0.0 + +0.0 into +0.0 and quiets a signalling NaN. So exact bit
        // equality here shows that a zero constant of either sign makes the functions copy the
        // source or leave the data alone rather than add.
        for (float zero : {0.0f, -0.0f}) {
            ForEachElementwiseCase(
                a, b, [&](const ElementwiseCase& c) { return dspAddConstF32(c.a, zero, c.out, static_cast<int>(c.len)); },
                [&](const ElementwiseResult& r) {
                    ASSERT_EQ(r.status, dspOk);
                    ASSERT_TRUE(SameBits(r.out, std::vector<float>(a.begin(), a.begin() + static_cast<ptrdiff_t>(r.len))));
                });
            std::vector<float> nans = {FromBits(0x7F800001), -0.0f, FromBits(0xFFC0ABCD)};
            const std::vector<float> before = nans;
            EXPECT_EQ(dspAddConstF32InPlace(zero, nans.data(), 3), dspOk);
            EXPECT_TRUE(SameBits(nans, before));
        }
        // The smallest subnormal is not zero: it adds, and -0.0 becomes it.
        float x = -0.0f, y = 0;
        EXPECT_EQ(dspAddConstF32(&x, std::ldexp(1.0f, -149), &y, 1), dspOk);
        EXPECT_EQ(BitsOf(y), 1u);
    });
}

TEST_F(DspMoveConst, MultiplyInPlace)
{
    forEachDspLevel([&](DspProcessorLevel) {
        // dspMulF32InPlace multiplies its second array by its first, so r.b is checked against
        // b[i] * a[i].
        ForEachElementwiseCase(
            a, b, [&](const ElementwiseCase& c) { return dspMulF32InPlace(c.a, c.b, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                ASSERT_EQ(r.status, dspOk);
                ASSERT_TRUE(SameValues(r.b, Map(r.len, [&](size_t i) { return b[i] * a[i]; })));
            });
        // Passing the same array as both operands squares it in place.
        ForEachElementwiseCase(
            a, b, [&](const ElementwiseCase& c) { return dspMulF32InPlace(c.a, c.a, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                ASSERT_EQ(r.status, dspOk);
                ASSERT_TRUE(SameValues(r.a, Map(r.len, [&](size_t i) { return a[i] * a[i]; })));
            });
        // src equal to dst for the out-of-place addition.
        std::vector<float> v = {1.0f, 2.0f, 3.0f};
        // Worked: {1, 2, 3} plus 0.5 written over itself gives {1.5, 2.5, 3.5}, all exact in
        // float.
        EXPECT_EQ(dspAddConstF32(v.data(), 0.5f, v.data(), 3), dspOk);
        EXPECT_EQ(v, (std::vector<float>{1.5f, 2.5f, 3.5f}));
    });
}

TEST_F(DspMoveConst, ArgumentChecksWriteNothing)
{
    // Null pointers are reported before the length. Calls that have both a null pointer and a bad
    // length (-1, -4 or 0) return dspErrNullPointer.
    forEachDspLevel([&](DspProcessorLevel) {
        GuardedBuffer out(16, 0);
        float* p = out.as<float>();
        EXPECT_EQ(dspMoveF32(nullptr, p, -1), dspErrNullPointer);
        EXPECT_EQ(dspMoveF32(a.data(), nullptr, 0), dspErrNullPointer);
        EXPECT_EQ(dspMoveF32(a.data(), p, 0), dspErrLength);
        // 1 << 29 floats would be 2^31 bytes; such a count is rejected with dspErrLength, like
        // zero.
        EXPECT_EQ(dspMoveF32(a.data(), p, (1 << 29)), dspErrLength);
        EXPECT_EQ(dspAddConstF32(nullptr, 1.0f, p, 4), dspErrNullPointer);
        EXPECT_EQ(dspAddConstF32(a.data(), 1.0f, nullptr, -4), dspErrNullPointer);
        EXPECT_EQ(dspAddConstF32(a.data(), 0.0f, p, 0), dspErrLength);
        EXPECT_EQ(dspAddConstF32InPlace(1.0f, nullptr, 0), dspErrNullPointer);
        EXPECT_EQ(dspAddConstF32InPlace(1.0f, p, -1), dspErrLength);
        // A zero constant with a zero length still fails, so the zero shortcut does not bypass the
        // length check.
        EXPECT_EQ(dspAddConstF32InPlace(0.0f, p, 0), dspErrLength);
        EXPECT_EQ(dspMulF32InPlace(nullptr, p, 4), dspErrNullPointer);
        EXPECT_EQ(dspMulF32InPlace(a.data(), nullptr, 0), dspErrNullPointer);
        EXPECT_EQ(dspMulF32InPlace(a.data(), p, 0), dspErrLength);
        // The 16-byte output region must be unchanged after every rejected call above.
        EXPECT_TRUE(out.RegionUntouched());
    });
}

}  // namespace
