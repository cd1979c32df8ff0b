/*
 * Builds per-degree weight rows between neighbouring directions, rounds an azimuth in radians to a
 * whole degree, and rescales a direct and room pair to a level.
 */
#include "render/direction_weights.h"

#include <cmath>

void FillDirectionWeights(const WeightDirection* directions, const float* exponents, int32_t count, int32_t stride, float* rows)
{
    for (int32_t d = 0; d < 360; ++d) {
        // The arc that holds d: the last direction at or before it, else the wrapping arc.
        int32_t a = count - 1;
        for (int32_t i = 0; i < count; ++i)
            if (directions[i].degree <= d) a = i;
        const int32_t b = (a + 1) % count;
        const int32_t start = directions[a].degree;
        int32_t span = directions[b].degree - start;
        if (span <= 0) span += 360;
        int32_t offset = d - start;
        if (offset < 0) offset += 360;
        const double f = double(offset) / double(span);
        const double p = exponents[a];
        float* row = rows + int64_t(d) * stride;
        row[directions[a].index] = float(std::pow(1.0 - f, p));
        row[directions[b].index] = float(std::pow(f, p));
    }
}

int32_t AzimuthDegree(float azimuth)
{
    const float pi = 3.1415927f;
    // floor(x + 0.5) rounds halves up. -pi/2 gives -90, which fmod keeps negative, so 360 is added
    // to give 270.
    const float rounded = std::floor(azimuth * 180.0f / pi + 0.5f);
    if (!std::isfinite(rounded)) return 0;
    int32_t degree = int32_t(std::fmod(double(rounded), 360.0));
    if (degree < 0) degree += 360;
    return degree;
}

void ScaleToLevel(float level, float& direct, float& room)
{
    if (!(level >= 0.0f)) return;
    // 1e-10 keeps the division finite when both are 0. Direct 3, room 4 and level 1 give scale
    // 0.2, so the pair becomes 0.6 and 0.8.
    float scale = std::sqrt(level * level / (direct * direct + room * room + 1e-10f));
    // The negated test also caps a NaN scale at 100.
    if (!(scale < 100.0f)) scale = 100.0f;
    direct *= scale;
    room *= scale;
}
