#!/bin/sh
# Runs the key store test as a fresh account meets the Secret Service: a
# private session bus (its own dbus-daemon) on which gnome-keyring is started
# on demand, in an empty temporary home, so no keyring exists yet and storing
# into the default one raises the keyring's "choose a password" prompt. Run
# under an X server (xvfb-run), where the prompter shows its window and waits.
set -eu
test_binary="$1"
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/run" "$scratch/data" "$scratch/config" "$scratch/cache"
chmod 700 "$scratch/run"
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run" \
    XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
TESSARY_TEST_SECRET_SERVICE=prompt exec dbus-run-session -- "$test_binary" "$@"
