#!/bin/bash
# The attacks of connection_attacks against two faxdbd, rounds interleaved (OLD, NEW, OLD, NEW, ...), each
# on its own copy of one SQLite database with the demo data and ROWS send rows of member01:
#   slots idle / slots trickle  newcomers from other addresses answered Busy (of 60)
#   flood                       log bytes and lines written during SECONDS of refused statements
#   slowread                    the send history read at RATE bytes/s for at most READ seconds:
#                               whether faxdbd cut the reader off, and what it had taken by then
#   memory                      faxdbd's resident size at start, after the attacks, and after a quiet
#                               period of QUIET seconds
#
# Usage: bench/abuse/run.sh OLD_FAXDBD NEW_FAXDBD [ROUNDS]   (environment: BUILD=build ROWS=100000
#        SECONDS_FLOOD=10 RATE=20480 READ=45 QUIET=5). connection_attacks and faxdb come from BUILD/bin.
set -euo pipefail
old=$1 new=$2 rounds=${3:-2}
bin=$(realpath "${BUILD:-build}")/bin
rows=${ROWS:-100000} seconds=${SECONDS_FLOOD:-10} rate=${RATE:-20480} read=${READ:-45} quiet=${QUIET:-5}
work=$(mktemp -d /tmp/abuse-bench-XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

"$bin/faxdb" init --database "sqlite:$work/seed.sqlite3" --demo >/dev/null
sqlite3 "$work/seed.sqlite3" "
    with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
    insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
    select 'member01', 'FAX', date('now', '-' || (i % 3000) || ' days'), time(i % 86400, 'unixepoch'), 'FAX',
           '02-123-4567', '/home/demo/fax/견적서_' || i || '.jpg', '전송', 0, 100, 1 from n;"

rss() { awk '/VmRSS/ { print $2 / 1024 " MiB" }' "/proc/$1/status"; }
value() { sed -n "s/^$1=//p" "$2"; }

one() { # NAME FAXDBD
    local name=$1 faxdbd=$2 log="$work/$1.log" out="$work/$1.out" r="$work/result"
    cp "$work/seed.sqlite3" "$work/$name.sqlite3"
    "$faxdbd" --listen 127.0.0.1:0 --database "sqlite:$work/$name.sqlite3" >"$out" 2>"$log" &
    local pid=$!
    for _ in $(seq 100); do grep -q listening "$out" && break; sleep 0.1; done
    local port; port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$out")
    local start; start=$(rss $pid)
    "$bin/connection_attacks" slots idle --port "$port" >"$r"; local idle; idle=$(value busy "$r")
    "$bin/connection_attacks" slots trickle --port "$port" >"$r"; local trickle; trickle=$(value busy "$r")
    local before; before=$(stat -c %s "$log"); local lines; lines=$(wc -l <"$log")
    "$bin/connection_attacks" flood --port "$port" --seconds "$seconds" >"$r"
    local refusals; refusals=$(value refusals "$r")
    local bytes=$(( $(stat -c %s "$log") - before )); lines=$(( $(wc -l <"$log") - lines ))
    "$bin/connection_attacks" slowread --port "$port" --rate "$rate" --seconds "$read" >"$r"
    local after; after=$(rss $pid)
    sleep "$quiet"
    local quieted; quieted=$(rss $pid)
    printf '%-4s busy idle %2s/60  trickle %2s/60 | flood %6s refusals: %8s log bytes %6s lines | slowread cut=%s taken %8s bytes in %5.1f s | rss %s, after %s, quiet %s\n' \
        "$name" "$idle" "$trickle" "$refusals" "$bytes" "$lines" "$(value cut "$r")" "$(value bytes "$r")" \
        "$(value seconds "$r")" "$start" "$after" "$quieted"
    kill $pid; wait $pid || true
}

for round in $(seq "$rounds"); do
    echo "== round $round"
    one OLD "$old"
    one NEW "$new"
done
