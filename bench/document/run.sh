#!/usr/bin/env bash
# Prints the document benchmarks' figures: query and search medians, memory
# per feature; selection, rename and undo medians and the memory of the undo
# history; selection delete and undo at 20,000 and 50,000 features, repeated
# findNode and groups reads; the attribute query's page, unique-value and
# budget figures. All run even when one misses its target.
set -uo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
status=0
"$build/bench/bin/bench_document" || status=1
"$build/bench/bin/bench_history" || status=1
"$build/bench/bin/bench_bulkedits" || status=1
"$build/bench/bin/bench_attributequery" || status=1
exit $status
