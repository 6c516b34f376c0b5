#!/usr/bin/env bash
# How long faxdbd is without service when the primary's host goes silent (cut off by nftables,
# as a power loss or a pulled cable looks to the others) and Patroni promotes a standby, with the
# database URL of packaging/cluster/faxdbd.conf, in two variants:
#   prompt:   the promotion as Patroni makes it (the leader key lapses, 8-13 s after the cut)
#   delayed:  the other hosts' Patroni stopped (SIGSTOP) for DELAY s after the cut, so the
#             promotion comes late and faxdbd's new connections meet a cluster without a primary
# One faxdbd, members' charge loops straight to it (faxdbd_mixed --recover, no balancer); each
# variant cuts the primary of the moment, waits for the service (at most 120 s), heals the host
# and waits for the cluster to be whole again. Prints, per variant, the longest time without an
# acknowledged charge, when the promotion came, the failed requests, and faxdbd's log lines of
# the cut (its SQLSTATEs).
#
# Usage (as root): bench/cluster/failover_wait.sh [BUILD_DIR] [ROUNDS] [DELAY]
set -euo pipefail

[ "$(id -u)" -eq 0 ] || { echo "failover_wait.sh: needs root (network namespaces)" >&2; exit 1; }
bin=$(realpath "${1:-build}/bin")
rounds=${2:-1}
delay=${3:-20}
src=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d /tmp/cluster-failover-XXXXXX)
chmod 0755 "$work"
source "$src/tests/cluster/cluster_lib.sh"
trap 'cluster_cleanup; rm -rf "$work"' EXIT

cluster_network db1 db2 db3 app1 client
for host in db1 db2 db3; do start_database_host "$host"; done
wait_until 90 healthy || { echo "failover_wait.sh: the cluster did not come up" >&2; exit 1; }
create_fax_database "$(primary)" 8
start_faxdbd app1 --listen 0.0.0.0:3399 # fills app1's faxdbd.conf; stopped again at once
wait_until 30 faxdbd_answers app1 3399
stop_hard app1.faxdbd
url=$(sed -n 's/^database = //p' "$work/app1.faxdbd.conf")
# Milliseconds since the epoch of the last promotion in the Patroni logs.
last_promotion() {
    grep -h "promoted self to leader" "$work"/db?.patroni.log | sed 's/,\([0-9]*\) .*/.\1/' | sort | tail -1 |
        xargs -I{} date -d {} +%s%3N
}

acknowledged_after() { awk -v t="$1" '$2 == "charge" && $3 == "ok" && $1 > t { found = 1; exit } END { exit !found }' "$2"; }
for round in $(seq "$rounds"); do
    for variant in prompt delayed; do
        log=$work/app1.$variant.$round
        : >"$log.outcomes"
        PGPASSFILE=$work/pgpass start "app1.$variant.$round.faxdbd" app1 "$bin/faxdbd" \
            --config "$work/app1.faxdbd.conf" --database "$url"
        wait_until 30 faxdbd_answers app1
        start "client.$variant.$round" client "$bin/faxdbd_mixed" --host "$(address_of app1)" --port 3351 --clients 8 \
            --pool 2 --seconds 600 --any-address --recover --request-timeout 60 --outcomes "$log.outcomes"
        wait_until 60 acknowledged_after 0 "$log.outcomes"
        sleep 3
        old=$(primary)
        cut=$(ms_now)
        on "$old" nft -f - <<'NFT'
table inet cut {
    chain in { type filter hook input priority 0; policy drop; iif lo accept; }
    chain out { type filter hook output priority 0; policy drop; oif lo accept; }
}
NFT
        since=$(ms_now)
        if [ "$variant" = delayed ]; then
            others=()
            for host in db1 db2 db3; do [ "$host" = "$old" ] || others+=("$(pid_of "$host.patroni")"); done
            kill -STOP "${others[@]}"
            sleep "$delay"
            kill -CONT "${others[@]}"
        fi
        wait_until 120 acknowledged_after "$since" "$log.outcomes" || echo "  $variant: no charge within 120 s"
        sleep 5
        kill -TERM "$(pid_of "client.$variant.$round")"
        stop_hard "app1.$variant.$round.faxdbd"
        on "$old" nft delete table inet cut
        promoted=$(last_promotion)
        awk -v from="$cut" -v variant="$variant" -v round="$round" -v old="$old" -v promoted="$promoted" '
            $1 >= from && ($3 == "fail" || $3 == "error") { failed++ }
            $1 >= from && $2 == "charge" && $3 == "ok" { if ($1 - (last ? last : from) > gap) gap = $1 - (last ? last : from); last = $1 }
            END { printf "round %s, %s promotion, primary %s cut: promoted after %.1f s, longest without a charge %.1f s, %d requests failed\n",
                         round, variant, old, (promoted - from) / 1000, gap / 1000, failed }' "$log.outcomes"
        echo "  faxdbd's log from the cut on:"
        awk '!/listening/ && shown++ < 8 { print "    " $0 }' "$work/app1.$variant.$round.faxdbd.log"
        wait_until 120 healthy || echo "  the cluster was not whole again within 120 s"
        # A cluster just made whole may still move its leader (a rejoining host): the next cut waits
        # for it to settle.
        sleep 10
    done
done
echo "Patroni's promotions:"
grep -h "promoted self to leader" "$work"/db?.patroni.log | sed 's/^/  /'
