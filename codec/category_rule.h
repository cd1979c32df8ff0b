#pragma once
// The rule by which encoder and decoder derive every coded band's category from the band energies and
// the two allocation fields. Both sides must agree on it bit for bit, so it exists once, here.
//
// Eight-bit arithmetic: energies, the mask curve and masks are held as signed 8-bit values. Every sum
// and every comparison is made at full width, and a value is reduced modulo 256 only where it is
// stored into the curve. For energies within -64 to 63 (all an encoder sends) the curve never wraps.
// The mask (4·E - M) / 2 can fall below -128 for an empty band beside a loud one; a wrapped value would
// turn that silent band into the frame's loudest and starve every other band, so masks are clamped into
// the 8-bit range instead.

#include "codec/tollhaven_format.h"

namespace tollhaven {

// Mask curve over the coded bands 0 to codedBands - 1 of one sub-block.
void MaskCurve(const BandValues& energies, int codedBands, BandValues& masks);

// Largest mask of the coded bands, at least -64, minus 20.
int MaskBase(const BandValues& masks, int codedBands);

// mask + offset - base, clamped into 0 to 14.
int InitialCategory(int mask, int offset, int base);

// The band the next increment raises: over sub-blocks and then bands in ascending order, the first of
// those below category 14 with the largest need (mask + offset - base - category + 1), when that need
// is 0 or more. False when no band qualifies.
bool NextIncrement(const BandValues* masks, const int* bases, const BandValues* categories, int subBlocks,
                   int codedBands, int offset, int& subBlock, int& band);

// Every category of every sub-block: the initial ones, then up to increments raises.
void DeriveCategories(const BandValues* masks, const int* bases, BandValues* categories, int subBlocks,
                      int codedBands, int offset, int increments);

}  // namespace tollhaven
