#!/usr/bin/env bash
# Own kits with the real commands, side by side in one run: `grvtool kit build` of a kit of 31
# six-second instruments from 44.1 kHz 16-bit stereo WAV files, and the drum machine's start-up
# (the scripted host: start, Escape on the intro, shut-down) with that kit in GROVIK_KIT against
# the same start-up with the built-in kit, the two alternating. Each runs RUNS times; the median
# and the best wall times are reported.
#
#   bench/kit_speed.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${2:-21}
for c in grovik grvtool; do
  [[ -x $build/$c ]] || { echo "kit_speed: no $build/$c" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import math, struct, wave
with open("kit.txt", "w") as lst:
    for k in range(31):
        hz = 60.0 + 37.0 * k
        w = wave.open(f"s{k}.wav", "wb")
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
        frames = bytearray()
        for i in range(44100 * 6):
            t = i / 44100
            v = math.exp(-t * 0.8) * math.sin(2 * math.pi * hz * t)
            frames += struct.pack("<hh", int(20000 * v), int(18000 * v))
        w.writeframes(bytes(frames)); w.close()
        lst.write(f'{35 + k} "Inst {k}" s{k}.wav normalize\n')
PY
printf 'key Escape\n' > quit.txt

# Wall seconds of one run of the command.
wall() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000)) # microseconds
}
stats() { # label, microseconds...
  local label=$1
  shift
  printf '%s\n' "$@" | sort -n | awk -v l="$label" '{ a[NR] = $1 } END {
    printf "%-34s median %8.1f ms   best %8.1f ms\n", l, a[int((NR + 1) / 2)] / 1000, a[1] / 1000 }'
}

build_t=()
for ((i = 0; i < runs; i++)); do build_t+=("$(wall "$build/grvtool" kit build kit.txt mine.KIT)"); done
"$build/grvtool" info mine.KIT | head -1
with=()
without=()
for ((i = 0; i < runs; i++)); do
  without+=("$(wall env -u GROVIK_KIT GROVIK_SCRIPT=quit.txt SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/grovik")")
  with+=("$(wall env GROVIK_KIT=mine.KIT GROVIK_SCRIPT=quit.txt SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/grovik")")
done
stats "kit build, 31 x 6 s" "${build_t[@]}"
stats "grovik start-up, built-in kit" "${without[@]}"
stats "grovik start-up, 31 x 6 s kit" "${with[@]}"
