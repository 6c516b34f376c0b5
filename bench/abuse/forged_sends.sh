#!/usr/bin/env bash
# Forged send requests of one logged-in member (the demo member) against two faxdbd, each on a fresh
# SQLite database with the demo data: this build's and an older one's. Per kind of forgery it shows
# how many of ATTEMPTS requests each faxdbd accepted, and the member's balance afterwards:
#   row_alone, row_alone_price_0, row_alone_in_a_batch   send rows without their charge
#   row_of_another_amount                                a charge of 1 with a row of 100
#   row_4kb_memo                                         a row whose memo is 4,000 bytes (charge 0)
#   charge_2e63_alone, charge_2e63_with_row              a charge of 2^63-1 (the balance to -9.2e18)
#   client_send                                          the client's own pair: the control
# Every forgery counts towards "forged accepted"; the control must be accepted by both.
#
# Usage: bench/abuse/forged_sends.sh [BUILD_DIR] [OLD] [ATTEMPTS]   (default: build, the merge base with main, 200)
# OLD is a faxdbd program, or a commit of this repository whose faxdbd is built (Release) into
# /tmp/faxdbd-base-COMMIT once and used from there.
set -euo pipefail

build=$(realpath "${1:-build}")
old=${2:-$(git merge-base HEAD main)}
attempts=${3:-200}
bin=$build/bin
for program in faxdbd faxdb forged_sends; do
    [ -x "$bin/$program" ] || { echo "run.sh: $bin/$program is missing; build the project first" >&2; exit 1; }
done

if [ -x "$old" ]; then
    old_faxdbd=$(realpath "$old")
else
    commit=$(git rev-parse --short "$old")
    base=/tmp/faxdbd-base-$commit
    if [ ! -x "$base/build/bin/faxdbd" ]; then
        echo "== building faxdbd of $commit into $base"
        rm -rf "$base/src" && mkdir -p "$base/src"
        git archive "$commit" | tar -x -C "$base/src"
        cmake -S "$base/src" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$base/build" --target faxdbd >/dev/null
    fi
    old_faxdbd=$base/build/bin/faxdbd
fi

work=$(mktemp -d /tmp/forged-sends-XXXXXX)
pid=
cleanup() {
    [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

# run NAME FAXDBD: the forgeries against that faxdbd on a fresh database; name=value lines in $work/NAME
run() {
    local name=$1 faxdbd=$2 port=
    "$bin/faxdb" init --database "sqlite:$work/$name.sqlite3" --demo >/dev/null
    "$faxdbd" --listen 127.0.0.1:0 --database "sqlite:$work/$name.sqlite3" >"$work/$name.out" 2>"$work/$name.log" &
    pid=$!
    for _ in $(seq 200); do
        port=$(sed -n 's/^faxdbd listening on .*:\([0-9]*\)$/\1/p' "$work/$name.out")
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || { echo "run.sh: $name faxdbd did not start: $(cat "$work/$name.log")" >&2; exit 1; }
    "$bin/forged_sends" --port "$port" --attempts "$attempts" >"$work/$name"
    kill -TERM "$pid" && wait "$pid" || true
    pid=
}

echo "== old: $old_faxdbd"
run old "$old_faxdbd"
echo "== new: $bin/faxdbd"
run new "$bin/faxdbd"

value() { sed -n "s/^$1=//p" "$work/$2"; }
printf '\n%-24s %12s %12s\n' "accepted of $attempts" old new
total_old=0 total_new=0
for kind in $(sed -n 's/^\([a-z0-9_]*\)=.*/\1/p' "$work/new" | grep -v '^balance$'); do
    printf '%-24s %12s %12s\n' "$kind" "$(value "$kind" old)" "$(value "$kind" new)"
    if [ "$kind" != client_send ]; then
        total_old=$((total_old + $(value "$kind" old)))
        total_new=$((total_new + $(value "$kind" new)))
    fi
done
printf '%-24s %12s %12s\n' "forged accepted" "$total_old" "$total_new"
printf '%-24s %12s %12s\n' "balance afterwards" "$(value balance old)" "$(value balance new)"
