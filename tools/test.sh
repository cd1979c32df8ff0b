#!/usr/bin/env bash
# Installs what is missing, builds the release and sanitizer configurations, and runs every test in both.
# Each step prints its wall time and the CPU time of everything it ran.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          libcrypto++-dev libarchive-dev zlib1g-dev libasound2-dev python3 sox
          libfftw3-dev libspeexdsp-dev libopus-dev espeak-ng)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
TIMEFORMAT='    %0R s wall, %0U s user + %0S s system'
step() { printf '\n==> %s\n' "$1"; shift; time "$@"; }

# Both builds compile a folder's files sixteen at a time (unity builds): most of a file's compile time is the
# headers it shares with its neighbours.
unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)

# The optimised build has the shipped optimisation without debug information (which changes no generated code).
step "configure the release build" \
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR=ON "${unity[@]}" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
step "build the release build" cmake --build build/release -j "$jobs"
step "test the release build" ctest --test-dir build/release -j "$jobs" --output-on-failure --no-tests=error

# The sanitizer build keeps line tables for its reports, and runs each test executable as a few processes
# rather than one per test: a sanitized process takes a fifth of a second to start. Headers compile the same
# in both builds, so only the release build checks them.
step "configure the sanitizer build" \
  cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_WERROR=ON -DZEL_SANITIZE=ON \
    -DZEL_BUILD_BENCH=OFF "${unity[@]}" -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DZEL_TEST_SHARDS=4 \
    -DZEL_HEADER_CHECK=OFF
step "build the sanitizer build" cmake --build build/sanitize -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
step "test the sanitizer build" ctest --test-dir build/sanitize -j "$jobs" --output-on-failure --no-tests=error
