#!/usr/bin/env bash
# Runs every benchmark program of a build folder (bench_* beside the program) and prints their
# figures. Needs the test servers (make bench starts them). Usage: scripts/bench.sh <builddir>
set -euo pipefail
build=${1:-build}
[ -d "$build" ] || { echo "bench: no build folder $build" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
found=0
for program in "$build"/bench_*; do
    [ -x "$program" ] && [ -f "$program" ] || continue
    found=1
    "$program"
done
[ "$found" = 1 ] || echo "bench: no bench_* programs in $build"
