#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo: a local data server (faxdbd) on a fresh
# SQLite database with demo data, and the fax client against it with the stand-in gateway's
# local outbox. Stops the data server when the client ends (or on Ctrl+C).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

bin="$build/bin"
demo=${DEMO_DIR:-$build/demo}
mkdir -p "$demo"
rm -f "$demo"/faxdb.sqlite3*
"$bin/faxdb" init --database "sqlite:$demo/faxdb.sqlite3" --demo

port=${FAXDBD_PORT:-3351}
"$bin/faxdbd" --listen "127.0.0.1:$port" --database "sqlite:$demo/faxdb.sqlite3" >"$demo/faxdbd.out" 2>"$demo/faxdbd.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    grep -q 'listening on' "$demo/faxdbd.out" 2>/dev/null && break
    sleep 0.1
done
echo "faxdbd: $(cat "$demo/faxdbd.out") (database $demo/faxdb.sqlite3, log $demo/faxdbd.log)"
echo "Demo login: member ID member01, password pass01. Try: $bin/faxdb --server 127.0.0.1:$port sql 'Select * From SYSDB'"

if [ -x "$bin/faxclient" ]; then
    if [ "$port" != 3351 ]; then
        echo "Note: faxclient looks for its data server on port 3351 unless $bin/faxclient.ini says" \
            "otherwise ([DataServer] Port=$port; see docs/client-settings.md)."
    fi
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display found: starting the client under Xvfb (set DISPLAY to use your desktop)."
        xvfb-run -a "$bin/faxclient" "$@"
    else
        "$bin/faxclient" "$@"
    fi
else
    echo "Data server running; press Ctrl+C to stop."
    wait "$server"
fi
