#!/usr/bin/env bash
# Prints the map canvas frame times while panning a 1920 x 1080 view at zoom
# 12 over tiles from a local WMTS server: the GUI-thread preparation of each
# pan step and the scene-graph update of each frame (median, 95th percentile).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TESSARY_BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}" \
    "$build/bench/bin/bench_canvas" "$@"
