#!/usr/bin/env bash
# Throughput of the service on the replicated cluster (three database hosts under Patroni,
# synchronous replication) with 1, 2 and 4 faxdbd behind HAProxy, against 1 faxdbd on one
# PostgreSQL, the sides interleaved within each round; the hosts are network namespaces as in
# tests/cluster, running the files of packaging/cluster.
#
# What makes the sides comparable:
# - The same data for every run. Each load member is seeded with 20 sends of the last month (as
#   bench/server does); before every run, on the side about to be measured, the send rows the
#   earlier runs added are deleted, the balances and the counter put back, the tables vacuumed and
#   a checkpoint taken. Within a run the history still grows with the side's own charges (about
#   rate / 6 / CLIENTS rows per member and second); the script prints how many rows a member had
#   at the end of each run.
# - The same cores for the same role (taskset, inherited by every process of a host), chosen so
#   that the database's CPU is not the limit. With 15 cores: the database side 0-5 (the three cluster hosts share them: primary,
#   standbys, etcd and Patroni; the lone PostgreSQL has them alone), one core per faxdbd host
#   (6, 7, 8, 9; the single side's faxdbd runs on app1's core 6), the balancer 10-11, the load
#   12-14. Each faxdbd runs one event loop per core of its host (--threads), as on a machine of
#   that size.
# - The CPU each host spent, from /proc, over the middle half of each run's measured window, is
#   printed per run beside what its cores were busy in all (other programs of the machine may
#   take them too); a faxdbd at 100 % of its core is the limit, the database side below its
#   600 % is not. So are faxdbd's connections on the side's primary by what they wait for
#   (pg_stat_activity, every 0.5 s): a pool all busy waiting for the standby or for a locked
#   row is the limit too.
#
# The load: faxdbd_mixed, closed loop, CLIENTS members' clients (default 1000, so that a member's
# history grows slowly within a run) x POOL connections (5), SECONDS (10) per run, ROUNDS (3)
# rounds. A client takes its connections in turn for the six requests of a round; with a pool of
# 5 every connection carries every kind over the rounds, so the balancer's even share of
# connections is an even share of the work (with 2, every client's first connection carried all
# its large opens to one faxdbd and its second all its lookups and changes to another). A round is
# a member's work: settings read, member lookup, history open, charge and send row; the counter
# read and increment, which the client makes only for a new member's registration, come every
# COUNTER_EVERY-th round (default 0: never). Every round's increment of the one counter row waits
# for the one before it, on the cluster for the standby's acknowledgement too (15-17 ms at p50
# with one faxdbd): with COUNTER_EVERY=1 that row, not faxdbd, is the limit.
#
# Usage (as root): bench/cluster/run.sh [BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail

[ "$(id -u)" -eq 0 ] || { echo "run.sh: needs root (network namespaces)" >&2; exit 1; }
[ "$(nproc)" -ge 15 ] || { echo "run.sh: needs 15 cores for its core plan" >&2; exit 1; }
bin=$(realpath "${1:-build}/bin")
seconds=${2:-10}
rounds=${3:-3}
clients=${CLIENTS:-1000}
pool=${POOL:-5}
counter_every=${COUNTER_EVERY:-0}
src=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d /tmp/cluster-bench-XXXXXX)
chmod 0755 "$work"
source "$src/tests/cluster/cluster_lib.sh"
trap 'cluster_cleanup; rm -rf "$work"' EXIT

cores_db1=0-5 cores_db2=0-5 cores_db3=0-5 cores_single=0-5
cores_app1=6 cores_app2=7 cores_app3=8 cores_app4=9 cores_lb=10-11 cores_client=12-14
# Every faxdbd, on both sides: one event loop per core of its host; and the large opens' share
# (half of max-db-connections) open to one client address, since every connection comes from one
# address here (the balancer's, or the load host's on the single side).
faxdbd_flags=(--threads 1 --max-large-opens-per-address 16)

echo "== hosts, the cluster, and one PostgreSQL alone"
cluster_network db1 db2 db3 single app1 app2 app3 app4 lb client
for host in db1 db2 db3; do start_database_host "$host"; done
install -d -o postgres -g postgres -m 0700 "$work/single" "$work/single/run"
echo "$superuser_password" >"$work/single.pw"
chown postgres "$work/single.pw"
on single setpriv --reuid=postgres --regid=postgres --init-groups "$pgbin/initdb" -D "$work/single/data" -U postgres \
    --pwfile="$work/single.pw" -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
