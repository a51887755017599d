#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite there, then runs the collector's tests again in an
# optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

# Includes only look down (src/vm/README.md); checked in a second, before
# anything is built.
python3 scripts/check_includes.py --self-test
python3 scripts/check_includes.py

# Compiler cache keyed on paths relative to the checkout, so a fresh clone
# in another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# Every subsystem, its tests and the benchmarks (compiled, not run) are built
# once, unoptimised and instrumented: the sanitizers see every test, and the
# unoptimised compile is the cheapest. Line tables only: full debug
# information costs a third of the build.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON -UQZ_SUBSYSTEMS \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
  -DQZ_BUILD_BENCH=ON -DQZ_TEST_WHOLE_PROGRAMS=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600

# The fuzz targets (fuzz/README.md), a few seconds each over their seeds and
# regression inputs and a fixed run of new ones, in a clang build of the libraries they need only.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DQZ_FUZZ=ON -DQZ_SUBSYSTEMS="memory;platform;vm;player;render;display;image;text" -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build-fuzz -j "$jobs" --target qz_fuzz
QZ_FUZZ_RUNS=3000 fuzz/run.sh build-fuzz 10 1

# The collector's tests again with optimisation, which changes what its
# conservative stack scan sees.
cmake -S . -B build-opt -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_SUBSYSTEMS=memory -DQZ_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build-opt -j "$jobs"
ctest --test-dir build-opt -j "$jobs" --output-on-failure --timeout 300
