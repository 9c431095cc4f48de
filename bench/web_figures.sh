#!/usr/bin/env bash
# The page's figures beside the desktop's, for the README: the time from opening (the page) or
# starting (the process) to the intro on the screen, and the CPU taken while a pattern plays
# looped. The desktop runs on the SDL host with SDL's dummy drivers; the page in the system's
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

desk=$(cd "$out" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/desktop_figures" "$seconds")
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$desk"; }
hash=$(value intro_hash)

# The same moves on the page: Enter, Loop, the sixth pattern, then the CPU.
cat >"$out/plan.json" <<PLAN
[{"open": ""},
 {"until": "grovik.timing.shown.some(s => s.hash === $hash)", "ms": 30000},
 {"wait": 500}, {"key": "Enter"}, {"until": "grovik.audio.running", "ms": 5000},
 {"wait": 1000}, {"click": [176, 214]}, {"wait": 200}, {"click": [248, 46]}, {"wait": 2000},
 {"measure": $((seconds * 1000)), "name": "pattern"}, {"collect": "page"}]
PLAN
node "$here/../tests/web/page_run.js" --chromium "$chromium" --page "$page" --out "$out" \
     --plan "$out/plan.json" >/dev/null
# Each figure of the page beside the desktop's, and the page's over the desktop's.
node -e '
  const fs = require("fs");
  const [dir, hash, deskIntro, deskCpu] = process.argv.slice(1);
  const said = JSON.parse(fs.readFileSync(dir + "/page-page.json"));
  const steps = JSON.parse(fs.readFileSync(dir + "/result.json")).results;
  const m = steps.find((s) => s.step.measure !== undefined).result;
  const intro = said.timing.shown.find((s) => s.hash === Number(hash));
  const row = (label, desk, page) => {
    const ratio = Number(desk) > 0 ? (page / desk).toFixed(2) : "-";
    console.log("| " + label.padEnd(54) + " | " + String(desk).padStart(8) + " | " +
                page.toFixed(2).padStart(8) + " | " + ratio.padStart(6) + " |");
  };
  console.log("| " + "Figure".padEnd(54) + " | " + "desktop".padStart(8) + " | " +
              "page".padStart(8) + " | " + "ratio".padStart(6) + " |");
  console.log("|" + "-".repeat(56) + "|" + "-".repeat(10) + "|" + "-".repeat(10) + "|" +
              "-".repeat(8) + "|");
  row("start to the intro on the screen (ms)", deskIntro, intro.ms);
  row("a pattern playing: the program\x27s thread (% of a core)", deskCpu, m.mainThreadPercent);
  row("a pattern playing: every process (% of a core)", deskCpu, m.browserPercent);
  console.log("page: " + m.lateChunks + " late chunks, " + m.gaps + " audio gaps; ratio is " +
              "page / desktop");
' "$out" "$hash" "$(value intro_ms)" "$(value pattern_cpu_percent)"
