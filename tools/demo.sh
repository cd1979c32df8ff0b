#!/usr/bin/env bash
# The demo, from a fresh Debian 12 machine: installs what is missing, builds the library, the loopback peers and
# zel-demo, makes a speech file with espeak-ng and sox, starts the peers on 127.0.0.1, runs the demo, and leaves
# in the output folder (first argument, default ./demo-output) what the player heard as heard.wav, its
# spectrogram heard.png, the state dump (state_dump.txt, state_dump.zip) and the logs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(realpath -m "${1:-demo-output}")
seconds=${ZEL_DEMO_SECONDS:-12}

say() { printf '\n==> %s\n' "$*"; }

packages=(cmake ninja-build g++ pkg-config libcrypto++-dev libarchive-dev zlib1g-dev libasound2-dev sox espeak-ng)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

say "building the library, the loopback peers and zel-demo"
# ZEL_DEMO_BUILD names a build folder to use (CI passes the release build of the tests); it is configured only
# when it is not yet.
build=${ZEL_DEMO_BUILD:-build/demo}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target zel zel-peers zel-demo

rm -rf "$out"
mkdir -p "$out"

say "making the speech file with espeak-ng and sox"
espeak-ng -v en -s 150 -w "$out/speech_source.wav" \
  "Hello from the loopback demo. This is the player speaking into the room. \
   The audio server sends this voice back as a second talker that circles around the listener."
# Mono, 16 kHz, 32-bit float Sun AU: what the library's file microphone reads.
sox "$out/speech_source.wav" -r 16000 -c 1 -e floating-point -b 32 "$out/speech.au" gain -n -3
rm "$out/speech_source.wav"
echo "speech.au: $(soxi -D "$out/speech.au") s"

say "starting the loopback peers on 127.0.0.1"
token="$out/.token"
"$build/tools/peers/zel-peers" --token-file "$token" >"$out/peers.log" 2>&1 &
peers=$!
trap 'kill "$peers" 2>/dev/null || true; wait "$peers" 2>/dev/null || true; rm -f "$token"' EXIT
for _ in $(seq 100); do [[ -s "$token" ]] && break; sleep 0.1; done
[[ -s "$token" ]] || { cat "$out/peers.log"; echo "the peers did not start" >&2; exit 1; }
cat "$out/peers.log"

say "running zel-demo for ${seconds} s of talking"
status=0
"$build/tools/demo/zel-demo" --token-file "$token" --speech "$out/speech.au" --out "$out" --seconds "$seconds" \
  || status=$?

kill "$peers" 2>/dev/null || true
wait "$peers" 2>/dev/null || true
say "what the peers saw"
cat "$out/peers.log"

if [[ -s "$out/heard.au" ]]; then
  say "turning heard.au into heard.wav and its spectrogram"
  # -V1: the library writes the shortest AU header, which sox would warn about.
  sox -V1 "$out/heard.au" -b 16 "$out/heard.wav"
  sox "$out/heard.wav" -n remix - spectrogram -x 1200 -y 400 -t "What the demo player heard" -o "$out/heard.png"
  rm "$out/heard.au"
  sox "$out/heard.wav" -n stat 2>&1 | grep -E "Length|RMS +amplitude|Maximum amplitude" || true
fi

say "output in $out"
ls -l "$out"
exit "$status"
