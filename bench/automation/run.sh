#!/usr/bin/env bash
# The UI automation on the real page with 1,000 layers, under Xvfb: find
# (target p95 under 2 ms) and inspect (under 0.5 ms), a tick of the intent
# player (under 4 ms), the longest stall while a rename plays (under 16 ms,
# the command aside), and a 4,096-point line drawn with animation off (plan
# under 50 ms, each step under 4 ms); then a 16 ms timer while the place
# search waits on a held reply of the map service's stand-in (late by at
# most 16 ms, p99). No outside tool does the same.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_automation
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$bench"
built_bench bench_placesearch
QT_QPA_PLATFORM=offscreen "$bench"
