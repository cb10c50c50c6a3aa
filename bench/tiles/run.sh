#!/usr/bin/env bash
# Prints the web tile figures: decoding speed, tiles served end to end from a
# local WMTS server, and the memory cache after 5,000 distinct tiles.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TESSARY_BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/bin/bench_tiles" "$@"
