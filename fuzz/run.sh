#!/usr/bin/env bash
# Runs the fuzz targets of a -DQZ_FUZZ=ON build: each over its seeds (made
# from the tests' fixtures) and its regression inputs, then for a while on
# new inputs. Any crash, sanitizer report, leak or timeout fails the run and
# leaves the input that caused it in <build dir>/fuzz-findings/<target>/.
#
#   fuzz/run.sh <build dir> [seconds per target] [workers] [target...]
#
# With QZ_FUZZ_RUNS=N each target makes at most N new inputs from a fixed
# random seed, so a run that passes once passes again: the test command uses
# this, since a flaky finding would fail unrelated work.
#
# The test command runs every target for a few seconds; a longer hunt is the
# same command with more time, e.g. 10 minutes on 2 cores for the AMF target:
#   fuzz/run.sh build-fuzz 600 2 Amf
# New inputs worth keeping gather in <build dir>/fuzz-corpus/<target>/.
set -euo pipefail
build=${1:?build dir}
seconds=${2:-5}
workers=${3:-1}
shift $(( $# < 3 ? $# : 3 ))
here="$(cd "$(dirname "$0")" && pwd)"
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

seeds="$build/fuzz-seeds"
"$python" "$here/make_seeds.py" "$build" "$seeds" 2>"$build/fuzz-seeds.log" || {
  cat "$build/fuzz-seeds.log"
  exit 1
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do targets+=("${exe##*/fuzz_}"); done
fi

failed=()
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  corpus="$build/fuzz-corpus/$t"
  findings="$build/fuzz-findings/$t"
  mkdir -p "$corpus" "$findings" "$seeds/$t"
  inputs=("$corpus" "$seeds/$t")
  [ -d "$here/regressions/$t" ] && inputs+=("$here/regressions/$t")
  log="$build/fuzz-$t.log"
  # Leaks are checked; the collector's pages are roots the checker reads.
  args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -malloc_limit_mb=2048
        -print_final_stats=1 -artifact_prefix="$findings/")
  if [ -n "${QZ_FUZZ_RUNS:-}" ]; then args+=(-seed=1 -runs="$QZ_FUZZ_RUNS"); fi
  if [ "$workers" -gt 1 ]; then args+=(-jobs="$workers" -workers="$workers"); fi
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$exe" "${args[@]}" "${inputs[@]}" >"$log" 2>&1; then
    echo "fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs," \
         "$(grep -o 'cov: [0-9]*' "$log" | tail -1)"
  else
    echo "fuzz $t: FAILED (log $log)"
    grep -m1 -A25 "ERROR\|==ERROR\|runtime error\|deadly signal\|timeout" "$log" || tail -30 "$log"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failing targets: ${failed[*]}"
  exit 1
fi
