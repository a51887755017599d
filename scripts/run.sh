#!/usr/bin/env bash
# Installs what is needed, builds the host and the bundle (build/bundle/),
# and runs it: in a window where a display exists, headless otherwise.
#
#   scripts/run.sh                          window, or 120 headless frames
#   scripts/run.sh --headless --frames 300 --screenshot-every 60 --data-dir out
#   scripts/run.sh --config dragdrop        the drag-and-drop build
#
# Options go to the host (build/src/host/qzhost --help lists them), but for
# --config NAME, which picks the product: "multiplication" (the default,
# build/bundle) or "dragdrop" (build/bundle-dragdrop). QZ_JOBS caps the
# build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

bundle=build/bundle
args=()
content=()
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then
    content=("$@")
    break
  elif [ "$1" = --config ]; then
    case "${2:-}" in
      multiplication) bundle=build/bundle ;;
      dragdrop) bundle=build/bundle-dragdrop ;;
      *) echo "run: --config takes multiplication or dragdrop" >&2; exit 2 ;;
    esac
    shift 2
  else
    args+=("$1")
    shift
  fi
done

scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -UQZ_SUBSYSTEMS -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "${QZ_JOBS:-$(nproc)}" --target qzhost qz_bundle

if [ ${#args[@]} -eq 0 ] && [ ${#content[@]} -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; 120 headless frames, the last one in build/run/screenshots"
  args=(--headless --frames 120 --screenshot-at 120 --data-dir build/run)
fi
exec build/src/host/qzhost "${args[@]}" "$bundle" "${content[@]}"
