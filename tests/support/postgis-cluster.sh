#!/usr/bin/env bash
# A throwaway PostgreSQL cluster with PostGIS for the tests that restore
# exported scripts and the tests that import from a database. Every account
# is trusted except "tessary_reader", which must give its password over TCP.
#   postgis-cluster.sh start <dir>  initdb in <dir>/data, trust authentication,
#                                   listening on 127.0.0.1 at a free port and on
#                                   a socket in <dir>; the port goes to <dir>/port
#   postgis-cluster.sh stop <dir>   stops the cluster and removes <dir>
# Run as root, the server runs as the user postgres, which then owns <dir>.
# Any failure exits non-zero with the server log, so the tests that need the
# cluster fail instead of being skipped.
set -euo pipefail

action="${1:-}"
dir="${2:-}"
if [[ -z "$action" || -z "$dir" ]]; then
  echo "usage: $0 start|stop <dir>" >&2
  exit 2
fi

bindir="$(pg_config --bindir 2>/dev/null || true)"
if [[ ! -x "$bindir/initdb" ]]; then
  bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
fi
if [[ ! -x "$bindir/initdb" || ! -x "$bindir/pg_ctl" ]]; then
  echo "postgis-cluster: initdb/pg_ctl not found; install the packages of tools/packages/export.txt" >&2
  exit 1
fi

as_server() {
  if [[ "$(id -u)" -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

case "$action" in
start)
  if [[ -e "$dir/data/postmaster.pid" ]]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  [[ "$(id -u)" -eq 0 ]] && chown postgres: "$dir"
  as_server "$bindir/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  # The role "tessary_reader" logs in over TCP with its password only (the
  # first matching line wins), so the import tests meet a real password check.
  as_server sed -i '1i host all tessary_reader 127.0.0.1/32 scram-sha-256' "$dir/data/pg_hba.conf"
  # Another process may take the chosen port before the server binds it.
  for attempt in 1 2 3 4 5; do
    port="$(free_port)"
    if as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" >/dev/null; then
      echo "$port" >"$dir/port"
      psql -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -qAt \
        -c "SELECT default_version FROM pg_available_extensions WHERE name = 'postgis'" | grep -q . \
        || { echo "postgis-cluster: the PostGIS extension is not installed" >&2; exit 1; }
      echo "postgis-cluster: running on port $port, socket in $dir"
      exit 0
    fi
  done
  cat "$dir/server.log" >&2
  exit 1
  ;;
stop)
  if [[ -e "$dir/data/postmaster.pid" ]]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop <dir>" >&2
  exit 2
  ;;
esac
