#!/usr/bin/env bash
# Throughput of the service on the replicated cluster (three database hosts under Patroni,
# synchronous replication) with 1, 2 and 4 faxdbd behind HAProxy, against 1 faxdbd on one
# PostgreSQL, the sides interleaved within each round; the hosts are network namespaces as in
# tests/cluster, running the files of packaging/cluster.
#
# Cores (taskset, inherited by every process of a host): the database side gets the same cores
# on both sides (the three cluster hosts share them, the single PostgreSQL has them alone), every
# faxdbd host has cores of its own and the same number, and the load generator and the balancer
# have theirs. With 15 cores: database 0-3, faxdbd 4-5, 6-7, 8-9, 10-11, balancer 12, load
# 13-14. The load: faxdbd_mixed, closed loop, CLIENTS members' clients (default 200) x 2
# connections, SECONDS (10) per run, ROUNDS (3) rounds.
#
# Usage (as root): bench/cluster/run.sh [BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail

[ "$(id -u)" -eq 0 ] || { echo "run.sh: needs root (network namespaces)" >&2; exit 1; }
[ "$(nproc)" -ge 15 ] || { echo "run.sh: needs 15 cores for its core plan" >&2; exit 1; }
bin=$(realpath "${1:-build}/bin")
seconds=${2:-10}
rounds=${3:-3}
clients=${CLIENTS:-200}
src=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d /tmp/cluster-bench-XXXXXX)
chmod 0755 "$work"
source "$src/tests/cluster/cluster_lib.sh"
trap 'cluster_cleanup; rm -rf "$work"' EXIT

cores_db1=0-3 cores_db2=0-3 cores_db3=0-3 cores_single=0-3
cores_app1=4-5 cores_app2=6-7 cores_app3=8-9 cores_app4=10-11 cores_lb=12 cores_client=13-14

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
for host in app1 app2 app3 app4; do start_faxdbd "$host"; done
# The single side: the same faxdbd settings on app1's cores, its database the lone PostgreSQL.
PGPASSFILE=$work/pgpass start solo.faxdbd app1 "$bin/faxdbd" --config "$work/app1.faxdbd.conf" --listen 0.0.0.0:3352 \
    --database "postgresql://faxdb@$(address_of single):5432/fax"
wait_until 30 faxdbd_answers app1 3352 || { echo "run.sh: the single side's faxdbd did not answer" >&2; exit 1; }

measure() { # side host port
    on client "$bin/faxdbd_mixed" --host "$(address_of "$2")" --port "$3" --clients "$clients" --pool 2 \
        --seconds "$seconds" --any-address >"$work/run.out" 2>"$work/run.err" ||
        { echo "run.sh: the load failed on $1:" >&2; cat "$work/run.err" >&2; exit 1; }
    local rate errors
    rate=$(sed -n 's/^requests_per_s=//p' "$work/run.out")
    errors=$(sed -n 's/^errors=//p' "$work/run.out")
    echo "$1 $rate $errors" >>"$work/results"
    echo "  $1: $rate requests/s, $errors errors"
}
for round in $(seq "$rounds"); do
    echo "== round $round of $rounds"
    measure single_1 app1 3352
    for n in 1 2 4; do
        [ -e "$work/lb.haproxy.pid" ] && { stop_hard lb.haproxy; sleep 0.5; }
        servers=(app1 app2 app3 app4)
        start_balancer "${servers[@]:0:$n}"
        wait_until 30 faxdbd_answers lb
        sleep 2 # every server's first check passed
        measure "cluster_$n" lb 3351
    done
done

python3 - "$work/results" "$rounds" "$seconds" "$clients" <<'PY'
import collections, statistics, sys
values = collections.defaultdict(list)
for line in open(sys.argv[1]):
    side, rate, errors = line.split()
    values[side].append(float(rate))
print(f"\nmedians [ranges] of requests/s over {sys.argv[2]} interleaved rounds of {sys.argv[3]} s, {sys.argv[4]} clients x 2")
base = values["single_1"]
for side in ["single_1", "cluster_1", "cluster_2", "cluster_4"]:
    v = values[side]
    ratios = [x / y for x, y in zip(v, base)]
    print(f"{side:<10} {statistics.median(v):>8.0f} [{min(v):.0f}-{max(v):.0f}]   x single: "
          f"{statistics.median(ratios):.2f} [{min(ratios):.2f}-{max(ratios):.2f}]")
PY
