#pragma once
// Registration of the rendering benchmarks.

void registerConvolutionBenchmarks();
void registerRoomBenchmarks();
