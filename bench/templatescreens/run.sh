#!/usr/bin/env bash
# The template screens' speed under Xvfb: the attribute template manager
# opened over 10,000 templates, a page turned and a search keystroke, and a
# cell keystroke in a 256-field grid, each until its frame is drawn. The
# manager opens over a page already drawn in the window, as in the program;
# TESSARY_BENCH_COLD_WINDOW=1 opens it in an empty window instead.
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
bench="$build/bench/bin/bench_templatescreens"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1600x1000x24" "$bench"
echo "targets: manager open over 10,000 templates <= 100 ms, a page or a keystroke <= 16 ms,"
echo "         a cell keystroke in 256 fields <= 16 ms (rows in sight only)"
