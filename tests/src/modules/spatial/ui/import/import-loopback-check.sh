#!/bin/sh
# Stops the loopback server of import-fixtures.sh and fails when anything
# reached it during the run.
run=$1
kill "$(cat "$run/loopback.pid")" 2>/dev/null
if [ -s "$run/loopback.log" ]; then
    echo "requests reached the loopback server:"
    cat "$run/loopback.log"
    exit 1
fi
echo "no request reached the loopback server"
