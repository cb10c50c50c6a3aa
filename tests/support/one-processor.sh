#!/bin/sh
# Runs a command on one processor: the first one this process may use, so
# that it works inside a narrower affinity (a pinned CI run) too. Qt then
# counts one ideal thread, and code that takes more threads only where the
# machine has cores to spare runs its one-thread path.
first="$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')"
exec taskset -c "$first" "$@"
