#!/usr/bin/env bash
# Prints the assistant tool figures: definitions and action catalogue, query
# tools (p95), the attribute query tool against the direct query, a card for
# 100,000 cell updates, and a confirmed call against the direct command.
set -uo pipefail
build="${TESSARY_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
"$build/bench/bin/bench_aitools"
