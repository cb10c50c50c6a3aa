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
exec dbus-run-session -- sh -c '
  printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  TESSARY_TEST_SECRET_SERVICE=1 exec "$@"' sh "$test_binary" "$@"
