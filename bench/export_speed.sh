#!/usr/bin/env bash
# The exports against fluidsynth, side by side in one run: a 175-line song at tempo 200 (the
# default program's 39 styles in turn, 3:30 of sound) exported with `grvtool midi`, and rendered
# with `grvtool render --rate 48000 --format s24 --tail`, against `fluidsynth -F` rendering the
# exported MIDI file with the FluidR3 General MIDI sound font. Each command runs RUNS times; the
# median and the best wall time are reported, with the median CPU time (user + system, every
# thread) beside them; the studio render runs on one thread. Also the peak memory of the
# program's own render of the song, once and 100 times over.
#
#   bench/export_speed.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-9}
tool=$(realpath "$build/grvtool" 2>/dev/null || true)
if [[ ! -x $tool ]]; then
  echo "export_speed: no $build/grvtool (build the grvtool target first)" >&2
  exit 2
fi

# What it needs from Debian.
need="fluidsynth fluid-soundfont-gm python3 time"
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [[ -n $missing ]]; then
  echo "Installing:$missing"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi
font=/usr/share/sounds/sf2/FluidR3_GM.sf2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tool" builtin default default.grv >/dev/null
# The song: the header's song count and tempo, and 175 lines after the last pattern.
python3 - <<'EOF'
import struct
b = bytearray(open("default.grv", "rb").read())
patterns = struct.unpack_from("<h", b, 48)[0]
at = 94
for _ in range(patterns):
    at += struct.unpack_from("<H", b, at)[0]
b = b[:at]
struct.pack_into("<hh", b, 50, 175, 200)
for line in range(175):
    b += bytes([0, 1 + line % 39])
open("long.grv", "wb").write(b)
EOF
"$tool" midi long.grv long.mid >/dev/null

# The CPU time, in microseconds, of the children a shell has waited for, from what bash's
# `times` wrote into the file $1 (getrusage: every thread of them, user and system).
children_cpu() {
  awk 'END { split($1, u, "m"); split($2, s, "m");
             printf "%d\n", ((u[1] * 60 + u[2]) + (s[1] * 60 + s[2])) * 1000000 }' "$1"
}

# Median wall, best wall and median CPU microseconds of RUNS runs of a command; its output files
# are removed before each run, so every run writes a new file.
measure() {
  local walls=() cpus=() i t0 t1 c0 c1
  for ((i = 0; i < runs; i++)); do
    rm -f out.*
    times >"$work/before.txt"
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    times >"$work/after.txt"
    c0=$(children_cpu "$work/before.txt")
    c1=$(children_cpu "$work/after.txt")
    walls+=($(( (t1 - t0) / 1000 )))
    cpus+=($(( c1 - c0 )))
  done
  local wall best cpu
  wall=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  best=$(printf '%s\n' "${walls[@]}" | sort -n | head -1)
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  echo "$wall $best $cpu"
}

read -r midi_wall midi_best midi_cpu < <(measure "$tool" midi long.grv out.mid)
read -r hifi_wall hifi_best hifi_cpu < <(measure "$tool" render long.grv out.wav --rate 48000 --format s24 --tail)
read -r fs_wall fs_best fs_cpu < <(measure fluidsynth -ni -q -F out.wav "$font" long.mid)
rss_once=$(/usr/bin/time -f %M "$tool" render long.grv out.wav 2>&1 >/dev/null | tail -1)
rss_100=$(/usr/bin/time -f %M "$tool" render long.grv out.wav --loops 100 2>&1 >/dev/null | tail -1)
size_100=$(stat -c %s out.wav)
studio="--rate 48000 --format s24 --tail"
rss_studio_once=$(/usr/bin/time -f %M "$tool" render long.grv out.wav $studio 2>&1 >/dev/null | tail -1)
rss_studio_10=$(/usr/bin/time -f %M "$tool" render long.grv out.wav $studio --loops 10 2>&1 >/dev/null | tail -1)
size_studio_10=$(stat -c %s out.wav)

row() { awk -v n="$1" -v w="$2" -v b="$3" -v c="$4" -v fw="$fs_wall" -v fb="$fs_best" -v fc="$fs_cpu" \
  'BEGIN { printf "| %s | %.1f ms | %.1f ms | %.1f ms | %.0f x | %.0f x | %.1f x |\n",
           n, w / 1000, b / 1000, c / 1000, fw / w, fb / b, fc / c }'; }
echo "175 lines at tempo 200 (210 s of sound), $runs runs each on $(nproc) cores" \
  "(load average $(cut -d' ' -f1 /proc/loadavg) at the end):"
echo
echo "| Command | Wall, median | Wall, best | CPU, median | fluidsynth over it: wall, median | wall, best | CPU |"
echo "|---|---|---|---|---|---|---|"
row "grvtool midi" "$midi_wall" "$midi_best" "$midi_cpu"
row "grvtool render --rate 48000 --format s24 --tail" "$hifi_wall" "$hifi_best" "$hifi_cpu"
row "fluidsynth -F (the exported MIDI file, FluidR3_GM)" "$fs_wall" "$fs_best" "$fs_cpu"
echo
echo "Peak memory of grvtool render (8-bit, 10 kHz): $rss_once KiB for the song once," \
  "$rss_100 KiB for it 100 times over ($(( size_100 / 1048576 )) MiB of WAV)."
echo "Peak memory of the studio render ($studio): $rss_studio_once KiB for the song once," \
  "$rss_studio_10 KiB for it 10 times over ($(( size_studio_10 / 1048576 )) MiB of WAV)."
