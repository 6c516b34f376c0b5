#!/usr/bin/env bash
# Benchmarks faxdbd against pgbench on this machine, loopback only, a few seconds per figure:
#   1. member lookup round trip through faxdbd on SQLite     vs pgbench -S -M prepared -c 1  (target <= 1.0x)
#   2. the same through faxdbd on PostgreSQL                 vs the same pgbench             (target <= 1.5x)
#   3. throughput with 64 connections, faxdbd on SQLite and on PostgreSQL
#                                                            vs pgbench -S -M prepared -c 64 (target >= 0.5x)
#   4. a 100,000-row open of the send history: time to the last decoded row, client peak memory
#      against the raw bytes of the rows                                                     (target <= 3x)
# Usage: bench/server/run.sh [BUILD_DIR] [SECONDS]   (default: build, 5). Needs a built tree (faxdbd,
# faxdb, faxdbd_load) and PostgreSQL 15; as root the cluster runs as the postgres system user.
set -euo pipefail

build=$(realpath "${1:-build}")
seconds=${2:-5}
bin=$build/bin
pgbin=/usr/lib/postgresql/15/bin
rows=100000
cores=$(nproc)
for program in faxdbd faxdb faxdbd_load; do
    [ -x "$bin/$program" ] || { echo "run.sh: $bin/$program is missing; build the project first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/faxdbd-bench-XXXXXX)
pids=()
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$work"
    as_pg=(runuser -u postgres --)
fi
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
value() { sed -n "s/^$1=//p" "$2"; }
ratio() { python3 -c "print(f'{$1/$2:.2f}x')"; }

echo "== PostgreSQL cluster"
pgport=$(free_port)
"${as_pg[@]}" "$pgbin/initdb" -D "$work/pg" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
    -o "-p $pgport -k $work -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" start >/dev/null
pgurl=postgresql://postgres@127.0.0.1:$pgport
psql -q -h 127.0.0.1 -p "$pgport" -U postgres -c "create database bench" -c "create database fax" >/dev/null
pgbench -q -i -s 1 -h 127.0.0.1 -p "$pgport" -U postgres bench >/dev/null 2>&1

echo "== databases with the demo data and $rows send rows"
"$bin/faxdb" init --database "sqlite:$work/fax.sqlite3" --demo >/dev/null
"$bin/faxdb" init --database "$pgurl/fax" --demo >/dev/null
sqlite3 "$work/fax.sqlite3" "
    with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
    insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
    select 'member01', 'FAX', date('now', '-' || (i % 3000) || ' days'), time(i % 86400, 'unixepoch'), 'FAX',
           '02-123-4567', '/home/demo/fax/견적서_' || i || '.jpg', '전송', 0, 100, 1 from n;"
psql -q -h 127.0.0.1 -p "$pgport" -U postgres fax -c "
    insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
    select 'member01', 'FAX', current_date - (i % 3000), time '00:00' + make_interval(secs => i % 86400), 'FAX',
           '02-123-4567', '/home/demo/fax/견적서_' || i || '.jpg', '전송', 0, 100, 1 from generate_series(1, $rows) i;
    analyze;" >/dev/null

start_faxdbd() { # name database -> sets port_<name>
    local name=$1 database=$2
    "$bin/faxdbd" --listen 127.0.0.1:0 --database "$database" >"$work/$name.out" 2>"$work/$name.log" &
    pids+=($!)
    for _ in $(seq 200); do
        if grep -q '^faxdbd listening on ' "$work/$name.out"; then
            printf -v "port_$name" '%s' "$(sed -n 's/^faxdbd listening on .*:\([0-9]*\)$/\1/p' "$work/$name.out")"
            return
        fi
        sleep 0.05
    done
    echo "run.sh: faxdbd ($name) did not start:" >&2; cat "$work/$name.log" >&2; exit 1
}
start_faxdbd sqlite "sqlite:$work/fax.sqlite3"
start_faxdbd pg "$pgurl/fax"

pgbench_run() { # clients threads -> latency ms, tps
    pgbench -n -S -M prepared -c "$1" -j "$2" -T "$seconds" -h 127.0.0.1 -p "$pgport" -U postgres bench 2>/dev/null \
        >"$work/pgbench.out"
    echo "$(sed -n 's/^latency average = \([0-9.]*\) ms$/\1/p' "$work/pgbench.out") $(sed -n 's/^tps = \([0-9.]*\) .*/\1/p' "$work/pgbench.out")"
}
load() { # mode port [args] -> output file
    local out=$work/load-$1-$2.out
    "$bin/faxdbd_load" "$1" --port "$2" --seconds "$seconds" "${@:3}" >"$out"
    echo "$out"
}

echo "== round trip, 1 connection ($seconds s each)"
read -r pg1_ms pg1_tps < <(pgbench_run 1 1)
pg1_us=$(python3 -c "print($pg1_ms * 1000)")
sq=$(load latency "$port_sqlite")
pq=$(load latency "$port_pg")
echo "== throughput, 64 connections"
read -r _ pg64_tps < <(pgbench_run 64 "$cores")
sq64=$(load throughput "$port_sqlite" --connections 64)
pq64=$(load throughput "$port_pg" --connections 64)
echo "== $rows-row open of the send history"
sqo=$(load open "$port_sqlite")
pqo=$(load open "$port_pg")

echo
printf '%-58s %14s %14s %10s %8s\n' "figure" "faxdbd" "pgbench" "ratio" "target"
printf '%-58s %11s us %11s us %10s %8s\n' "1 member lookup, mean round trip, faxdbd on SQLite" \
    "$(value latency_us_mean "$sq")" "$pg1_us" "$(ratio "$(value latency_us_mean "$sq")" "$pg1_us")" "<= 1.0x"
printf '%-58s %11s us %11s us %10s %8s\n' "2 member lookup, mean round trip, faxdbd on PostgreSQL" \
    "$(value latency_us_mean "$pq")" "$pg1_us" "$(ratio "$(value latency_us_mean "$pq")" "$pg1_us")" "<= 1.5x"
printf '%-58s %12s/s %12.0f/s %10s %8s\n' "3 throughput, 64 connections, faxdbd on SQLite" \
    "$(value requests_per_s "$sq64")" "$pg64_tps" "$(ratio "$(value requests_per_s "$sq64")" "$pg64_tps")" ">= 0.5x"
printf '%-58s %12s/s %12.0f/s %10s %8s\n' "3 throughput, 64 connections, faxdbd on PostgreSQL" \
    "$(value requests_per_s "$pq64")" "$pg64_tps" "$(ratio "$(value requests_per_s "$pq64")" "$pg64_tps")" ">= 0.5x"
for backend in SQLite PostgreSQL; do
    f=$sqo; [ "$backend" = PostgreSQL ] && f=$pqo
    printf '%-58s %12s s\n' "4 open of $(value rows "$f") rows ($backend), time to last decoded row" \
        "$(value seconds_to_last_row "$f")"
    printf '%-58s %12s B %14s %10s %8s\n' "4   client peak memory growth vs raw bytes of the rows" \
        "$(value peak_growth_bytes "$f")" "$(value raw_bytes "$f") B" \
        "$(ratio "$(value peak_growth_bytes "$f")" "$(value raw_bytes "$f")")" "<= 3x"
done
echo
echo "pgbench -S -M prepared: -c 1: $pg1_tps tps; -c 64 -j $cores: $pg64_tps tps (TCP loopback, scale 1)"
echo "p50/p99 round trip: SQLite $(value latency_us_p50 "$sq")/$(value latency_us_p99 "$sq") us," \
    "PostgreSQL $(value latency_us_p50 "$pq")/$(value latency_us_p99 "$pq") us"
