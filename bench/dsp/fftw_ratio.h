#pragma once
// Our time over FFTW's for one transform, from short alternating rounds of each (about 1 ms, 50 of
// each), the fastest of each, so that the load of the machine weighs on both alike.

#include <algorithm>
#include <chrono>

namespace benchsupport {

// Nanoseconds per call of f over a round of about 1 ms.
template <class F>
double nanosPerCall(F&& f)
{
    using Clock = std::chrono::steady_clock;
    long calls = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    while (elapsed < std::chrono::milliseconds(1)) {
        for (int i = 0; i < 4; ++i) f();
        calls += 4;
        elapsed = Clock::now() - start;
    }
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);
}

template <class Ours, class Theirs>
double fftwRatio(Ours&& ours, Theirs&& theirs)
{
    theirs();
    double oursBest = 1e300, theirsBest = 1e300;
    for (int i = 0; i < 50; ++i) {
        oursBest = std::min(oursBest, nanosPerCall(ours));
        theirsBest = std::min(theirsBest, nanosPerCall(theirs));
    }
    return oursBest / theirsBest;
}

}  // namespace benchsupport
