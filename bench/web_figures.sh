#!/usr/bin/env bash
# The page's figures beside the desktop's, for the README: the time from opening (the page) or
# starting (the process) to the intro on the screen, and the CPU taken at the idle main screen
# and while a pattern plays looped. The desktop runs on the SDL host with SDL's dummy drivers; the page in the system's
# headless Chromium, served from 127.0.0.1, its CPU counted over every Chromium process.
#
#   bench/web_figures.sh [BUILD_DIR] [PAGE_DIR] [SECONDS]     (make build, make web first)
set -euo pipefail

build=${1:-build}
page=${2:-web}
seconds=${3:-20}
here=$(cd "$(dirname "$0")" && pwd)
for f in "$build/desktop_figures" "$page/grovik.wasm"; do
  if [[ ! -e $f ]]; then
    echo "web_figures: no $f (make build, make web)" >&2
    exit 2
  fi
done
chromium=$(command -v chromium || command -v chromium-browser || true)
if [[ -z $chromium ]]; then
  echo "web_figures: no chromium" >&2
  exit 2
fi

build=$(cd "$build" && pwd)
page=$(cd "$page" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The desktop's start counted from the moment before it is started, as the page's from the moment
# its opening begins (the kernel's own record of a process's start is whole 10 ms ticks).
desk=$(cd "$out" && GROVIK_FIGURES_STARTED=${EPOCHREALTIME/,/.} SDL_VIDEODRIVER=dummy \
         SDL_AUDIODRIVER=dummy "$build/desktop_figures" "$seconds")
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$desk"; }
hash=$(value intro_hash)

# The same moves on the page: Enter, the idle main screen, Loop, the sixth pattern. Then the page
# opened again from the files its service worker kept, for the start-up of a second visit.
ms=$((seconds * 1000))
cat >"$out/plan.json" <<PLAN
[{"open": ""},
 {"until": "grovik.timing.shown.some(s => s.hash === $hash)", "ms": 30000},
 {"collect": "first"},
 {"until": "grovik.offline.controlled", "ms": 30000},
 {"wait": 500}, {"key": "Enter"}, {"until": "grovik.audio.running", "ms": 5000},
 {"wait": 2000}, {"measure": $ms, "name": "idle"},
 {"click": [176, 214]}, {"wait": 200}, {"click": [248, 46]}, {"wait": 2000},
 {"measure": $ms, "name": "pattern"}, {"collect": "page"},
 {"reload": "kept"},
 {"until": "grovik.timing.shown.some(s => s.hash === $hash)", "ms": 30000},
 {"collect": "again"}]
PLAN
node "$here/../tests/web/page_run.js" --chromium "$chromium" --page "$page" --out "$out" \
     --plan "$out/plan.json" >/dev/null
# Each figure of the page beside the desktop's, and the page's over the desktop's.
node -e '
  const fs = require("fs");
  const [dir, h, deskIntro, deskIdle, deskPattern] = process.argv.slice(1);
  const hash = Number(h);
  const intro = (p) => JSON.parse(fs.readFileSync(dir + "/" + p + "-page.json"))
                           .timing.shown.find((s) => s.hash === hash).ms;
  const said = JSON.parse(fs.readFileSync(dir + "/page-page.json"));
  const steps = JSON.parse(fs.readFileSync(dir + "/result.json")).results;
  const m = (n) => steps.find((s) => s.step.name === n).result;
  const row = (label, desk, page) => {
    const ratio = Number(desk) > 0 ? (page / Number(desk)).toFixed(2) : "-";
    console.log("| " + label.padEnd(58) + " | " + String(desk).padStart(8) + " | " +
                page.toFixed(2).padStart(8) + " | " + ratio.padStart(6) + " |");
  };
  console.log("| " + "Figure".padEnd(58) + " | " + "desktop".padStart(8) + " | " +
              "page".padStart(8) + " | " + "ratio".padStart(6) + " |");
  console.log("|" + "-".repeat(60) + "|" + "-".repeat(10) + "|" + "-".repeat(10) + "|" +
              "-".repeat(8) + "|");
  row("start to the intro on the screen (ms)", deskIntro, intro("first"));
  row("  the page on a second visit, from its kept files (ms)", deskIntro, intro("again"));
  row("idle main screen: the program\x27s thread (% of a core)", deskIdle,
      m("idle").mainThreadPercent);
  row("idle main screen: every process (% of a core)", deskIdle, m("idle").browserPercent);
  row("a pattern playing: the program\x27s thread (% of a core)", deskPattern,
      m("pattern").mainThreadPercent);
  row("a pattern playing: every process (% of a core)", deskPattern,
      m("pattern").browserPercent);
  console.log("page: " + m("pattern").lateChunks + " late chunks, " + said.audio.gaps +
              " audio gaps counted since the first sound; ratio is page / desktop");
  const wakes = (r) => r.turnsPerSecond.toFixed(1) + " wakes and " +
                       r.buffersPerSecond.toFixed(1) + " audio buffers a second";
  console.log("page: idle main screen " + wakes(m("idle")) + "; a pattern playing " +
              wakes(m("pattern")));
' "$out" "$hash" "$(value intro_ms)" "$(value idle_cpu_percent)" "$(value pattern_cpu_percent)"
