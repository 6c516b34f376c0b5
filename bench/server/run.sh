#!/usr/bin/env bash
# Benchmarks faxdbd against pgbench on this machine, loopback only, bounded in count and time.
# Every figure is measured ROUNDS times (default 5), the sides interleaved within each round, and
# reported as the median with its range, next to p50/p99 and the CPU each side spent per request:
#   1 client:   pgbench -S -M prepared -c 1 | faxdbd on SQLite | faxdbd on PostgreSQL | TCP echo floor
#   64 clients: pgbench -S -M prepared -c 64 -j CORES | faxdbd on SQLite | faxdbd on PostgreSQL
#   faxdbd's memory for a ROWS-row open of the send history, ten times in a row per backend: first
#   one member login alone (its password check, Argon2id with 32 MiB, runs at a member's first login
#   only), with its peak above the resident size before it and what it leaves resident; then the ten
#   opens (each logging in again, answered from memory), each one's peak above the resident size
#   after that first login, and what the ten leave resident, reported when the step ends. Peaks are
#   VmHWM from /proc/PID/status, reset to the resident size (VmRSS) with "echo 5 >
#   /proc/PID/clear_refs" just before each step.
#   faxdbd's CPU while idle for 10 s
# The lookup is the client's counter read (a single-row Select by key, like pgbench -S). The TCP
# echo floor is a blocking thread-per-connection server answering the lookup's frame sizes.
# CPU comes from /proc: the server's own (faxdbd's, or the echo's), and PostgreSQL's (the
# postmaster with every backend, live or reaped); per request is the CPU spent during the run over
# the requests answered.
#
# Anchors (ANCHORS=0 leaves them out), in the same rounds at 1 and 64 clients: pgbench straight to
# PostgreSQL and through pgbouncer in session mode, one process and eight on one port with
# so_reuseport; each with -S and with faxdbd's own lookup (bench/server/counter_read.sql, -f). Their
# 1-client p50/p99 come from pgbench's per-transaction log, with its mean latency beside (the only
# latency pgbench gets right under load); their server CPU is pgbouncer's, over its processes.
#
# BASELINE=OTHER/bin/faxdbd adds that faxdbd on the same databases: its 1-client and 64-client
# figures are taken in the same rounds (which of the two goes first alternates), and the ratios of
# this build's faxdbd to it are shown.
#
# Optional step, load held (bench/server/load_held.sh): MIXED=1 runs it after the figures above,
# MIXED=only instead of them; about 3 minutes per faxdbd compared (MIXED_SERVERS).
#
# Usage: bench/server/run.sh [BUILD_DIR] [SECONDS] [ROUNDS] [ROWS]   (default: build 3 5 1000000)
# ROWS 0 leaves out the large open (a quicker run for the request figures); OPEN=only runs the large
# open alone (no rounds, no anchors, no idle CPU; SECONDS and ROUNDS are then ignored).
# Needs a built tree (faxdbd, faxdb, faxdbd_load), PostgreSQL 15 and pgbouncer; as root the cluster
# and pgbouncer run as the postgres system user.
set -euo pipefail

build=$(realpath "${1:-build}")
seconds=${2:-3}
rounds=${3:-5}
rows=${4:-1000000}
bin=$build/bin
pgbin=/usr/lib/postgresql/15/bin
cores=$(nproc)
mixed=${MIXED:-}
baseline=${BASELINE:-}
anchors=${ANCHORS:-1}
open_only=${OPEN:-}
if [ "$open_only" = only ]; then
    [ "$rows" -gt 0 ] || { echo "run.sh: OPEN=only needs ROWS above 0" >&2; exit 1; }
    rounds=0
    anchors=0
