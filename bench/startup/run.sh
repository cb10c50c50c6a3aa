#!/usr/bin/env bash
# Launch to first frame of the program beside a bare Qt Quick window of the
# same size, each started as a process on a fresh Xvfb screen, median of seven
# starts (target: at most 1.5 times the bare window).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_startup
program="$(dirname "$bench")/../../bin/Tessary"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" "$program" "${1:-7}"
