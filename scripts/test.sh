#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite there (the fuzz targets' replays included), then
# builds the whole tree optimised and runs the whole suite there, each test
# program once with its tests in a shuffled order, then the subsystems that
# hold script values once more under a collecting hunt.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

# Includes only look down (src/vm/README.md); checked in a second, before
# anything is built.
python3 scripts/check_includes.py --self-test
python3 scripts/check_includes.py
# No two files define a type of the same qualified name (the one-definition
# rule across test programs, their fixtures and the runtime).
python3 scripts/check_type_names.py --self-test
python3 scripts/check_type_names.py

# A build folder configured with another compiler is made anew: CMake would
# otherwise drop its whole cache and configure again without some of the
# options below (the optimised phase then found no tests to run).
for pair in "build-asan clang++" "build-opt g++"; do
  dir=${pair% *} cxx=${pair#* }
  if [ -f "$dir/CMakeCache.txt" ] && [ "$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")" != "$cxx" ]; then
    rm -rf "$dir"
  fi
done

# Compiler cache keyed on paths relative to the checkout, so a fresh clone
# in another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# Every subsystem, its tests, the fuzz targets and the benchmarks (compiled,
# not run) are built once, unoptimised and instrumented: the sanitizers see
# every test, and the unoptimised compile is the cheapest. Each fuzz target is
# a test there that replays its seeds and regression inputs and a fixed number
# of inputs mutated from them (fuzz/README.md); hunts use a libFuzzer build.
# Line tables only: full debug information costs a third of the build.
# Compiled with clang, whose unoptimised, instrumented compile takes about half
# of gcc's time; the optimised phase below and the application's build use gcc,
# so both compilers see the tree.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON -UQZ_SUBSYSTEMS \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
  -DQZ_BUILD_BENCH=ON -DQZ_TEST_WHOLE_PROGRAMS=ON >/dev/null
cmake --build build-asan -j "$jobs"

# The whole tree again, optimised as the application ships (gcc, which the
# application's build uses too), every subsystem, benchmarks off: the
# optimiser keeps values in registers and reuses stack slots, which changes
# what the collector's conservative stack scan sees, so a script value that
# only memory the collector does not see holds dies here where the
# unoptimised build kept it by chance.
# The programs link the runtime as one shared library, as in the sanitizer
# build: a hundred static programs of 60 MB each filled a CI machine's disk.
# No semantic interposition, so the library's code is inlined and kept in
# registers as the application's static build does. The tests' own code is
# compiled at -Og (tests/CMakeLists.txt), which still keeps values in
# registers and shares stack slots but leaves out -O1's costlier passes (the
# test files compile in a quarter less time than at -O1): the runtime, the
# application and compiled ActionScript keep -O2.
opt_flags="-O2 -g1 -DNDEBUG -fno-semantic-interposition"
cmake -S . -B build-opt -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -UQZ_SUBSYSTEMS -DQZ_BUILD_BENCH=OFF \
  -DQZ_TEST_WHOLE_PROGRAMS=ON -DQZ_SHARED_RUNTIME=ON -DQZ_TEST_OPTIMIZE=-Og \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt_flags" >/dev/null

# The optimised build compiles at the lowest priority while the sanitizer
# suite runs, in the time its tests leave the cores idle (waiting on peers,
# servers, timers and child processes: a sixth of a network and media run on
# two cores), and at full speed once the suite is done. Its output goes to
# build-opt/build.log, shown when it ends. Ninja itself, so that a failed
# suite's exit ends its compiles.
nice -n 19 ninja -C build-opt -j "$jobs" >build-opt/build.log 2>&1 &
opt_build=$!
trap 'kill "$opt_build" 2>/dev/null || true' EXIT
ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error --timeout 600
opt_status=0
wait "$opt_build" || opt_status=$?
trap - EXIT
cat build-opt/build.log
if [ "$opt_status" != 0 ]; then
  echo "the optimised build failed (build-opt/build.log)" >&2
  exit "$opt_status"
fi

# The whole suite optimised: every test program once, its tests in a shuffled
# order, all its files' tests in one process, so no test may depend on what ran
# before it either. The seed is printed; QZ_SHUFFLE_SEED=S runs the same
# orders again. The few entries that set an environment of their own run
# through ctest after.
seed=${QZ_SHUFFLE_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
echo "shuffled runs: seed $seed (QZ_SHUFFLE_SEED=$seed replays them)"
shuffle_logs=build-opt/shuffle-logs
rm -rf "$shuffle_logs" && mkdir -p "$shuffle_logs"
# One line per program: its working folder, a tab, its path; the entries with
# an environment of their own in another file. The programs whose tests cost
# most (tests/test_costs.txt) come first: one started last would hold the end
# of the phase on one core.
ctest --test-dir build-opt --show-only=json-v1 | python3 -c '
import json, sys
programs, costs, own_env = {}, {}, []
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if "ENVIRONMENT" in props: own_env.append(t["name"])
    elif cmd:
        programs.setdefault(cmd[0], props.get("WORKING_DIRECTORY", "."))
        costs[cmd[0]] = costs.get(cmd[0], 0) + float(props.get("COST", 0))
for program in sorted(programs, key=lambda p: (-costs[p], p)): print(programs[program] + "\t" + program)
open(sys.argv[1], "w").write("".join(n + "\n" for n in own_env))
' "$shuffle_logs/own-env.txt" >"$shuffle_logs/programs.txt"
shuffle_one() {
  local wd=${1%%$'\t'*} program=${1#*$'\t'}
  local log
  log="$shuffle_logs/$(basename "$program").log"
  if (cd "$wd" && timeout 900 "$program" --gtest_shuffle --gtest_random_seed="$seed") >"$log" 2>&1; then
    return 0
  fi
  { echo "shuffled run failed: (cd $wd && $program --gtest_shuffle --gtest_random_seed=$seed)"
    grep -E ': Failure$|^\[  FAILED  \] .* \([0-9]+ ms\)$' "$log" | head -20
    tail -n 5 "$log"; } >&2
  return 1
}
export seed shuffle_logs
export -f shuffle_one
# shellcheck disable=SC2016
tr '\n' '\0' <"$shuffle_logs/programs.txt" | xargs -0 -P "$jobs" -I{} bash -c 'shuffle_one "$1"' _ {}
if [ -s "$shuffle_logs/own-env.txt" ]; then
  ctest --test-dir build-opt -j "$jobs" --output-on-failure --no-tests=error --timeout 300 \
    -R "^($(paste -sd'|' "$shuffle_logs/own-env.txt"))\$"
fi

# The subsystems whose tests hold script values from C++ once more on the
# optimised build, every collector the tests make collecting in full each
# time its allocations took 8 KB (tests/README.md, the hunt modes): a value
# held where the collector cannot see it is freed within a few hundred
# allocations and the next use fails, every run, instead of once in thirty
# under load. Every 4 KB would take twice the time; at every allocation the
# pass would not end in CI's time. Tests labelled unscripted make no
# collector (the peer-to-peer library's own) and are left out. The
# renderers' and the 3D device's tests draw scenes of collected display
# nodes and hold buffers script made (about 25 s more on six jobs). The
# collector's own tests that set its phases by hand turn the stepping off for
# their collector; the rest take the hunt (about 10 s on six jobs).
QZ_GC_STEPPING=collect:8192 ctest --test-dir build-opt -j "$jobs" --output-on-failure --no-tests=error --timeout 900 \
  -L '^(memory|vm|player|display|text|render|gpu3d|app|net|storage|diagnostics)$' -LE '^unscripted$'