echo "host all all $subnet.0/24 scram-sha-256" >>"$work/single/data/pg_hba.conf"
start single.postgres single as postgres "$pgbin/postgres" -D "$work/single/data" -c listen_addresses="$(address_of single)" \
    -c unix_socket_directories="$work/single/run" -c max_connections=300
wait_until 90 healthy || { echo "run.sh: the cluster did not come up" >&2; exit 1; }
wait_until 30 sql_on single postgres "select 1" >/dev/null
create_fax_database "$(primary)" "$clients"
create_fax_database single "$clients"

# The history every run starts from: 20 sends per load member over the last month. The rows up to
# the highest send number then are kept; every run's own are taken out before the next.
seed_history() { # host (a side's primary)
    sql_on "$1" fax "
        insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
        select G_ID, 'FAX', current_date - i, time '10:00', 'FAX', '02-123-4567', '/home/fax/견적서.jpg', '전송', 0, 100, G_COUNT
        from GOGAEK, generate_series(1, 20) i where G_ID like 'load%';
        analyze;" >/dev/null
    sql_on "$1" fax "select max(SF_COUNT) from SF_DB"
}
seeded_cluster=$(seed_history "$(primary)")
seeded_single=$(seed_history single)
side_primary() { # cluster|single -> the host that takes that side's writes
    if [ "$1" = cluster ]; then primary; else echo single; fi
}
reset_side() { # cluster|single
    local host seeded=seeded_$1
    host=$(side_primary "$1")
    sql_on "$host" fax "
        delete from SF_DB where SF_COUNT > ${!seeded};
        update GOGAEK set G_PAY = 1000000000 where G_ID like 'load%';
        update MAXTABLEDB set MAX_COUNT = 1 where TABLE_NAME = 'GOGAEK';" >/dev/null
    sql_on "$host" fax "vacuum analyze SF_DB, GOGAEK, MAXTABLEDB" >/dev/null
    sql_on "$host" fax "checkpoint" >/dev/null
}
history_rows() { # cluster|single -> the send rows of the busiest load member
    sql_on "$(side_primary "$1")" fax "select max(n) from (select count(*) n from SF_DB where G_ID like 'load%' group by G_ID) c"
}

for host in app1 app2 app3 app4; do start_faxdbd "$host" "${faxdbd_flags[@]}"; done
# The single side: the same faxdbd settings on app1's core, its database the lone PostgreSQL.
PGPASSFILE=$work/pgpass start solo.faxdbd app1 "$bin/faxdbd" --config "$work/app1.faxdbd.conf" --listen 0.0.0.0:3352 \
    --database "postgresql://faxdb@$(address_of single):5432/fax" "${faxdbd_flags[@]}"
wait_until 30 faxdbd_answers app1 3352 || { echo "run.sh: the single side's faxdbd did not answer" >&2; exit 1; }

