#!/bin/sh
# Installs the Debian packages the build and the tests need, only those missing.
# Usage: tools/install-deps.sh [run|test]
set -eu
need="g++ cmake make ninja-build pkg-config libsdl2-dev libsdl2-gfx-dev libpng-dev"
if [ "${1:-run}" = test ]; then
  need="$need libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-apps"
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
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
