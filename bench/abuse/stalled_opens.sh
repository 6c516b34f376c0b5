#!/usr/bin/env bash
# Stalled opens: a member writes ROWS send rows of 4 KB for itself, opens its history on 16
# connections and reads none of it, while 8 other clients (each from a loopback address of its
# own) make lookups one after another for SECONDS; each lookup waits at most 5 s, as long as the
# attack would have to last to look like an outage. Prints, per backend and per faxdbd, the
# lookups answered, their p50 and p99 (medians over ROUNDS rounds) and the time-outs (all rounds).
#
# BASELINE=OTHER/bin/faxdbd runs that faxdbd too, on the same databases, the two taking turns at
# going first in each round.
#
# Usage: bench/abuse/stalled_opens.sh [BUILD_DIR] [ROUNDS] [SECONDS] [ROWS]   (default: build 3 10 2000)
# Needs a built tree (faxdbd, faxdb, stalled_opens) and PostgreSQL 15; as root the cluster runs as
# the postgres system user. faxdbd runs with its defaults.
set -euo pipefail

build=$(realpath "${1:-build}")
rounds=${2:-3}
seconds=${3:-10}
rows=${4:-2000}
bin=$build/bin
pgbin=/usr/lib/postgresql/15/bin
baseline=${BASELINE:-}
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "stalled_opens.sh: BASELINE $baseline is no program" >&2; exit 1; }
for program in faxdbd faxdb stalled_opens; do
    [ -x "$bin/$program" ] || { echo "stalled_opens.sh: $bin/$program is missing; build the project first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/faxdbd-abuse-XXXXXX)
chmod 755 "$work"
server_pid=
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$work"
    as_pg=(runuser -u postgres --)
fi
cleanup() {
    if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

echo "== PostgreSQL cluster, and both databases with the demo data and $rows send rows of 4 KB"
pgport=$(free_port)
"${as_pg[@]}" "$pgbin/initdb" -D "$work/pg" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
    -o "-p $pgport -k $work -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" start >/dev/null
pgurl=postgresql://postgres@127.0.0.1:$pgport
psql -q -h 127.0.0.1 -p "$pgport" -U postgres -c "create database fax" >/dev/null
"$bin/faxdb" init --database "sqlite:$work/fax.sqlite3" --demo >/dev/null
"$bin/faxdb" init --database "$pgurl/fax" --demo >/dev/null
sqlite3 "$work/fax.sqlite3" "
    with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
    insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
    select 'member01', 'FAX', date('now'), '12:00:00', 'FAX', '02-123-4567', printf('%.4000c', 'x'), '전송', 0, 100, 1
    from n;"
psql -q -h 127.0.0.1 -p "$pgport" -U postgres fax -c "
    insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
    select 'member01', 'FAX', current_date, '12:00:00', 'FAX', '02-123-4567', repeat('x', 4000), '전송', 0, 100, 1
    from generate_series(1, $rows);
    analyze;" >/dev/null

servers=("$bin/faxdbd")
[ -z "$baseline" ] || servers+=("$baseline")
: >"$work/results"

# One attack on one faxdbd: started on the database, attacked, stopped.
attack() { # label faxdbd database-url
    : >"$work/out"
    "$2" --listen 127.0.0.1:0 --database "$3" >"$work/out" 2>"$work/log" &
    server_pid=$!
    local port=
    for _ in $(seq 200); do
        port=$(sed -n 's/^faxdbd listening on .*:\([0-9]*\)$/\1/p' "$work/out")
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || { echo "stalled_opens.sh: $2 did not start:" >&2; cat "$work/log" >&2; exit 1; }
    "$bin/stalled_opens" --port "$port" --stalled 16 --lookups 8 --seconds "$seconds" --timeout-ms 5000 >"$work/figures"
    kill -TERM "$server_pid"
    wait "$server_pid" || true
    server_pid=
    for name in lookups p50_ms p99_ms timeouts errors; do
        echo "$1 $name $(sed -n "s/^$name=//p" "$work/figures")" >>"$work/results"
    done
}

for round in $(seq "$rounds"); do
    order=("${servers[@]}")
    if [ $((round % 2)) -eq 0 ] && [ ${#servers[@]} -eq 2 ]; then order=("${servers[1]}" "${servers[0]}"); fi
    for backend in SQLite PostgreSQL; do
        url="sqlite:$work/fax.sqlite3"
        [ "$backend" = SQLite ] || url="$pgurl/fax"
        for server in "${order[@]}"; do
            label="$backend:this"
            [ "$server" = "$bin/faxdbd" ] || label="$backend:baseline"
            echo "== round $round, $backend, $server"
            attack "$label" "$server" "$url"
        done
    done
done

echo
echo "== 16 stalled history opens of $rows rows of 4 KB; 8 clients' lookups, ${seconds} s per round, $rounds rounds"
printf '%-22s %10s %10s %10s %10s %8s\n' faxdbd lookups p50_ms p99_ms timeouts errors
python3 - "$work/results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    label, name, value = line.split()
    rows.setdefault(label, {}).setdefault(name, []).append(float(value))
for label, f in rows.items():
    print(f"{label:<22} {statistics.median(f['lookups']):>10.0f} {statistics.median(f['p50_ms']):>10.2f} "
          f"{statistics.median(f['p99_ms']):>10.2f} {sum(f['timeouts']):>10.0f} {sum(f['errors']):>8.0f}")
PY
