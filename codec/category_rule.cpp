/*
 * MaskCurve spreads the doubled band energies into a curve and turns it into masks. MaskBase takes
 * a per-sub-block base from those masks. DeriveCategories then sets initial categories and raises
 * them one at a time through NextIncrement.
 */
#include "codec/category_rule.h"

#include <algorithm>

namespace tollhaven {
namespace {

constexpr int kFirstSlope = 7;
// Indexed by band 1 to 18; index 0 is unused.
constexpr std::array<int, kBandCount> kUp = {0, 15, 15, 12, 8, 7, 4, 5, 4, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2};
constexpr std::array<int, kBandCount> kDown = {0, 6, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2};
constexpr int kBaseFloor = -64;
constexpr int kBaseMargin = 20;

// Keeps the low 8 bits as a signed value, so 130 becomes -126.
int8_t Wrap(int value) { return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)); }

}  // namespace

void MaskCurve(const BandValues& energies, int codedBands, BandValues& masks) {
    BandValues curve{};
    for (int j = 0; j < codedBands; ++j) curve[j] = Wrap(2 * energies[j]);
    int a = curve[0];
    int slope = kFirstSlope;
    for (int j = 1; j < codedBands; ++j) {
        const int t = a - slope;
        // When the decayed value falls below the band's own, the band keeps its value and the
        // decay restarts from kDown. Otherwise the band is lifted to it. With curve 20 then 4 and
        // slope 7, t is 13, so band 1 becomes 13.
        if (t < curve[j]) {
            a = curve[j];
            slope = kDown[j];
        } else {
            curve[j] = Wrap(t);
            a = curve[j];
        }
        const int rise = a - kUp[j];
        // The previous band is then lifted to a - kUp[j] if it is lower. With a = 13 and kUp[1] =
        // 15, band 0 stays at 20.
        if (curve[j - 1] < rise) curve[j - 1] = Wrap(rise);
    }
    for (int j = 0; j < codedBands; ++j) {
        // The shift halves the difference. For example, energy 5 over curve 13 gives (20 - 13) >>
        // 1 = 3.
        const int mask = (4 * energies[j] - curve[j]) >> 1;
        masks[j] = static_cast<int8_t>(std::clamp(mask, -128, 127));
    }
}

int MaskBase(const BandValues& masks, int codedBands) {
    int largest = kBaseFloor;
    for (int j = 0; j < codedBands; ++j) largest = std::max<int>(largest, masks[j]);
    return largest - kBaseMargin;
}

int InitialCategory(int mask, int offset, int base) { return std::clamp(mask + offset - base, 0, kTopCategory); }

bool NextIncrement(const BandValues* masks, const int* bases, const BandValues* categories, int subBlocks,
                   int codedBands, int offset, int& subBlock, int& band) {
    int best = -1;
    for (int s = 0; s < subBlocks; ++s) {
        for (int j = 0; j < codedBands; ++j) {
            const int category = categories[s][j];
            if (category >= kTopCategory) continue;
            const int need = masks[s][j] + offset - bases[s] - category + 1;
            // Strict comparison keeps the earliest band on ties.
            if (need > best) {
                best = need;
                subBlock = s;
                band = j;
            }
        }
    }
    return best >= 0;
}

void DeriveCategories(const BandValues* masks, const int* bases, BandValues* categories, int subBlocks,
                      int codedBands, int offset, int increments) {
    for (int s = 0; s < subBlocks; ++s) {
        // Bands from codedBands upward stay at category 0.
        categories[s].fill(0);
        for (int j = 0; j < codedBands; ++j)
            categories[s][j] = static_cast<int8_t>(InitialCategory(masks[s][j], offset, bases[s]));
    }
    for (int n = 0; n < increments; ++n) {
        int s = 0;
        int j = 0;
        // Stops early once no band has a need of 0 or more, so fewer than increments raises may be
        // applied.
        if (!NextIncrement(masks, bases, categories, subBlocks, codedBands, offset, s, j)) return;
        ++categories[s][j];
    }
}

}  // namespace tollhaven
