#!/bin/sh
# Runs the key store test inside a private session bus on which a Secret
# Service owns its name but never answers, in a temporary home.
set -eu
silent_service="$1"
test_binary="$2"
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/run" "$scratch/data" "$scratch/config"
chmod 700 "$scratch/run"
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
# The service's log: "ready", then one line for every call it dropped.
export SILENT_SERVICE="$silent_service" READY="$scratch/ready" TESSARY_TEST_SILENT_SERVICE_LOG="$scratch/ready"
dbus-run-session -- sh -c '
  "$SILENT_SERVICE" >"$READY" &
  service=$!
  # Wait until the silent service owns the Secret Service name on the bus.
  for i in $(seq 100); do
    grep -q ready "$READY" && break
    sleep 0.1
  done
  status=0
  TESSARY_TEST_SECRET_SERVICE=silent "$@" || status=$?
  kill "$service"
  exit $status' sh "$test_binary" "$@"
