#!/bin/sh
# Runs the key store test inside a private session bus with its own
# gnome-keyring, unlocked with a throwaway password, in a temporary home.
set -eu
test_binary="$1"
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/run" "$scratch/data" "$scratch/config"
chmod 700 "$scratch/run"
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config"
dbus-run-session -- sh -c '
  printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  # Wait until the keyring owns the Secret Service name on the bus.
  for i in $(seq 50); do
    dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  TESSARY_TEST_SECRET_SERVICE=1 exec "$@"' sh "$test_binary" "$@"
