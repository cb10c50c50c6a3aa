#!/usr/bin/env bash
# The attribute schema editors' speed: smart match on 256 layer fields by
# 256 template fields, a cell keystroke in a 256-field template with the
# dirty read it triggers, the replacement state read after a change, the
# field input plan of 256 fields, and one page of 10,000 templates.
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
bench="$build/bench/bin/bench_schemaeditors"
[ -x "$bench" ] || { echo "missing $bench (build the benchmarks first)" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$bench"
echo "targets: smartMatch 256 x 256 <= 16 ms, keystroke with dirty <= 16 ms, state <= 16 ms,"
echo "         field plan of 256 <= 16 ms, a template page of 10,000 <= 100 ms"