# What faxdbd's connections on a host's PostgreSQL are doing, every 0.5 s until ended: a line
# "MS STATE=COUNT ..." (bench/cluster/pool_states.py reads them).
pool_sampler() { # host
    while :; do
        echo "$(ms_now) $(sql_on "$1" postgres "select replace(state || coalesce(':' || wait_event, ''), ' ', '_') || '=' || n
            from (select state, wait_event, count(*) n from pg_stat_activity where usename = 'faxdb'
                  group by state, wait_event) s" | paste -sd' ')"
        sleep 0.5
    done
}
figure() { sed -n "s/^$1=//p" "$work/run.out"; } # name: one of faxdbd_mixed's figures of the last run
measure() { # side cluster|single host port faxdbd-names...
    local side=$1 kind=$2 host=$3 port=$4
    shift 4
    reset_side "$kind"
    local database=() name faxdbd=()
    if [ "$kind" = cluster ]; then database=(db1 db2 db3); else database=(single); fi
    for name in "$@"; do
        local cores=cores_${name%.faxdbd}
        [ "$name" = solo.faxdbd ] && cores=cores_app1
        faxdbd+=("$name=$(pid_of "$name")@${!cores}")
    done
    local cores=cores_${database[0]}
    python3 "$src/bench/cluster/host_cpu.py" sample "${faxdbd[@]}" \
        "database=$(printf "/run/netns/$prefix%s\n" "${database[@]}" | paste -sd,)@${!cores}" \
        "balancer=/run/netns/${prefix}lb@$cores_lb" "load=/run/netns/${prefix}client@$cores_client" >"$work/cpu.samples" &
    local sampler=$!
    pool_sampler "$(side_primary "$kind")" >"$work/pool.samples" 2>/dev/null &
    local states_sampler=$!
    local failed=0
    on client "$bin/faxdbd_mixed" --host "$(address_of "$host")" --port "$port" --clients "$clients" --pool "$pool" \
        --seconds "$seconds" --counter-every "$counter_every" --any-address >"$work/run.out" 2>"$work/run.err" || failed=1
    # The measured window is the run's last SECONDS (the clients' last answers aside); the CPU is
    # taken over its middle half.
    local ended
    ended=$(ms_now)
    kill "$sampler" "$states_sampler"
    wait "$sampler" "$states_sampler" 2>/dev/null || true
    [ "$failed" -eq 0 ] || { echo "run.sh: the load failed on $side:" >&2; cat "$work/run.err" >&2; exit 1; }
    local cpu states
    cpu=$(python3 "$src/bench/cluster/host_cpu.py" window "$work/cpu.samples" \
        "$((ended - seconds * 750))" "$((ended - seconds * 250))")
    states=$(python3 "$src/bench/cluster/pool_states.py" "$work/pool.samples" \
        "$((ended - seconds * 750))" "$((ended - seconds * 250))")
    local kinds="" k
    for k in settings lookup history charge counter_read counter_update; do kinds+=" $k $(figure "${k}_p50_us")"; done
    echo "$side $(figure requests_per_s) $(figure errors) $cpu" >>"$work/results"
    echo "  $side: $(figure requests_per_s) requests/s, $(figure errors) errors, first lookups $(figure first_lookups_s) s;" \
        "busiest member's history at the end $(history_rows "$kind") rows; p50 us:$kinds; CPU % of a core (spent/its cores busy in all): $cpu;" \
        "faxdbd's database connections, mean count: $states"
}
for round in $(seq "$rounds"); do
    echo "== round $round of $rounds ($(date -u '+%Y-%m-%d %H:%M:%S UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg))"
    measure single_1 single app1 3352 solo.faxdbd
    for n in 1 2 4; do
        [ -e "$work/lb.haproxy.pid" ] && { stop_hard lb.haproxy; sleep 0.5; }
        servers=(app1 app2 app3 app4)
        start_balancer "${servers[@]:0:$n}"
        wait_until 30 faxdbd_answers lb
        sleep 2 # every server's first check passed
        names=()
        for server in "${servers[@]:0:$n}"; do names+=("$server.faxdbd"); done
        measure "cluster_$n" cluster lb 3351 "${names[@]}"
    done
done

python3 - "$work/results" "$rounds" "$seconds" "$clients" "$pool" <<'PY'
import collections, statistics, sys
values = collections.defaultdict(list)
for line in open(sys.argv[1]):
    side, rate = line.split()[:2]
    values[side].append(float(rate))
print(f"\nmedians [ranges] of requests/s over {sys.argv[2]} interleaved rounds of {sys.argv[3]} s, "
      f"{sys.argv[4]} clients x {sys.argv[5]}")
def row(side, base):
    v = values[side]
    ratios = [x / y for x, y in zip(v, values[base])]
    return (f"{statistics.median(ratios):.2f} [{min(ratios):.2f}-{max(ratios):.2f}] "
            f"({' '.join(f'{r:.2f}' for r in ratios)})")
for side in ["single_1", "cluster_1", "cluster_2", "cluster_4"]:
    v = values[side]
    print(f"{side:<10} {statistics.median(v):>8.0f} [{min(v):.0f}-{max(v):.0f}]   x single_1: {row(side, 'single_1')}"
          f"   x cluster_1: {row(side, 'cluster_1')}")
PY