fi
counter_read=$(realpath "$(dirname "$0")/counter_read.sql")
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "run.sh: BASELINE $baseline is no program" >&2; exit 1; }
tick=$(getconf CLK_TCK)
for program in faxdbd faxdb faxdbd_load; do
    [ -x "$bin/$program" ] || { echo "run.sh: $bin/$program is missing; build the project first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/faxdbd-bench-XXXXXX)
chmod 755 "$work"
pids=()
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$work"
    as_pg=(runuser -u postgres --)
fi
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pidfile in "$work"/*.pid; do # pgbouncer's, when run through runuser
        if [ -s "$pidfile" ]; then kill -TERM "$(cat "$pidfile" 2>/dev/null)" 2>/dev/null || true; fi
    done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
value() { sed -n "s/^$1=//p" "$2"; }
# CPU ticks of one process (its threads, and with "all" its reaped children too).
ticks() { awk -v all="${2:-}" '{ t = $14 + $15; if (all != "") t += $16 + $17; print t }' "/proc/$1/stat"; }
pg_ticks() { # the postmaster with its reaped children, plus every live child
    local master total
    master=$(head -1 "$work/pg/postmaster.pid")
    total=$(ticks "$master" all)
    for child in $(pgrep -P "$master"); do total=$((total + $(ticks "$child" 2>/dev/null || echo 0))); done
    echo "$total"
}
record() { echo "$1 $2" >>"$work/results"; } # name value

echo "== PostgreSQL cluster"
pgport=$(free_port)
# Each pgbouncer keeps its server connections between runs, up to 64 per database and process.
"${as_pg[@]}" "$pgbin/initdb" -D "$work/pg" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
    -o "-p $pgport -k $work -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=$([ "$anchors" = 0 ] && echo 200 || echo 500)" start >/dev/null
pgurl=postgresql://postgres@127.0.0.1:$pgport
psql -q -h 127.0.0.1 -p "$pgport" -U postgres -c "create database bench" -c "create database fax" >/dev/null
pgbench -q -i -s 1 -h 127.0.0.1 -p "$pgport" -U postgres bench >/dev/null 2>&1

start_server() { # name command... -> sets port_<name>, pid_<name>
    local name=$1
    shift
    : >"$work/$name.out" # there before the first look, whenever the child gets to open it
    "$@" >"$work/$name.out" 2>"$work/$name.log" &
    pids+=($!)
    printf -v "pid_$name" '%s' "$!"
    for _ in $(seq 200); do
        local port
        port=$(sed -n 's/^faxdbd listening on .*:\([0-9]*\)$/\1/p; s/^listening \([0-9]*\)$/\1/p' "$work/$name.out")
        if [ -n "$port" ]; then
            printf -v "port_$name" '%s' "$port"
            return
        fi
        sleep 0.05
    done
    echo "run.sh: $name did not start:" >&2; cat "$work/$name.log" >&2; exit 1
}

source "$(dirname "$0")/load_held.sh"
"$bin/faxdb" init --database "sqlite:$work/fax.sqlite3" --demo >/dev/null
"$bin/faxdb" init --database "$pgurl/fax" --demo >/dev/null
if [ "$mixed" = only ]; then
    load_held
    exit 0
fi

echo "== databases with the demo data and $rows send rows"
[ "$rows" -gt 0 ] && sqlite3 "$work/fax.sqlite3" "
    with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
    insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
    select 'member01', 'FAX', date('now', '-' || (i % 3000) || ' days'), time(i % 86400, 'unixepoch'), 'FAX',
           '02-123-4567', '/home/demo/fax/견적서_' || i || '.jpg', '전송', 0, 100, 1 from n;"
[ "$rows" -gt 0 ] && psql -q -h 127.0.0.1 -p "$pgport" -U postgres fax -c "
    insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
    select 'member01', 'FAX', current_date - (i % 3000), time '00:00' + make_interval(secs => i % 86400), 'FAX',
           '02-123-4567', '/home/demo/fax/견적서_' || i || '.jpg', '전송', 0, 100, 1 from generate_series(1, $rows) i;
    analyze;" >/dev/null

# Every load connection comes from loopback: one peer address holds all 64.
start_server sqlite "$bin/faxdbd" --listen 127.0.0.1:0 --database "sqlite:$work/fax.sqlite3" --max-per-address 128
start_server pg "$bin/faxdbd" --listen 127.0.0.1:0 --database "$pgurl/fax" --max-db-connections 64 \
    --max-per-address 128
if [ -n "$baseline" ]; then
    start_server sqlite_old "$baseline" --listen 127.0.0.1:0 --database "sqlite:$work/fax.sqlite3" --max-per-address 128
    start_server pg_old "$baseline" --listen 127.0.0.1:0 --database "$pgurl/fax" --max-db-connections 64 \
        --max-per-address 128
fi
"$bin/faxdbd_load" sizes --port "$port_sqlite" >"$work/sizes"
start_server echo "$bin/faxdbd_load" echo-server --port 0 --request-bytes "$(value request_bytes "$work/sizes")" \
    --answer-bytes "$(value answer_bytes "$work/sizes")"

servers_ticks() { # pids... -> their CPU ticks summed
    local total=0
    for pid in "$@"; do total=$((total + $(ticks "$pid"))); done
    echo "$total"
}
# One measured run: name, then the command. Records requests, p50/p99 (1 client), rate, and the CPU
# per request of the server (faxdbd, the echo or pgbouncer's processes, when pids are given) and
# of PostgreSQL.
measure() { # name "server-pids"-or-none command...
    local name=$1 server=$2
    shift 2
    local s0 p0 out=$work/run.out
    # shellcheck disable=SC2086 # the pids are words
    [ "$server" != none ] && s0=$(servers_ticks $server)
    p0=$(pg_ticks)
    "$@" >"$out"
    local p1 requests
    p1=$(pg_ticks)
    requests=$(value requests "$out")
    record "$name.requests_per_s" "$(python3 -c "print($requests / $seconds)")"
    for field in latency_us_p50 latency_us_p99 latency_us_avg; do
        [ -n "$(value $field "$out")" ] && record "$name.${field#latency_}" "$(value $field "$out")"
    done
    record "$name.pg_cpu_us" "$(python3 -c "print(($p1 - $p0) * 1e6 / $tick / $requests)")"
    if [ "$server" != none ]; then
        # shellcheck disable=SC2086
        record "$name.server_cpu_us" "$(python3 -c "print(($(servers_ticks $server) - $s0) * 1e6 / $tick / $requests)")"
    fi
}
pgbench_run() { # port database clients threads statement-arguments...
    local port=$1 database=$2 clients=$3 threads=$4
    shift 4
    rm -f "$work"/pgblog*
    pgbench -n "$@" -M prepared -c "$clients" -j "$threads" -T "$seconds" -l --log-prefix="$work/pgblog" \
        -h 127.0.0.1 -p "$port" -U postgres "$database" >"$work/pgbench.out" 2>/dev/null
    # Under load pgbench logs many transactions as taking 0 us (its clock is read lazily), so past one
    # client only its mean latency holds.
    cat "$work"/pgblog* | python3 -c "
import re, sys
lat = sorted(int(line.split()[2]) for line in sys.stdin)
print(f'requests={len(lat)}')
print('latency_us_avg=' + str(float(re.search(r'latency average = ([0-9.]+) ms', open('$work/pgbench.out').read())[1]) * 1000))
if $clients == 1:
    print(f'latency_us_p50={lat[len(lat)//2]}\nlatency_us_p99={lat[len(lat)*99//100]}')"
}
load() { "$bin/faxdbd_load" "$@" --seconds "$seconds"; }

# pgbouncer in session mode in front of the cluster, run by the cluster's user from a private ini;
# with so_reuseport several processes share one port and the kernel spreads the connections.
start_bouncer() { # name processes -> sets port_<name>, pids_<name>
    local name=$1 processes=$2 port reuse=0 found=()
    port=$(free_port)
    [ "$processes" -gt 1 ] && reuse=1
    printf '"postgres" ""\n' >"$work/userlist.txt"
    for i in $(seq "$processes"); do
        local base=$work/${name}_$i
        cat >"$base.ini" <<INI
[databases]
bench = host=127.0.0.1 port=$pgport dbname=bench
fax = host=127.0.0.1 port=$pgport dbname=fax
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
so_reuseport = $reuse
auth_type = trust
auth_file = $work/userlist.txt
pool_mode = session
max_client_conn = 128
default_pool_size = 64
logfile = $base.log
pidfile = $base.pid
INI
        [ -z "${as_pg[*]}" ] || chown postgres: "$base.ini" "$work/userlist.txt"
        "${as_pg[@]}" pgbouncer "$base.ini" >/dev/null 2>&1 &
        pids+=($!)
    done
    for i in $(seq "$processes"); do
        local base=$work/${name}_$i
        for _ in $(seq 200); do
            [ -s "$base.pid" ] && grep -q 'process up' "$base.log" 2>/dev/null && break
            sleep 0.05
        done
        [ -s "$base.pid" ] || { echo "run.sh: pgbouncer $name $i did not start:" >&2; cat "$base.log" >&2; exit 1; }
        found+=("$(cat "$base.pid")")
    done
    printf -v "port_$name" '%s' "$port"
    printf -v "pids_$name" '%s' "${found[*]}"
}
# The anchors at one client count: straight and through each pgbouncer, -S and the counter read.
anchor_sides() { # clients threads
    [ "$anchors" = 0 ] && return
    local clients=$1 threads=$2
    measure "pgbench_own_$clients" none pgbench_run "$pgport" fax "$clients" "$threads" -f "$counter_read"
    for bouncer in bouncer bouncer8; do
        local portvar=port_$bouncer pidsvar=pids_$bouncer
        measure "${bouncer}_$clients" "${!pidsvar}" pgbench_run "${!portvar}" bench "$clients" "$threads" -S
        measure "${bouncer}_own_$clients" "${!pidsvar}" pgbench_run "${!portvar}" fax "$clients" "$threads" \
            -f "$counter_read"
    done
}
if [ "$anchors" != 0 ]; then
    start_bouncer bouncer 1
    start_bouncer bouncer8 8
fi
# This build's faxdbd on a backend and, with BASELINE, the other one, in an order that alternates.
faxdbd_pair() { # round backend clients load-arguments...
    local round=$1 backend=$2 clients=$3
    shift 3
    local portvar=port_$backend pidvar=pid_$backend oldport=port_${backend}_old oldpid=pid_${backend}_old
    if [ -n "$baseline" ] && [ $((round % 2)) -eq 0 ]; then
        measure "faxdbd_${backend}_old_$clients" "${!oldpid}" load "$@" --port "${!oldport}"
    fi
    measure "faxdbd_${backend}_$clients" "${!pidvar}" load "$@" --port "${!portvar}"
    if [ -n "$baseline" ] && [ $((round % 2)) -eq 1 ]; then
        measure "faxdbd_${backend}_old_$clients" "${!oldpid}" load "$@" --port "${!oldport}"
    fi
}

for round in $(seq "$rounds"); do
    echo "== round $round of $rounds: 1 client"
    measure pgbench_1 none pgbench_run "$pgport" bench 1 1 -S
    anchor_sides 1 1
    faxdbd_pair "$round" sqlite 1 latency
    faxdbd_pair "$round" pg 1 latency
    measure echo_1 "$pid_echo" load echo --port "$port_echo" --request-bytes "$(value request_bytes "$work/sizes")" \
        --answer-bytes "$(value answer_bytes "$work/sizes")"
    echo "== round $round of $rounds: 64 clients"
    measure pgbench_64 none pgbench_run "$pgport" bench 64 "$cores" -S
    anchor_sides 64 "$cores"
    faxdbd_pair "$round" sqlite 64 throughput --connections 64
    faxdbd_pair "$round" pg 64 throughput --connections 64
done

status_kb() { awk -v field="$2:" '$1 == field {print $2}' "/proc/$1/status"; } # pid field
mib() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }
[ "$rows" -gt 0 ] && echo "== $rows-row open, ten times per backend after a first login: faxdbd's peak memory above its resident size after that login"
for backend in $([ "$rows" -gt 0 ] && echo sqlite pg); do
    pidvar=pid_$backend portvar=port_$backend
    idle=$(status_kb "${!pidvar}" VmRSS)
    echo 5 >"/proc/${!pidvar}/clear_refs"
    "$bin/faxdbd_load" login --port "${!portvar}" >/dev/null
    login_peak=$(status_kb "${!pidvar}" VmHWM)
    after_login=$(status_kb "${!pidvar}" VmRSS)
    record "login_$backend.peak_mib" "$(mib $((login_peak - idle)))"
    record "login_$backend.left_mib" "$(mib $((after_login - idle)))"
    echo "  $backend first login: peak $(mib $((login_peak - idle))) MiB above $(mib "$idle") MiB," \
        "left $(mib $((after_login - idle))) MiB resident"
    for i in $(seq 10); do
        before=$(status_kb "${!pidvar}" VmRSS)
        echo 5 >"/proc/${!pidvar}/clear_refs"
        "$bin/faxdbd_load" open --port "${!portvar}" >"$work/open.out"
        peak=$(status_kb "${!pidvar}" VmHWM)
        record "open_$backend.peak_mib" "$(mib $((peak - after_login)))"
        record "open_$backend.seconds" "$(value seconds_to_last_row "$work/open.out")"
        echo "  $backend open $i: $(value rows "$work/open.out") rows, $(value seconds_to_last_row "$work/open.out") s," \
            "peak $(mib $((peak - after_login))) MiB above $(mib "$after_login") MiB" \
            "(resident before it $(mib $((before - after_login))) MiB above)"
    done
    record "open_$backend.left_mib" "$(mib $(($(status_kb "${!pidvar}" VmRSS) - after_login)))"
done
[ "$rows" -gt 0 ] && python3 - "$work/results" <<'PY'
import collections, statistics, sys
values = collections.defaultdict(list)
for line in open(sys.argv[1]):
    name, value = line.split()
    values[name].append(float(value))
for b in ["sqlite", "pg"]:
    peaks, seconds = values[f"open_{b}.peak_mib"], values[f"open_{b}.seconds"]
    print(f"open ({b}): the first login peaked {values[f'login_{b}.peak_mib'][0]:.1f} MiB above idle and left "
          f"{values[f'login_{b}.left_mib'][0]:.1f} MiB resident; the ten opens' peaks above that, in order: "
          f"{' '.join(f'{p:.1f}' for p in peaks)} MiB (target <= 64, flat: spread {max(peaks) - min(peaks):.1f} MiB); "
          f"left {values[f'open_{b}.left_mib'][0]:.1f} MiB resident; time to last row "
          f"{statistics.median(seconds):.2f} [{min(seconds):.2f}-{max(seconds):.2f}] s")
PY
[ "$open_only" = only ] && exit 0

echo "== idle CPU over 10 s"
for backend in sqlite pg; do
    pidvar=pid_$backend
    t0=$(ticks "${!pidvar}")
    sleep 10
    record "idle_$backend.cpu_percent" "$(python3 -c "print(($(ticks "${!pidvar}") - $t0) * 100 / $tick / 10)")"
done

python3 - "$work/results" "$rounds" "$seconds" "$cores" <<'PY'
import collections, statistics, sys
results, rounds, seconds, cores = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
values = collections.defaultdict(list)
for line in open(results):
    name, value = line.split()
    values[name].append(float(value))
def cell(name, digits=1):
    v = values.get(name)
    if not v:
        return "-"
    return f"{statistics.median(v):.{digits}f} [{min(v):.{digits}f}-{max(v):.{digits}f}]"
def ratio(a, b):
    pairs = [x / y for x, y in zip(values[a], values[b]) if y]
    return f"{statistics.median(pairs):.2f}x [{min(pairs):.2f}-{max(pairs):.2f}]" if pairs else "-"
print(f"\nmedians [ranges] over {rounds} interleaved rounds of {seconds} s; {cores} cores; CPU in us per request")
print(f"{'side':<26} {'requests/s':>22} {'p50 us':>20} {'p99 us':>22} {'mean us':>20} {'server CPU':>18} {'PostgreSQL CPU':>18}")
anchors = ["pgbench_own", "bouncer", "bouncer_own", "bouncer8", "bouncer8_own"]
for side in ["pgbench_1", *[a + "_1" for a in anchors], "faxdbd_sqlite_1", "faxdbd_sqlite_old_1", "faxdbd_pg_1",
             "faxdbd_pg_old_1", "echo_1", "pgbench_64", *[a + "_64" for a in anchors], "faxdbd_sqlite_64",
             "faxdbd_sqlite_old_64", "faxdbd_pg_64", "faxdbd_pg_old_64"]:
    if side + ".requests_per_s" not in values:
        continue
    print(f"{side:<26} {cell(side + '.requests_per_s', 0):>22} {cell(side + '.us_p50'):>20} {cell(side + '.us_p99'):>22} "
          f"{cell(side + '.us_avg'):>20} "
          f"{cell(side + '.server_cpu_us'):>18} {cell(side + '.pg_cpu_us'):>18}")
print("\nratios, per round, median [range]                              target")
print(f"64 clients, faxdbd/PostgreSQL / pgbench throughput    {ratio('faxdbd_pg_64.requests_per_s', 'pgbench_64.requests_per_s'):>20}   >= 0.8x")
print(f"64 clients, faxdbd/SQLite / pgbench throughput        {ratio('faxdbd_sqlite_64.requests_per_s', 'pgbench_64.requests_per_s'):>20}   >= 1.0x")
print(f"1 client, faxdbd/PostgreSQL / pgbench p50 latency     {ratio('faxdbd_pg_1.us_p50', 'pgbench_1.us_p50'):>20}   <= 1.2x")
print(f"1 client, faxdbd/SQLite / TCP echo p50 latency        {ratio('faxdbd_sqlite_1.us_p50', 'echo_1.us_p50'):>20}   <= 1.3x")
print(f"\nfaxdbd CPU per lookup: SQLite 1 client {cell('faxdbd_sqlite_1.server_cpu_us')} us, 64 clients "
      f"{cell('faxdbd_sqlite_64.server_cpu_us')} us (targets <= 25, <= 35); the echo server's per round trip "
      f"{cell('echo_1.server_cpu_us')} us")
if "bouncer_own_1.requests_per_s" in values:
    print("\nfaxdbd/PostgreSQL / pgbouncer on the counter read, per round, median [range]")
    for bouncer, label in [("bouncer_own", "1 pgbouncer"), ("bouncer8_own", "8 pgbouncers")]:
        print(f"{label:<13} 64 clients throughput {ratio('faxdbd_pg_64.requests_per_s', bouncer + '_64.requests_per_s'):>20}   "
              f"1 client p50 {ratio('faxdbd_pg_1.us_p50', bouncer + '_1.us_p50'):>20}")
        print(f"{'':<13} server CPU per lookup, 1 client {ratio('faxdbd_pg_1.server_cpu_us', bouncer + '_1.server_cpu_us'):>20}   "
              f"64 clients {ratio('faxdbd_pg_64.server_cpu_us', bouncer + '_64.server_cpu_us'):>20}")
if "faxdbd_pg_old_1.requests_per_s" in values:
    print("\nthis faxdbd / BASELINE, per round, median [range]")
    for b in ["sqlite", "pg"]:
        print(f"{b:<6} 1 client p50 {ratio(f'faxdbd_{b}_1.us_p50', f'faxdbd_{b}_old_1.us_p50'):>20}   "
              f"64 clients throughput {ratio(f'faxdbd_{b}_64.requests_per_s', f'faxdbd_{b}_old_64.requests_per_s'):>20}")
        print(f"{'':<6} CPU per lookup, 1 client {ratio(f'faxdbd_{b}_1.server_cpu_us', f'faxdbd_{b}_old_1.server_cpu_us'):>20}   "
              f"64 clients {ratio(f'faxdbd_{b}_64.server_cpu_us', f'faxdbd_{b}_old_64.server_cpu_us'):>20}")
print(f"idle CPU over 10 s: SQLite {cell('idle_sqlite.cpu_percent', 2)} %, PostgreSQL {cell('idle_pg.cpu_percent', 2)} % of a core (target < 0.1)")
PY

if [ "$mixed" = 1 ]; then
    load_held
fi
