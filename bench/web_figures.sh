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

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

desk=$(cd "$out" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$OLDPWD/$build/desktop_figures" \
         "$seconds")
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$desk"; }
hash=$(value intro_hash)
echo "desktop: intro on the screen $(value intro_ms) ms after the start; idle main screen:" \
     "$(value idle_cpu_percent) % of one core; a pattern playing:" \
     "$(value pattern_cpu_percent) % of one core"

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
node -e '
  const fs = require("fs");
  const dir = process.argv[1], hash = Number(process.argv[2]);
  const intro = (p) => JSON.parse(fs.readFileSync(dir + "/" + p + "-page.json"))
                           .timing.shown.find((s) => s.hash === hash).ms;
  const said = JSON.parse(fs.readFileSync(dir + "/page-page.json"));
  const steps = JSON.parse(fs.readFileSync(dir + "/result.json")).results;
  const m = (n) => steps.find((s) => s.step.name === n).result;
  const cpu = (r) => r.mainThreadPercent.toFixed(2) + " % of the page\x27s thread, " +
                     r.browserPercent.toFixed(2) + " % of one core for all of Chromium";
  console.log("page: intro on the screen " + intro("first").toFixed(0) + " ms after opening, " +
              intro("again").toFixed(0) + " ms on a second visit (the kept files); idle main " +
              "screen: " + cpu(m("idle")) + "; a pattern playing: " + cpu(m("pattern")) + "; " +
              m("pattern").lateChunks + " late chunks, " + said.audio.gaps + " audio gaps " +
              "counted since the first sound");
' "$out" "$hash"
