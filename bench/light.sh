#!/usr/bin/env bash
# How light the drum machine is on the machine, this build against another, side by side:
#
#   CPU at the main screen with nothing playing, and while a pattern plays (real window under a
#   virtual X server, SDL's dummy audio device taking the frames in real time); the audio gaps
#   of grvtool play over the same time; resident memory with the window open; exec to the first
#   picture in the window; the pointer moved to the picture changed (input latency and the
#   picture's way to the screen together); grvtool info and a one-pattern render (wall time);
#   the peak memory of a long render against the size of its WAV.
#
#   bench/light.sh [BASE] [BUILD] [SECONDS]
#
# BASE is a build directory holding grovik and grvtool, or a git revision, which is built once
# into /tmp/grovik-light/REV (default HEAD: the last commit, against the work tree's build).
# BUILD defaults to build; SECONDS (default 20) is each CPU measurement's length. Runs itself
# under xvfb-run when there is no X display. Ratios are ours / base.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi

base=${1:-HEAD}
ours=$(cd "${2:-$repo/build}" && pwd)
seconds=${3:-20}
title="GROVIK 2.0 Drum Machine"
work=$(mktemp -d /tmp/grovik-light.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A revision is built once, its tools only.
if [[ ! -x $base/grovik ]]; then
  rev=$(git -C "$repo" rev-parse --short "$base")
  dir=/tmp/grovik-light/$rev
  if [[ ! -x $dir/build/grovik || ! -x $dir/build/grvtool ]]; then
    echo "light: building $base ($rev) in $dir" >&2
    rm -rf "$dir"
    mkdir -p "$dir"
    git -C "$repo" archive "$rev" | tar -x -C "$dir"
    cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DGROVIK_BENCH=OFF >/dev/null
    cmake --build "$dir/build" -j "${JOBS:-6}" --target grovik grvtool >/dev/null
  fi
  base_name="$base ($rev)"
  base=$dir/build
else
  base_name=$base
  base=$(cd "$base" && pwd)
fi

probe=$work/light_probe
cc -O2 -o "$probe" "$here/light_probe.c" -lXext -lX11

export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
unset GROVIK_SCRIPT GROVIK_CAPTURE GROVIK_CARD BLASTER SOUND

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# Share of one core that process $1 uses over $seconds.
cpu_share() {
  local t0 c0 t1 c1
  t0=$(date +%s%N)
  c0=$(cpu_ticks "$1")
  sleep "$seconds"
  c1=$(cpu_ticks "$1")
  t1=$(date +%s%N)
  awk -v c=$((c1 - c0)) -v hz="$(getconf CLK_TCK)" -v ns=$((t1 - t0)) \
    'BEGIN { printf "%.2f", 100 * (c / hz) / (ns / 1e9) }'
}

# A left click at screen pixel (x, y) of the 640 x 350 picture, as the window shows it at 4:3.
click_screen() {
  local win=$1 x=$2 y=$3 w h vx vy vw vh
  eval "$(xdotool getwindowgeometry --shell "$win")"
  w=$WIDTH
  h=$HEIGHT
  if ((w * 3 > h * 4)); then vh=$h vw=$((h * 4 / 3)); else vw=$w vh=$((w * 3 / 4)); fi
  vx=$(((w - vw) / 2))
  vy=$(((h - vh) / 2))
  xdotool mousemove --window "$win" $((vx + (2 * x + 1) * vw / 1280)) \
    $((vy + (2 * y + 1) * vh / 700))
  xdotool mousedown 1 sleep 0.1 mouseup 1
}

# The figures of one build, as KEY VALUE lines.
measure() {
  local b=$1 run=$work/run-$2 i pid win
  mkdir -p "$run"
  cd "$run"

  for i in 1 2 3 4 5; do
    "$probe" first-frame "$title" "$b/grovik" 2>/dev/null || true
    rm -f GROVIK.CFG
  done | median | sed 's/^/first_frame_ms /'

  "$b/grovik" >/dev/null 2>&1 &
  pid=$!
  win=$(timeout 20 xdotool search --sync --name "^$title\$" | head -1)
  sleep 1
  xdotool key --window "$win" Return  # past the intro
  sleep 2
  echo "cpu_idle_pct $(cpu_share "$pid")"
  echo "rss_window_mib $(awk -v k="$(rss_kib "$pid")" 'BEGIN { printf "%.1f", k / 1024 }')"
  "$probe" latency "$title" "$pid" | awk '{ print "pointer_ms " $1; print "pointer_max_ms " $2 }'
  xdotool mousemove --window "$win" 2 2
  click_screen "$win" 104 126  # pattern button 24 ("Funk 1"): selected and playing
  sleep 2
  echo "cpu_play_pct $(cpu_share "$pid")"
  xdotool key --window "$win" Escape
  timeout 10 tail --pid="$pid" -f /dev/null || kill "$pid"
  wait "$pid" 2>/dev/null || true

  # The same pattern through grvtool play for as long: its audio gaps.
  "$b/grvtool" play builtin:default --pattern 24 --loops 1000 </dev/null >play.txt 2>&1 &
  pid=$!
  sleep "$seconds"
  kill -INT "$pid"
  wait "$pid" || true
  echo "play_gaps $(sed -n 's/.*, \([0-9]*\) audio gaps*$/\1/p' play.txt | tail -1)"

  for i in 1 2 3; do "$probe" run "$b/grvtool" info builtin:default >/dev/null 2>&1; done
  for i in $(seq 20); do "$probe" run "$b/grvtool" info builtin:default 2>/dev/null |
    tail -1 | cut -d' ' -f1; done | median | sed 's/^/info_ms /'
  for i in $(seq 10); do "$probe" run "$b/grvtool" render builtin:default one.wav --pattern 24 \
    2>/dev/null | tail -1 | cut -d' ' -f1; done | median | sed 's/^/render1_ms /'
  "$probe" run "$b/grvtool" render builtin:default long.wav --pattern 24 --loops 1000 --stereo \
    2>/dev/null | tail -1 | awk '{ printf "render_peak_mib %.1f\n", $2 / 1024 }'
  echo "render_wav_mib $(stat -c %s long.wav | awk '{ printf "%.1f", $1 / 1048576 }')"
  rm -f long.wav one.wav
  cd "$work"
}

echo "light: base $base_name, ours $ours, ${seconds} s a CPU figure" >&2
measure "$base" base >"$work/base.txt"
measure "$ours" ours >"$work/ours.txt"

awk -v base_name="$base_name" '
  FNR == NR { b[$1] = $2; next }
  { o[$1] = $2; order[++n] = $1 }
  END {
    label["cpu_idle_pct"] = "CPU at the main screen, nothing playing (% of a core)"
    label["cpu_play_pct"] = "CPU while a pattern plays (% of a core)"
    label["play_gaps"] = "audio gaps while playing (grvtool play)"
    label["rss_window_mib"] = "resident memory, window open (MiB)"
    label["first_frame_ms"] = "exec to the first picture shown (ms)"
    label["pointer_ms"] = "pointer moved to the picture changed, median (ms)"
    label["pointer_max_ms"] = "  the same, largest of 20 (ms)"
    label["info_ms"] = "grvtool info (ms)"
    label["render1_ms"] = "grvtool render, one pattern (ms)"
    label["render_peak_mib"] = "peak memory of a long render (MiB)"
    label["render_wav_mib"] = "  its WAV (MiB)"
    printf "| %-55s | %10s | %10s | %7s |\n", "Figure", "base", "ours", "ratio"
    printf "|%s|%s|%s|%s|\n", "---------------------------------------------------------",
           "------------", "------------", "---------"
    for (i = 1; i <= n; ++i) {
      k = order[i]
      r = (b[k] + 0 > 0) ? sprintf("%.2f", o[k] / b[k]) : "-"
      printf "| %-55s | %10s | %10s | %7s |\n", label[k], b[k], o[k], r
    }
  }' "$work/base.txt" "$work/ours.txt"
