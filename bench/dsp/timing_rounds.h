#pragma once
// Short timing rounds for ratios between two routines measured in one run: alternating rounds of each,
// the fastest of each kept, so that the load of the machine weighs on both alike.

#include <algorithm>
#include <chrono>

// Nanoseconds per call of f over a round of about 1 ms.
template <class F>
double timingRound(F&& f)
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

// The time of `ours` over the time of `theirs`, from 50 alternating rounds.
template <class A, class B>
double timingRatio(A&& ours, B&& theirs)
{
    double oursBest = 1e300, theirsBest = 1e300;
    for (int i = 0; i < 50; ++i) {
        oursBest = std::min(oursBest, timingRound(ours));
        theirsBest = std::min(theirsBest, timingRound(theirs));
    }
    return oursBest / theirsBest;
}
