// The category rule both sides share: mask curve with its 8-bit storage, base, initial categories and the
// tie order of increments, checked on fixed frames and against a reference written in Python.
#include "codec/category_rule.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/external_tool.h"

namespace {

using tollhaven::BandValues;

BandValues Energies(std::initializer_list<int> values, int fill) {
    BandValues e;
    e.fill(static_cast<int8_t>(fill));
    int j = 0;
    for (int v : values) e[j++] = static_cast<int8_t>(v);
    return e;
}

std::vector<int> MasksOf(const BandValues& energies, int codedBands) {
    BandValues masks{};
    tollhaven::MaskCurve(energies, codedBands, masks);
    return std::vector<int>(masks.begin(), masks.begin() + codedBands);
}

TEST(CategoryRule, SilentFrameKeepsItsMaskCurveFallingWithoutWrapping) {
    // What the encoder makes of silence in class 7: -28, -44, -60, then -64.
    const BandValues silent = Energies({-28, -44, -60}, -64);
    const std::vector<int> masks = MasksOf(silent, 12);
    EXPECT_EQ(masks, (std::vector<int>{-28, -57, -85, -90, -86, -83, -79, -76, -72, -69, -65, -64}));
    BandValues m{};
    tollhaven::MaskCurve(silent, 12, m);
    EXPECT_EQ(tollhaven::MaskBase(m, 12), -48);
    EXPECT_EQ(tollhaven::InitialCategory(m[0], 0, -48), 14);
    EXPECT_EQ(tollhaven::InitialCategory(m[1], 0, -48), 0);
    // Every band at -64: the curve's fall past -128 is compared at full width, so the top band keeps
    // its own value instead of wrapping round to the top of the range.
    EXPECT_EQ(MasksOf(Energies({}, -64), 19).back(), -64);
}

TEST(CategoryRule, FullScaleFrameStaysInRange) {
    // The loudest energies an encoder sends: first band 3, then steps of 15 up to 63.
    const BandValues loud = Energies({3, 18, 33, 48}, 63);
    std::vector<int> expected = {-5, 10, 24, 37};
    expected.resize(19, 63);
    EXPECT_EQ(MasksOf(loud, 19), expected);
    BandValues m{};
    tollhaven::MaskCurve(loud, 19, m);
    EXPECT_EQ(tollhaven::MaskBase(m, 19), 43);
}

TEST(CategoryRule, EmptyBandBesideALoudOneIsClampedNotWrapped) {
    // Flat bands of 10, then a fall of 16 a band to an empty band 15: its mask is below -128.
    const BandValues e = Energies({10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, -6, -22, -38, -54}, -64);
    BandValues m{};
    tollhaven::MaskCurve(e, 19, m);
    EXPECT_EQ(m[15], -128);
    EXPECT_EQ(tollhaven::MaskBase(m, 19), -10);
}

TEST(CategoryRule, OffsetOfMinus21ZeroesEveryCategoryAndIncrementsStopAtFourteen) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 200; ++trial) {
        BandValues masks[3];
        int bases[3];
        for (auto& mask : masks) {
            BandValues e{};
            e[0] = static_cast<int8_t>(static_cast<int>(random() % 32) - 28);
            for (int j = 1; j < 19; ++j)
                e[j] = static_cast<int8_t>(std::clamp(e[j - 1] + static_cast<int>(random() % 32) - 16, -64, 63));
            tollhaven::MaskCurve(e, 19, mask);
        }
        for (int s = 0; s < 3; ++s) bases[s] = tollhaven::MaskBase(masks[s], 19);
        BandValues categories[3];
        tollhaven::DeriveCategories(masks, bases, categories, 3, 19, -21, 0);
        for (const auto& c : categories)
            for (int j = 0; j < 19; ++j) ASSERT_EQ(c[j], 0);
        tollhaven::DeriveCategories(masks, bases, categories, 3, 19, 10, 31);
        for (const auto& c : categories)
            for (int j = 0; j < 19; ++j) ASSERT_LE(c[j], 14);
    }
    // Every band at 14 already: no increment qualifies.
    BandValues masks[1];
    masks[0].fill(50);
    int bases[1] = {tollhaven::MaskBase(masks[0], 19)};
    BandValues categories[1];
    tollhaven::DeriveCategories(masks, bases, categories, 1, 19, 10, 31);
    for (int j = 0; j < 19; ++j) EXPECT_EQ(categories[0][j], 14);
    int s = -1, j = -1;
    EXPECT_FALSE(tollhaven::NextIncrement(masks, bases, categories, 1, 19, 10, s, j));
}

