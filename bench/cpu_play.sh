#!/usr/bin/env bash
# CPU use of grvtool play: the intro program for 60 seconds on the SDL host with the dummy audio
# and video drivers (real time, the card fed from its interrupt, the FIFO drained by SDL's audio
# thread). Reports the audio gaps and the process's CPU time as a share of one core; the aim is
# no gap and at most 5 %.
#
#   bench/cpu_play.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build=${1:-build}
seconds=${2:-60}
tool=$build/grvtool
if [[ ! -x $tool ]]; then
  echo "cpu_play: no $tool (build the grvtool target first)" >&2
  exit 2
fi

export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
unset GROVIK_SCRIPT GROVIK_CAPTURE
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# The intro is 36 seconds a pass: enough passes to outlast the measurement.
loops=$(( seconds / 36 + 2 ))
"$tool" play builtin:intro --loops "$loops" </dev/null >"$out" 2>&1 &
pid=$!
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

start_ns=$(date +%s%N)
start_ticks=$(cpu_ticks)
sleep "$seconds"
end_ticks=$(cpu_ticks)
end_ns=$(date +%s%N)

# Interrupted, grvtool stops as on Escape and reports its gaps.
kill -INT "$pid"
wait "$pid" || true

awk -v t="$(( end_ticks - start_ticks ))" -v hz="$ticks" -v ns="$(( end_ns - start_ns ))" \
  'BEGIN { s = ns / 1e9; c = t / hz;
           printf "cpu_play: %.1f s wall, %.2f s CPU, %.2f %% of one core\n", s, c, 100 * c / s }'
echo "cpu_play: grvtool says: $(cat "$out")"
