#!/bin/sh
# Builds the probe with the symbol trace compiled in (outside the project's
# CMake build: the trace must not reach the library). The codec files come
# from the last commit, except the macroblock code files, taken as they are
# in the working tree (and those JXR_WORKING_FILES names). Needs the memory
# library of a build directory without sanitizers: build.sh <build dir> [output].
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build directory}
out=${2:-/tmp/jxrprobe}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
(cd "$root" && git archive HEAD src/image/jpegxr src/memory) | tar -x -C "$tree"
for f in JxrMacroblock.h JxrMacroblock.cpp JxrMacroblockCodes.cpp JxrMacroblockWriter.h JxrMacroblockWriter.cpp ${JXR_WORKING_FILES:-}; do
  cp "$root/src/image/jpegxr/$f" "$tree/src/image/jpegxr/$f"
done
g++ -std=c++20 -O1 -g -DQZ_JXR_TRACE -I"$tree/src" -I"$root/tools/jxr" "$root/tools/jxr/probe.cpp" \
  "$tree"/src/image/jpegxr/*.cpp "$build/src/memory/libqz_memory.a" -o "$out"
