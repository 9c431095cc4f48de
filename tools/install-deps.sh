#!/bin/sh
# Installs the Debian packages the build and the tests need, only those missing.
# Usage: tools/install-deps.sh [run|deb|web|test]
set -eu
need="g++ cmake make ninja-build pkg-config libsdl2-dev libsdl2-gfx-dev libpng-dev libsoxr-dev libsndfile1-dev libjack-jackd2-dev"
# The web page: Emscripten, the acorn its JavaScript optimiser needs, Node for its tools.
# dpkg-dev: apt-get source unpacks the sources of the page's sound libraries with dpkg-source.
web="cmake make ninja-build libsdl2-gfx-dev emscripten node-acorn nodejs dpkg-dev"
case "${1:-run}" in
  web) need="$web" ;;
  test) need="$need libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-apps clang-format clang-tidy fluidsynth fluid-soundfont-gm sox jackd2 $web chromium" ;;
esac
# make deb and its test: CPack finds the package's dependencies with dpkg-shlibdeps and file.
case "${1:-run}" in deb|test) need="$need dpkg-dev file" ;; esac
# The tests of the manual pages, the menu entry and the AppStream metadata.
if [ "${1:-run}" = test ]; then
  need="$need man-db groff-base desktop-file-utils appstream"
  need="$need clang libclang-rt-dev"
  # The package's test runs lintian over it.
  need="$need lintian"
fi
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

# The page's sound libraries (libsoxr, libsndfile) are built from Debian's own source packages,
# fetched and checked by apt-get source: a deb-src entry of their own, for each archive and
# suite apt already takes its packages from (sources.list or debian.sources).
SRC_LIST=/etc/apt/sources.list.d/grovik-deb-src.sources
deb_src_entries() {
  if [ -f /etc/apt/sources.list ]; then
    # One-line form: deb [options] URI SUITE COMPONENT...; signed-by kept, other options not.
    awk '$1 == "deb" {
      i = 2; signed = ""
      if ($i ~ /^\[/) {
        while (1) {
          o = $i; gsub(/[][]/, "", o)
          if (o ~ /^signed-by=/) { signed = substr(o, 11) }
          if ($i ~ /\]$/) break
          i++
        }
        i++
      }
      comps = ""
      for (j = i + 2; j <= NF && $j !~ /^#/; j++) comps = comps " " $j
      print "Types: deb-src"; print "URIs: " $i; print "Suites: " $(i + 1)
      print "Components:" comps
      if (signed != "") print "Signed-By: " signed
      print ""
    }' /etc/apt/sources.list
  fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # deb822: each enabled stanza whose types hold deb, as deb-src.
    awk 'function flush() {
        if (isdeb && enabled) {
          print "Types: deb-src"; print "URIs: " uris; print "Suites: " suites
          print "Components: " comps
          if (signed != "") print "Signed-By: " signed
          print ""
        }
        isdeb = 0; enabled = 1; uris = suites = comps = signed = ""
      }
      BEGIN { enabled = 1 }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      # A field that goes on over lines (a key given in place): kept whole.
      /^[ \t]/ { if (key == "signed-by:") signed = signed "\n" $0; next }
      {
        key = tolower($1); v = $0; sub(/^[^:]*:[ \t]*/, "", v)
        if (key == "types:") {
          n = split(v, t, /[ \t]+/)
          for (k = 1; k <= n; k++) if (t[k] == "deb") isdeb = 1
        }
        else if (key == "uris:") uris = v
        else if (key == "suites:") suites = v
        else if (key == "components:") comps = v
        else if (key == "signed-by:") signed = v
        else if (key == "enabled:") enabled = (tolower(v) != "no")
      }
      END { flush() }' /etc/apt/sources.list.d/debian.sources
  fi
}
if [ "${1:-run}" = web ]; then
  entries="$(deb_src_entries)"
  if [ -z "$entries" ]; then
    echo "install-deps: apt takes no packages from a Debian archive here (sources.list," >&2
    echo "debian.sources): the page's sound libraries have no source to come from" >&2
    exit 1
  fi
  want="$(printf '%s\n' \
    "# make web: the page's libsoxr and libsndfile, from Debian's source packages" "$entries")"
  have="$(cat "$SRC_LIST" 2>/dev/null || true)"
  if [ "$want" != "$have" ] || ! apt-cache showsrc libsoxr 2>/dev/null | grep -q '^Package:'; then
    if [ -n "$sudo" ] && ! command -v sudo >/dev/null 2>&1; then
      echo "install-deps: make web needs $SRC_LIST (Debian's sources of the" >&2
      echo "page's libsoxr and libsndfile); there is no sudo here: as root, run" >&2
      echo "  tools/install-deps.sh web" >&2
      exit 1
    fi
    echo "Adding $SRC_LIST: the Debian source packages of the page's sound libraries"
    printf '%s\n' "$want" | $sudo tee "$SRC_LIST" >/dev/null
    $sudo apt-get update -qq
  fi
fi

missing=""
for p in $need; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
# Not root and no sudo (a fresh Debian): the line for root to run, and stop.
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "install-deps: these Debian packages are missing:$missing" >&2
  echo "install-deps: there is no sudo here; as root, run:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
echo "Installing:$missing"
$sudo apt-get update -qq
# jackd2 asks whether to allow real-time scheduling: no, without asking (its tests run without).
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
