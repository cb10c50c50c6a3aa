#!/usr/bin/env bash
# Prints the document benchmark's figures: query and search medians, memory
# per feature.
set -euo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
"$build/bench/bin/bench_document"
