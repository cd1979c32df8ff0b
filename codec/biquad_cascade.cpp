/*
 * Runs the three second-order sections over one block in turn. Each section keeps its last two
 * inputs and outputs in states, so the next block continues where this one stopped. Reset clears
 * them.
 */
#include "codec/biquad_cascade.h"

namespace {

constexpr std::array<std::array<double, 5>, BiquadCascade::kSections> kTable = {{
    {-0.793453395415751, 0.631999054621613, 0.011273065947528, 0.011273065947528, 0.011273065947528},
    {-0.834601571465595, 0.716633873504155, 0.011857682643241, 0.011857682643241, 0.011857682643241},
    {-0.916966695323956, 0.886044963112265, 0.013027893116088, 0.013027893116088, 0.013027893116088},
}};

}  // namespace

BiquadCascade::BiquadCascade() : coefficients(kTable) {}

void BiquadCascade::Process(const float* input, float* output, int count)
{
    for (int s = 0; s < sections; ++s) {
        const auto& c = coefficients[s];
        auto& st = states[s];
        // Section 0 reads the input. Later sections read output, which holds the previous
        // section's result, and each sample is read before it is overwritten.
        const float* src = s == 0 ? input : output;
        float y1 = st[0], y2 = st[1], x1 = st[2], x2 = st[3];
        for (int i = 0; i < count; ++i) {
            const float x = src[i];
            // Computed in double, then rounded to float once per sample. c[3] and c[0] are doubled
            // because the table stores b1/2 and a1/2.
            const float y = static_cast<float>(c[2] * x + 2.0 * c[3] * x1 + c[4] * x2 - 2.0 * c[0] * y1 - c[1] * y2);
            y2 = y1;
            y1 = y;
            x2 = x1;
            x1 = x;
            output[i] = y;
        }
        st = {y1, y2, x1, x2};
    }
}

void BiquadCascade::Reset()
{
    for (auto& st : states) st = {};
}
