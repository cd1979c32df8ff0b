/*
 * Holds the resampler's low-pass prototypes as compile-time tables. Only the first half of each
 * symmetric filter is written out, and Mirror rebuilds the full 8f taps at compile time.
 * ResamplerPrototype then hands out a read-only view of the table for a factor.
 */
#include "audio/processing/resampler_prototypes.h"

#include <array>
#include <cstddef>

namespace {

// The first half of each symmetric prototype; tap 8f - 1 - i equals tap i. Factors 2, 4, 5 and 6 are sinc
// low-passes at pi/f under a Kaiser window with beta 3, the family the factor-3 taps belong to.
constexpr std::array<float, 8> kHalf2 = {
    -0.0061487f, -0.0116597f, 0.0196515f, 0.0312483f, -0.0487996f, -0.0784393f, 0.1428835f, 0.4477319f};
constexpr std::array<float, 12> kHalf3 = {
    -0.0028355f, -0.0087627f, -0.0063597f, 0.0088726f, 0.0241401f, 0.0161898f, -0.0216417f, -0.0584069f,
    -0.0405533f, 0.0600794f, 0.2078518f, 0.3175794f};
constexpr std::array<float, 16> kHalf4 = {
    -0.0016102f, -0.0054074f, -0.0072372f, -0.0039046f, 0.0049868f, 0.0151617f, 0.0189149f, 0.0097239f,
    -0.0120598f, -0.0362737f, -0.0457165f, -0.0243950f, 0.0326937f, 0.1139550f, 0.1938314f, 0.2433160f};
constexpr std::array<float, 20> kHalf5 = {
    -0.0010335f, -0.0035302f, -0.0055460f, -0.0055918f, -0.0026220f, 0.0031814f, 0.0100163f, 0.0147911f,
    0.0142325f, 0.0064511f, -0.0076552f, -0.0238458f, -0.0352790f, -0.0345170f, -0.0162132f, 0.0204759f,
    0.0707360f, 0.1247990f, 0.1704476f, 0.1965692f};
constexpr std::array<float, 24> kHalf6 = {
    -0.0007183f, -0.0024521f, -0.0041069f, -0.0049614f, -0.0043361f, -0.0018768f, 0.0022022f, 0.0070164f,
    0.0111235f, 0.0128633f, 0.0108636f, 0.0045823f, -0.0052816f, -0.0166604f, -0.0263705f, -0.0307341f,
    -0.0264543f, -0.0115342f, 0.0140051f, 0.0478238f, 0.0855015f, 0.1213025f, 0.1493112f, 0.1646787f};

// Copies half[i] to both position i and its mirror 2*Half-1-i, so the result has even length and
// exact symmetry. For Half 8, taps 0 and 15 both hold half[0], and the centre pair, taps 7 and 8,
// both hold half[7].
template <size_t Half>
constexpr std::array<float, 2 * Half> Mirror(const std::array<float, Half>& half) {
    std::array<float, 2 * Half> taps{};
    for (size_t i = 0; i < Half; ++i) taps[i] = taps[2 * Half - 1 - i] = half[i];
    return taps;
}

constexpr std::array<float, 1> kTaps1 = {1.0f};
constexpr auto kTaps2 = Mirror(kHalf2);
constexpr auto kTaps3 = Mirror(kHalf3);
constexpr auto kTaps4 = Mirror(kHalf4);
constexpr auto kTaps5 = Mirror(kHalf5);
constexpr auto kTaps6 = Mirror(kHalf6);

}  // namespace

// Each span views a namespace-scope constant array, so it stays valid for the whole program. The
// empty span is how a caller recognises an unsupported factor, including zero and negative ones.
std::span<const float> ResamplerPrototype(int32_t factor) {
    switch (factor) {
    case 1: return kTaps1;
    case 2: return kTaps2;
    case 3: return kTaps3;
    case 4: return kTaps4;
    case 5: return kTaps5;
    case 6: return kTaps6;
    default: return {};
    }
}
