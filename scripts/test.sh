#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then the lower layers again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
# Compiler cache keyed on paths relative to the checkout, so a fresh clone
# in another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# Line tables only: full debug information costs a third of the build.
# The VM's tests run in the sanitizer build only: compiling them twice
# would cost more than a third of the whole run. The collector's tests
# run in both, since optimisation changes what its stack scan sees.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_SKIP_TESTS=vm \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
  -DQZ_SUBSYSTEMS="memory;vm" -DQZ_BUILD_BENCH=OFF -DQZ_TEST_WHOLE_PROGRAMS=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600
