#!/usr/bin/env bash
# The fax service on replicated PostgreSQL through faults, under members' load: three database
# hosts (etcd, Patroni, PostgreSQL with synchronous replication), two faxdbd behind HAProxy, and a
# client host running members' charge loops through faxdbd_mixed, which records every charge it
# saw acknowledged. Faults, one after another while the load runs: SIGKILL of the primary's
# PostgreSQL, SIGKILL of the primary's Patroni (restarted once another host has taken over), the
# primary host cut off by nftables and healed, a faxdbd killed and restarted, the balancer
# restarted, a standby host killed and restarted.
#
# What must hold, checked from the database afterwards: every acknowledged charge is there, no
# send row twice, each member's balance is the start less its send rows' charges (no charge
# applied by half), and the service answers after every fault. What each fault cost (requests
# failed, time from the first failure to the next acknowledged charge) is measured and printed,
# not asserted; with FIGURES=FILE those lines go to that file as well.
#
# Usage: cluster_faults.sh BIN_DIR SOURCE_DIR. Exits 77 (skipped) when not root, when a package
# is missing or when network namespaces cannot be made. CLUSTER_CLIENTS (default 24) members'
# clients, 2 connections each.
set -euo pipefail

skip() {
    echo "cluster_faults: SKIPPED: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root (it makes network namespaces)"
for program in patroni patronictl etcd haproxy nft ip psql setpriv curl perl python3; do
    command -v "$program" >/dev/null || skip "$program is missing (scripts/install-deps.sh installs it)"
done
[ -x /usr/lib/postgresql/15/bin/postgres ] || skip "PostgreSQL 15 is missing"
# `ip netns add` remounts / as a slave: in a chroot, whose / is no mount point, it cannot (and a
# failed try leaves /run/netns mounted), so look before making any.
mountpoint -q / || skip "/ is not a mount point (a chroot?): network namespaces cannot be made here"

bin=$(realpath "$1")
src=$(realpath "$2")
clients=${CLUSTER_CLIENTS:-24}
work=$(mktemp -d /tmp/cluster-faults-XXXXXX)
chmod 0755 "$work"
source "$src/tests/cluster/cluster_lib.sh"

failed=0
fail() {
    echo "cluster_faults: FAILED: $*" >&2
    failed=1
}
finish() {
    local status=$?
    cluster_cleanup
    if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
        for log in "$work"/*.log; do
            echo "----- $(basename "$log") (last lines)"
            tail -n 15 "$log"
        done
    fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM

say() { echo "[$(date +%T)] $*"; }

say "hosts on a private bridge"
cluster_network db1 db2 db3 app1 app2 lb client
for host in db1 db2 db3; do start_database_host "$host"; done
wait_until 90 healthy || { fail "the database cluster did not come up"; exit 1; }
say "database cluster: $(members | tr '\n' ';')"
create_fax_database "$(primary)" "$clients"
for host in app1 app2; do start_faxdbd "$host"; done
start_balancer app1 app2
wait_until 30 faxdbd_answers lb || { fail "the service did not answer through the balancer"; exit 1; }

say "load: $clients members' clients through the balancer"
start client.load client "$bin/faxdbd_mixed" --host "$(address_of lb)" --port 3351 --clients "$clients" --pool 2 \
    --seconds 900 --any-address --recover --request-timeout 20 --outcomes "$work/outcomes"
acknowledged_after() { # ms: whether a charge was acknowledged after that time
    [ -e "$work/outcomes" ] && awk -v t="$1" '$2 == "charge" && $3 == "ok" && $1 > t { found = 1; exit } END { exit !found }' "$work/outcomes"
}
wait_until 60 acknowledged_after 0 || { fail "no charge was acknowledged under load"; exit 1; }
sleep 3

faults=()
fault_started() { # name: records the fault's start
    faults+=("$1:$(ms_now)")
    say "fault: $1"
}
# The service is back: a charge acknowledged after now.
service_back() {
    local since
    since=$(ms_now)
    wait_until 60 acknowledged_after "$since" || fail "no charge was acknowledged within 60 s after: $1"
}
taken_over_from() { # host: another host is primary
    local now
    now=$(primary)
    [ -n "$now" ] && [ "$now" != "$1" ]
}
healthy_for_3_s() {
    local since
    since=$(ms_now)
    while healthy; do
        [ $(($(ms_now) - since)) -lt 3000 ] || return 0
        sleep 0.5
    done
    return 1
}
ended() { ! kill -0 "$1" 2>/dev/null; }
cluster_back() { # fault: whole again, and for 3 s on end (the fault itself may not have shown yet)
    wait_until 90 healthy_for_3_s || fail "the database cluster was not whole again within 90 s after $1: $(members | tr '\n' ';')"
}

old=$(primary)
fault_started "SIGKILL of the primary's PostgreSQL ($old)"
kill -9 "$(postmaster_of "$old")"
sleep 2 # Patroni's loop sees it
service_back "the primary's PostgreSQL was killed"
cluster_back "the primary's PostgreSQL was killed"
sleep 2

old=$(primary)
fault_started "SIGKILL of the primary's Patroni ($old)"
stop_hard "$old.patroni"
# As systemd would restart it; Patroni then finds the leader key taken and rejoins as a standby.
wait_until 30 taken_over_from "$old" || say "  no other host took over within 30 s"
start_patroni "$old"
service_back "the primary's Patroni was killed"
cluster_back "the primary's Patroni was killed"
sleep 2

old=$(primary)
fault_started "the primary host ($old) cut off"
on "$old" nft -f - <<'NFT'
table inet cut {
    chain in { type filter hook input priority 0; policy drop; iif lo accept; }
    chain out { type filter hook output priority 0; policy drop; oif lo accept; }
}
NFT
service_back "the primary host was cut off"
new=$(primary)
say "  new primary: ${new:-none}"
sleep 3
on "$old" nft delete table inet cut
say "  healed"
cluster_back "the cut-off primary was healed"
sleep 2

fault_started "SIGKILL of the faxdbd on app1, restarted 3 s later"
stop_hard app1.faxdbd
sleep 3
start_faxdbd app1
wait_until 30 faxdbd_answers app1 || fail "the restarted faxdbd did not answer"
service_back "a faxdbd was killed"
sleep 2

fault_started "the balancer restarted"
stop_hard lb.haproxy
start_balancer app1 app2
service_back "the balancer was restarted"
sleep 2

standby=$(members | awk '$2 == "sync_standby" { print $1; exit }')
fault_started "SIGKILL of the synchronous standby host's processes ($standby), restarted 5 s later"
stop_hard "$standby.patroni"
kill -9 "$(postmaster_of "$standby")" 2>/dev/null || true
stop_hard "$standby.etcd"
sleep 5
start "$standby.etcd" "$standby" etcd --config-file "$work/$standby.etcd.yml"
start_patroni "$standby"
service_back "a standby was killed"
cluster_back "a standby was killed"
sleep 3
end_of_faults=$(ms_now)

say "load stopped; checking the database"
kill -TERM "$(pid_of client.load)"
wait_until 60 ended "$(pid_of client.load)" || fail "the load generator did not stop"
say "load: $(grep -E '^(requests|errors|clients_out)=' "$work/client.load.log" || true | tr '\n' ' ')"

# Every member: the start less 100 for each of its send rows of this run is its balance; no memo
# twice; every acknowledged charge's row is there.
grep ' charge ok ' "$work/outcomes" | awk '{ print $4 }' | sort -u >"$work/acknowledged"
primary_sql fax "create table acked (memo text primary key)" >/dev/null
PGPASSWORD=$superuser_password on client psql -X -q -v ON_ERROR_STOP=1 -h "$(address_of "$(primary)")" -U postgres \
    -d fax -c "\\copy acked from '$work/acknowledged'" >/dev/null
result=$(primary_sql fax "
    select (select count(*) from acked),
           (select count(*) from acked a where not exists (select 1 from SF_DB s where s.SF_MEMO = a.memo)),
           (select count(*) from GOGAEK g where G_ID like 'load%' and G_PAY <> 1000000000 - 100 * (
                select count(*) from SF_DB s where s.G_ID = g.G_ID and s.SF_MEMO like '%견적서\_%')),
           (select count(*) from (select SF_MEMO from SF_DB where SF_MEMO like '%견적서\_%'
                                  group by SF_MEMO having count(*) > 1) twice),
           (select count(*) from SF_DB where SF_MEMO like '%견적서\_%')")
IFS='|' read -r acked lost half twice rows <<<"$result"
say "acknowledged charges: $acked; send rows of this run: $rows; lost: $lost; members whose balance disagrees: $half; rows twice: $twice"
[ "$acked" -gt 0 ] || fail "no charge was acknowledged"
[ "$lost" -eq 0 ] || fail "$lost acknowledged charges are not in the database"
[ "$half" -eq 0 ] || fail "$half members' balances disagree with their send rows (a charge applied by half)"
[ "$twice" -eq 0 ] || fail "$twice send rows are there twice"
wait_until 30 faxdbd_answers lb || fail "the service does not answer at the end"

# Per fault: requests that failed (no answer or an error answer) until the next fault; the time
# from the first failure to the first charge acknowledged after it; and the longest time without
# any charge acknowledged (from the fault's start), the time without service a member saw.
{
    echo "fault | failed requests | first failure to next charge (s) | longest without a charge (s) | acknowledged lost | half-applied"
    for i in "${!faults[@]}"; do
        name=${faults[$i]%:*} from=${faults[$i]##*:}
        to=$end_of_faults
        [ $((i + 1)) -lt ${#faults[@]} ] && to=${faults[$((i + 1))]##*:}
        awk -v from="$from" -v to="$to" -v name="$name" -v lost="$lost" -v half="$half" '
            $1 >= from && $1 < to && ($3 == "fail" || $3 == "error") { failed++; if (!first) first = $1 }
            $1 >= from && $1 < to && $2 == "charge" && $3 == "ok" {
                if (first && !back) back = $1
                if ($1 - (last ? last : from) > gap) gap = $1 - (last ? last : from)
                last = $1
            }
            END { printf "%s | %d | %.1f | %.1f | %d | %d\n", name, failed, first && back ? (back - first) / 1000 : 0,
                         gap / 1000, lost, half }' \
            "$work/outcomes"
    done
} >"$work/figures"
cat "$work/figures"
[ -n "${FIGURES:-}" ] && cp "$work/figures" "$FIGURES"

[ "$failed" -eq 0 ] || exit 1
echo "cluster_faults: all faults survived: 0 acknowledged charges lost, 0 applied by half"
