#pragma once
// The three codes of band energies. Symbol v + 16 codes the value v in -16 to 15.

#include "codec/prefix_code.h"

namespace tollhaven {

constexpr int kEnergySymbols = 32;
constexpr int kEnergySymbolBias = 16;

// Step from the band below, inside an intra sub-block.
extern const PrefixCode kIntraStepCode;
// Mean step of an inter sub-block against the sub-block before it.
extern const PrefixCode kMeanCode;
// Each band's step against the same band of the sub-block before, less the mean step.
extern const PrefixCode kInterCode;

}  // namespace tollhaven
