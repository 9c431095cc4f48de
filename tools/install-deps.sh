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
fi
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
# jackd2 asks whether to allow real-time scheduling: no, without asking (its tests run without).
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
