#!/bin/sh
# Builds the two reference-library helpers (refenc, decmp) against the
# codec files of the working tree: build-ref.sh <build dir> <output dir>.
# Only the helpers see the library's include folder: its headers shadow
# standard ones.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build directory}
out=${2:?output directory}
objs=$(mktemp -d)
trap 'rm -rf "$objs"' EXIT
for f in "$root"/src/image/jpegxr/*.cpp; do
  g++ -std=c++20 -O1 -g -I"$root/src" -c "$f" -o "$objs/$(basename "$f" .cpp).o"
done
flags="-std=c++20 -O1 -g -D__ANSI__ -DDISABLE_PERF_MEASUREMENT -isystem /usr/include/jxrlib -I$root/src"
g++ $flags "$root/tools/jxr/refenc.cpp" "$objs/JxrPixelFormats.o" -ljxrglue -ljpegxr -o "$out/refenc"
g++ $flags "$root/tools/jxr/decmp.cpp" "$objs"/*.o "$build/src/memory/libqz_memory.a" -ljxrglue -ljpegxr -o "$out/decmp"
