#!/usr/bin/env bash
# Usage: /work/wt/vm-layout-apply.sh FILE...   (run from your worktree root)
# Rewrites #include lines, header="..." marks and CMake paths of the given files
# from the old VM layout to the new one (/work/wt/vm-layout-map.txt). Idempotent.
exec python3 /work/wt/vm-layout-apply.py "$@"
