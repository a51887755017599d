#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite there (the fuzz targets' replays included), then
# runs the collector's tests again in an optimised build.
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
ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error --timeout 600

# The collector's tests again with optimisation, which changes what its
# conservative stack scan sees: the memory layer's, and the VM's tests, which
# collect while script values are held only by compiled bodies, natives and
# support routines (the compiled blocks end to end, strings, names, objects,
# tables, the builtin classes, the interpreter and isolates under the greedy
# and the incremental collector). Only those programs are built.
opt_folders="core object containers e2e abc builtins exec interp isolate names text xml"
opt_targets="memory_base_tests memory_gc_tests memory_heap_tests memory_platform_tests"
opt_tests="^memory_"
for f in $opt_folders; do
  opt_targets="$opt_targets vm_${f}_tests"
  for t in tests/vm/$f/*Test.cpp; do opt_tests="$opt_tests|^vm_$(basename "$t" .cpp)\$"; done
done
cmake -S . -B build-opt -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_SUBSYSTEMS="memory;platform;vm" -DQZ_BUILD_BENCH=OFF \
  -DQZ_TEST_WHOLE_PROGRAMS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
# shellcheck disable=SC2086
cmake --build build-opt -j "$jobs" --target $opt_targets
ctest --test-dir build-opt -j "$jobs" --output-on-failure --no-tests=error --timeout 300 -R "$opt_tests"
