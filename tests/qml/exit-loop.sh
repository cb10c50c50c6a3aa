#!/usr/bin/env bash
# Runs the map canvas QML tests in the QML test runner again and again with a
# map key set, so that every run shows a map with tile requests on the wire
# to the real map hosts (lookups that may never answer here) and ends the way
# the runner ends: no event loop of its own, the application object deleted
# with the tests done. Counts the runs that abort (a signal, "pure virtual
# method called", "QMutex: destroying locked mutex") or hang (60 s), and fails
# unless there are none.
#
#   tests/qml/exit-loop.sh [runs]        (100 by default)
#
# Each exit may wait some seconds for host lookups Qt cannot cancel, so this
# runs with the benchmarks (bench/exits), not in CI; tst_mapcanvasexit checks
# a single exit of the same kind against a local server.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TESSARY_BUILD_DIR:-$root/build}"
runner="$build/tests/bin/tessary-qmltest"
runs="${1:-100}"
[ -x "$runner" ] || { echo "no $runner: build the target tessary-qmltest" >&2; exit 2; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
aborts=0
hangs=0
failures=0
start=$(date +%s)
for ((i = 1; i <= runs; i++)); do
  TESSARY_TDT_KEY=0123456789abcdef0123456789abcdef QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    LC_ALL=C.UTF-8 timeout -k 5 60 "$runner" -input "$root/tests/src/maps/tst_mapcanvas.qml" >"$log" 2>&1
  rc=$?
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    hangs=$((hangs + 1))
    echo "run $i hung"
  elif [ $rc -gt 128 ] || grep -q "pure virtual method called\|QMutex: destroying locked mutex" "$log"; then
    aborts=$((aborts + 1))
    echo "run $i aborted ($rc):"
    grep -v '^PASS' "$log" | tail -5
  elif [ $rc -ne 0 ]; then
    failures=$((failures + 1))
    echo "run $i failed its tests ($rc)"
  fi
done
echo "$runs exits in $(($(date +%s) - start)) s: $aborts aborted, $hangs hung, $failures failed"
[ $aborts -eq 0 ] && [ $hangs -eq 0 ] && [ $failures -eq 0 ]
