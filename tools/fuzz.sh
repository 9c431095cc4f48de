#!/bin/sh
# Runs the fuzz targets of a fuzzing build (make fuzz), each for SECONDS, from its seed corpus
# in tests/fuzz/corpus and the corpus it grew before.
#
#   tools/fuzz.sh BUILD_DIR SECONDS [TARGET...]      every target when none is named
#
# FUZZ_WORK      where grown corpora, findings and logs go (BUILD_DIR/fuzz)
# FUZZ_PARALLEL  targets run at once (1)
# FUZZ_FRESH=1   start from the seeds alone, forgetting what an earlier campaign grew
# FUZZ_FLAGS     more libFuzzer flags, e.g. "-fork=4" for one target on four cores
#
# A finding is kept in WORK/findings/TARGET/ and makes the status 1.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
seconds=$2
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
list="$src/tests/fuzz/targets.txt"
work=${FUZZ_WORK:-$build/fuzz}
parallel=${FUZZ_PARALLEL:-1}
[ $# -gt 0 ] || set -- $(grep -v '^#' "$list" | awk 'NF { print $1 }')

# One campaign; its summary line goes to WORK/logs/TARGET.summary.
campaign() {
  t=$1
  bin="$build/fuzz_$t"
  [ -x "$bin" ] || { echo "$t: no $bin (configure with -DGROVIK_FUZZ=ON)" >&2; return 1; }
  opts=$(awk -v t="$t" '$1 == t { $1 = ""; print }' "$list")
  corpus="$work/corpus/$t"
  findings="$work/findings/$t"
  log="$work/logs/$t.log"
  [ "${FUZZ_FRESH:-0}" = 1 ] && rm -rf "$corpus"
  mkdir -p "$corpus" "$findings" "$work/logs"
  status=0
  # shellcheck disable=SC2086
  "$bin" $opts ${FUZZ_FLAGS:-} -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$src/tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  done_line=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(echo "$done_line" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$done_line" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  units=$(ls "$corpus" | wc -l)
  if [ "$status" -eq 0 ]; then verdict="no finding"; else verdict="FINDING (status $status, see $log)"; fi
  printf '%-10s %12s execs  cov %6s  ft %7s  corpus %6s  %s\n' "$t" "${execs:-?}" "${cov:-?}" \
    "${ft:-?}" "$units" "$verdict" | tee "$work/logs/$t.summary"
  return "$status"
}

failed=0
running=0
for t in "$@"; do
  campaign "$t" &
  running=$((running + 1))
  # In batches of FUZZ_PARALLEL: each batch's campaigns run for the same time anyway.
  if [ "$running" -ge "$parallel" ]; then
    wait || true
    running=0
  fi
done
wait || true
for t in "$@"; do
  grep -q "no finding" "$work/logs/$t.summary" 2>/dev/null || failed=1
done
exit "$failed"
