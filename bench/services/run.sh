#!/usr/bin/env bash
# Prints the map-service web API figures: timer lateness during a 16 MiB
# reply, the abort of an endless reply and its memory, outline parsing against
# OGR's WKT import, route reading, a 100-region batch and cancellation.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TESSARY_BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/bin/bench_services" "$@"
