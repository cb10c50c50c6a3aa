#!/usr/bin/env bash
# The panel models at scale: the layer tree rows model over 10,000 layers in
# 100 groups, and the attribute page model paging through the 1,000,188
# cached points (the Natural Earth cities, 4116 scaled copies).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_panelmodels
million_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$bench" tree
QT_QPA_PLATFORM=offscreen "$bench" pages "$points" "$work/cache"
