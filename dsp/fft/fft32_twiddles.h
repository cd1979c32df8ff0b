#pragma once
// Constants of the 32-point codelets: the single-precision cosines and sines of j pi/16. Included only
// by their build files.

namespace {
namespace fft32 {

constexpr float kC1 = 0.98078525f, kS1 = 0.19509032f;  // cos, sin of pi/16
constexpr float kC2 = 0.9238795f, kS2 = 0.38268343f;   // of 2 pi/16
constexpr float kC3 = 0.8314696f, kS3 = 0.55557024f;   // of 3 pi/16
constexpr float kR = 0.70710677f;                      // sqrt(2)/2

// cos and sin of m pi/16 for m = 0 .. 23, signed copies of the constants.
constexpr float kQuarter[9] = {1.0f, kC1, kC2, kC3, kR, kS3, kS2, kS1, 0.0f};  // cos(b pi/16)
constexpr float cosOf(int m)
{
    const int b = m % 8;
    return m < 8 ? kQuarter[b] : m < 16 ? -kQuarter[8 - b] : -kQuarter[b];
}
constexpr float sinOf(int m)
{
    const int b = m % 8;
    return m < 8 ? kQuarter[8 - b] : m < 16 ? kQuarter[b] : -kQuarter[8 - b];
}

}  // namespace fft32
}  // namespace
