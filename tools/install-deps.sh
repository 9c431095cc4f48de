#!/bin/sh
# Installs the Debian packages the build and the tests need, only those missing.
# Usage: tools/install-deps.sh [run|deb|web|test]
set -eu
need="g++ cmake make ninja-build pkg-config libsdl2-dev libsdl2-gfx-dev libpng-dev libsoxr-dev libsndfile1-dev libjack-jackd2-dev"
# The web page: Emscripten, the acorn its JavaScript optimiser needs, Node for its tools.
web="cmake make ninja-build libsdl2-gfx-dev emscripten node-acorn nodejs"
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
