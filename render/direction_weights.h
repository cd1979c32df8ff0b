#pragma once
// Tables of weights by azimuth degree: between two neighbouring directions a (at A degrees) and b (the
// next one clockwise, S degrees on, wrapping at 360), a degree d with f = (d - A) / S gives direction a the
// weight (1 - f)^p and b the weight f^p, p being the exponent of that arc; other directions get 0.

#include <cstdint>

struct WeightDirection {
    int32_t degree;  // 0 .. 359, in increasing order within a table
    int32_t index;   // the value of the row it weights
};

// Fills the weighted values of rows[d x stride + index] for d = 0 .. 359; exponents[i] belongs to the arc
// from directions[i] to the next one. Values of other indexes are left as they are.
void FillDirectionWeights(const WeightDirection* directions, const float* exponents, int32_t count, int32_t stride, float* rows);

// The degree an azimuth in radians rounds to, 0 .. 359 (0 for an azimuth that is not finite).
int32_t AzimuthDegree(float azimuth);

// Level scaling shared by the renderers: with level >= 0, direct and room keep their ratio and
// sqrt(direct^2 + room^2) becomes level, at most a hundredfold gain; a negative level leaves both.
void ScaleToLevel(float level, float& direct, float& room);