TEST(CategoryRule, EqualNeedsGoToTheEarlierSubBlockThenTheLowerBand) {
    BandValues masks[3];
    for (auto& m : masks) m.fill(0);
    int bases[3] = {-20, -20, -20};
    BandValues categories[3];
    // Offset -21: every category starts at 0 with need 0, so each band can take one increment, in
    // sub-block then band order.
    for (int n : {0, 1, 5, 12, 13, 31}) {
        tollhaven::DeriveCategories(masks, bases, categories, 3, 12, -21, n);
        for (int k = 0; k < 36; ++k) ASSERT_EQ(categories[k / 12][k % 12], k < n ? 1 : 0) << n << " " << k;
    }
    // Offset -20 over four bands: a first round raises all twelve bands from need 1 to need 0, a second
    // round starts over at sub-block 0, and after it no need is left: the rest are dropped.
    tollhaven::DeriveCategories(masks, bases, categories, 3, 4, -20, 20);
    for (int k = 0; k < 12; ++k) ASSERT_EQ(categories[k / 4][k % 4], k < 8 ? 2 : 1) << k;
    tollhaven::DeriveCategories(masks, bases, categories, 3, 4, -20, 31);
    for (int k = 0; k < 12; ++k) ASSERT_EQ(categories[k / 4][k % 4], 2) << k;
    // Offset -22 leaves every need at -1: nothing qualifies.
    tollhaven::DeriveCategories(masks, bases, categories, 3, 12, -22, 31);
    for (int k = 0; k < 36; ++k) ASSERT_EQ(categories[k / 12][k % 12], 0);
}

// The rule as a Python program: reads "subBlocks codedBands offset increments E..." lines and prints masks,
// bases and categories.
const char* kReference = R"(
import sys
UP = [0, 15, 15, 12, 8, 7, 4, 5, 4, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2]
DOWN = [0, 6, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2]
def s8(v):
    v &= 255
    return v - 256 if v > 127 else v
for line in sys.stdin:
    f = [int(x) for x in line.split()]
    S, B, off, inc = f[:4]
    E = [f[4 + 19 * s: 4 + 19 * (s + 1)] for s in range(S)]
    masks, bases = [], []
    for e in E:
        M = [s8(2 * x) for x in e[:B]]
        a, slope = M[0], 7
        for j in range(1, B):
            t = a - slope
            if t < M[j]:
                a, slope = M[j], DOWN[j]
            else:
                M[j] = s8(t)
                a = M[j]
            if M[j - 1] < a - UP[j]:
                M[j - 1] = s8(a - UP[j])
        m = [max(-128, min(127, (4 * e[j] - M[j]) >> 1)) for j in range(B)]
        masks.append(m)
        bases.append(max([-64] + m) - 20)
    cat = [[max(0, min(14, masks[s][j] + off - bases[s])) for j in range(B)] for s in range(S)]
    for _ in range(inc):
        best = None
        for s in range(S):
            for j in range(B):
                if cat[s][j] < 14:
                    need = masks[s][j] + off - bases[s] - cat[s][j] + 1
                    if need >= 0 and (best is None or need > best[0]):
                        best = (need, s, j)
        if best is None:
            break
        cat[best[1]][best[2]] += 1
    print(" ".join(str(v) for v in sum(masks, []) + bases + sum(cat, [])))
)";

TEST(CategoryRule, AgreesWithAnIndependentReference) {
    std::mt19937 random(11);
    std::ostringstream input;
    std::vector<std::string> expected;
    const int coded[] = {19, 18, 17, 16, 15, 14, 13, 12};
    for (int trial = 0; trial < 400; ++trial) {
        const int subBlocks = 3;
        const int codedBands = coded[trial % 8];
        const int offset = static_cast<int>(random() % 32) - 21;
        const int increments = static_cast<int>(random() % 32);
        BandValues energies[3];
        for (auto& e : energies) {
            if (trial % 4 == 3) {
                // What a corrupt frame can leave: any 8-bit value.
                for (auto& v : e) v = static_cast<int8_t>(random() & 0xFF);
            } else {
                e[0] = static_cast<int8_t>(static_cast<int>(random() % 32) - 28);
                for (int j = 1; j < 19; ++j)
                    e[j] = static_cast<int8_t>(std::clamp(e[j - 1] + static_cast<int>(random() % 32) - 16, -64, 63));
            }
        }
        input << subBlocks << ' ' << codedBands << ' ' << offset << ' ' << increments;
        for (const auto& e : energies)
            for (int v : e) input << ' ' << v;
        input << '\n';

        BandValues masks[3];
        int bases[3];
        BandValues categories[3];
        for (int s = 0; s < 3; ++s) {
            tollhaven::MaskCurve(energies[s], codedBands, masks[s]);
            bases[s] = tollhaven::MaskBase(masks[s], codedBands);
        }
        tollhaven::DeriveCategories(masks, bases, categories, 3, codedBands, offset, increments);
        std::ostringstream line;
        const char* sep = "";
        for (const auto& m : masks)
            for (int j = 0; j < codedBands; ++j, sep = " ") line << sep << static_cast<int>(m[j]);
        for (int b : bases) line << ' ' << b;
        for (const auto& c : categories)
            for (int j = 0; j < codedBands; ++j) line << ' ' << static_cast<int>(c[j]);
        expected.push_back(line.str());
    }
    const auto result = zeltest::RunPython(kReference, input.str());
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream lines(result.output);
    std::string line;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        ASSERT_EQ(line, expected[i]) << "trial " << i;
    }
}

}  // namespace
