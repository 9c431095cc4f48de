#!/bin/sh
# Fetches and unpacks a Debian source package for the page's build, with apt-get source (which
# checks each file against the archive's signed index; the deb-src entry is install-deps.sh
# web's), and says where it came from: the package, its version and the mirror.
# Usage: tools/web/debian-source.sh PACKAGE WORKDIR SOURCEDIR
set -eu
pkg="$1"
work="$2"
src="$3"
mkdir -p "$work"
cd "$work"
rm -rf unpacked
mkdir unpacked
cd unpacked
uris="$(apt-get source --print-uris "$pkg" 2>/dev/null | grep "^'" || true)"
# 'URI' FILE SIZE HASH: the URI escapes what a URI must, the file is named as it is.
dsc="$(printf '%s\n' "$uris" | awk '$2 ~ /\.dsc$/ { gsub(/'"'"'/, "", $1); print $1; exit }')"
dsc_file="$(printf '%s\n' "$uris" | awk '$2 ~ /\.dsc$/ { print $2; exit }')"
if [ -z "$dsc" ]; then
  echo "$pkg: apt knows no Debian source package of that name; tools/install-deps.sh web" >&2
  echo "adds the deb-src entry it comes from" >&2
  exit 1
fi
version="$(basename "$dsc_file" .dsc | sed "s/^${pkg}_//")"
mirror="${dsc%%/pool/*}"
apt-get source "$pkg" >../apt-get-source.log 2>&1 || {
  cat ../apt-get-source.log >&2
  exit 1
}
tree="$(find . -mindepth 1 -maxdepth 1 -type d | head -n 1)"
[ -n "$tree" ] && [ -f "$tree/debian/changelog" ] || {
  echo "$pkg: apt-get source unpacked no source tree" >&2
  exit 1
}
rm -rf "$src"
mkdir -p "$(dirname "$src")"
mv "$tree" "$src"
line="$pkg $version: the Debian source package from $mirror ($dsc_file, checked by apt-get source)"
printf '%s\n' "$line" >"$work/where-from.txt"
echo "-- $line"
