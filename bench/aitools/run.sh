#!/usr/bin/env bash
# Prints the assistant tool figures: definitions and action catalogue, query
# tools (p95), the attribute query tool against the direct query, the
# asynchronous query of 171,072 source-backed points (704 scaled copies of the
# Natural Earth cities), a card for 100,000 cell updates, and a confirmed call
# against the direct command.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../common/inputs.sh"
built_bench bench_aitools
require_inputs "$cities"
points="$inputs/cities704.shp"
copies "$cities" naturalearth_cities 704 "$points"
cache="$(mktemp -d)"
trap 'rm -rf "$cache"' EXIT
"$bench" "$points" "$cache"
