#!/usr/bin/env bash
# Playback on a loaded machine, this build against another, side by side: grvtool play (a
# pattern, looped, on the SDL host with SDL's dummy audio device taking the frames in real time)
# pinned to two cores, each shared with a busy loop, RUNS times for SECONDS each; the audio gaps
# of every run, and the runs without any.
#
#   bench/loaded_play.sh [BASE] [BUILD] [RUNS] [SECONDS] [CORES]
#
# BASE is a build directory holding grvtool, or a git revision, which is built once into
# /tmp/grovik-light/REV (default HEAD); BUILD defaults to build; RUNS to 7, SECONDS to 16, CORES
# (two, comma-separated) to the machine's last two. SPINNERS (environment, default 1) is the
# number of busy loops on each of the two cores.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
base=${1:-HEAD}
ours=$(cd "${2:-$repo/build}" && pwd)
runs=${3:-7}
seconds=${4:-16}
n=$(nproc)
cores=${5:-$((n - 2)),$((n - 1))}
if [[ ! $cores =~ ^[0-9]+,[0-9]+$ ]]; then
  echo "loaded_play: CORES is two core numbers, as 2,3 (not $cores)" >&2
  exit 2
fi

# A revision is built once, its grvtool and SDL module only.
if [[ ! -x $base/grvtool ]]; then
  rev=$(git -C "$repo" rev-parse --short "$base")
  dir=/tmp/grovik-light/$rev
  if [[ ! -x $dir/build/grvtool ]]; then
    echo "loaded_play: building $base ($rev) in $dir" >&2
    rm -rf "$dir"
    mkdir -p "$dir"
    git -C "$repo" archive "$rev" | tar -x -C "$dir"
    cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DGROVIK_TESTS=OFF -DGROVIK_BENCH=OFF >/dev/null
    cmake --build "$dir/build" -j "${JOBS:-6}" --target run_targets >/dev/null
  fi
  base_name="$base ($rev)"
  base=$dir/build
else
  base_name=$base
  base=$(cd "$base" && pwd)
fi

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
unset GROVIK_SCRIPT GROVIK_CAPTURE GROVIK_CARD BLASTER SOUND
work=$(mktemp -d /tmp/grovik-loaded.XXXXXX)
spinners=()
stop() {
  for p in "${spinners[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
spin=${SPINNERS:-1}
for c in ${cores/,/ }; do
  for ((k = 0; k < spin; ++k)); do
    taskset -c "$c" sh -c 'while :; do :; done' &
    spinners+=($!)
  done
done

# The gaps of one run of build $1 (taskset becomes grvtool, which stops on SIGINT as on Escape).
cd "$work"
gaps() {
  taskset -c "$cores" "$1/grvtool" play builtin:default --pattern 24 --loops 1000 </dev/null \
    >play.txt 2>&1 &
  local pid=$!
  sleep "$seconds"
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" || true
  sed -n 's/.*, \([0-9]*\) audio gaps*$/\1/p' play.txt | tail -1
}

echo "loaded_play: base $base_name, ours $ours; $runs runs of $seconds s on cores $cores," \
     "each shared with $spin busy loop(s)" >&2
b_list="" o_list="" b_clean=0 o_clean=0
for ((i = 1; i <= runs; ++i)); do
  b=$(gaps "$base")
  o=$(gaps "$ours")
  b_list+="${b:-?} " o_list+="${o:-?} "
  [[ $b == 0 ]] && b_clean=$((b_clean + 1))
  [[ $o == 0 ]] && o_clean=$((o_clean + 1))
done
printf '| %-40s | %-24s | %-24s |\n' "Figure" "base" "ours"
printf '|%s|%s|%s|\n' "------------------------------------------" "--------------------------" \
  "--------------------------"
printf '| %-40s | %-24s | %-24s |\n' "audio gaps, each run" "${b_list% }" "${o_list% }"
printf '| %-40s | %-24s | %-24s |\n' "runs without a gap" "$b_clean of $runs" "$o_clean of $runs"
