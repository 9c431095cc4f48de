#!/bin/sh
# grvtool from the shell: built-in program files, info, render, and failures with a status.
set -u
G="$1"
BLOCK="$2"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T"
fail() { echo "FAIL: $*"; exit 1; }

"$G" --help >/dev/null || fail "--help"
"$G" builtin default d.grv || fail "builtin default"
[ "$(wc -c < d.grv)" -eq 6722 ] || fail "d.grv is $(wc -c < d.grv) bytes, not 6722"
"$G" builtin intro i.grv && [ "$(wc -c < i.grv)" -eq 6026 ] || fail "intro size"
"$G" builtin bye b.grv && [ "$(wc -c < b.grv)" -eq 3008 ] || fail "bye size"
named=$("$G" info d.grv | awk '/^ *[0-9]+  / && $1 != 0' | wc -l)
[ "$named" -eq 39 ] || fail "info lists $named patterns, not 39"
"$G" info d.grv | grep -q "^ *4  Rock 1 *4 *12$" || fail "Rock 1 line"
"$G" info i.grv | grep -q "^song lines: 15$" || fail "intro song lines"

"$G" render builtin:default r.wav --pattern 4 | grep -q "16 slices\|24000 frames" || fail "render frames"
[ "$(wc -c < r.wav)" -eq 24044 ] || fail "r.wav is $(wc -c < r.wav) bytes"
"$G" render i.grv s.wav --stereo | grep -q "360000 frames, stereo" || fail "intro stereo render"

"$G" render d.grv x.wav 2>err.txt && fail "an empty song rendered"
grep -q "the song is empty" err.txt || fail "empty song message"
head -c 500 /dev/urandom > junk.grv
"$G" info junk.grv 2>err.txt && fail "garbage loaded"
grep -q "not a drum file" err.txt || fail "garbage message"
"$G" render d.grv x.wav --pattern 40 2>/dev/null && fail "pattern 40"
"$G" nonsense 2>/dev/null; [ $? -eq 2 ] || fail "unknown command status"
"$G" kit kit >kit.txt || fail "kit"
[ "$(wc -l < kit.txt)" -eq 17 ] && [ -f kit/46.wav ] || fail "kit files"
[ "$(wc -c < kit/46.wav)" -eq $((44 + 1860)) ] || fail "46.wav size"
# The first instrument's samples as the block stores them: behind the marker, the three programs'
# records, its own record header, its name "HiHat-O" and the VOC header and block header.
at=$((9 + 4 + 6026 + 4 + 6722 + 4 + 3008 + 4 + 8 + 32))
dd if="$BLOCK" of=stored.raw bs=1 skip=$at count=1860 2>/dev/null
tail -c 1860 kit/46.wav > played.raw
cmp -s stored.raw played.raw || fail "46.wav is not the stored recording"
echo "grvtool: all checks passed"
