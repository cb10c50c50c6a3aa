#!/usr/bin/env bash
# Box selections of about 100,000 out of 1,000,188 cached points (the Natural
# Earth cities of python3-geopandas, 4116 scaled copies, the input of the
# cache benchmark, built once with ogr2ogr into /tmp/tessary-bench-inputs-v3)
# through the document's command road: time to the committed selection and
# the longest stall of the GUI event loop meanwhile.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/inputs.sh"
built_bench bench_region_selection
million_points

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" "$points" "$work/cache"
