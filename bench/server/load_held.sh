# Load held: run.sh's optional step (MIXED=1 after the other figures, MIXED=only instead of them).
# Sourced by run.sh, whose cluster, databases and helpers it uses.
#
# MIXED_CLIENTS simulated members' clients (default 1000), MIXED_POOL connections each (5), the
# client's real mix for MIXED_SECONDS (60) against SQLite and PostgreSQL, closed loop unless
# MIXED_THINK_MS is set (see faxdbd_mixed.cpp). Each faxdbd of MIXED_SERVERS (default this
# build's) is started fresh for each run with room for every connection (--max-connections); the
# clients connect from their own loopback addresses, so --max-per-address stays at its default.
# With several servers the runs are interleaved, MIXED_ROUNDS (1) times, which goes first
# alternating, each run from the seeded data (the send rows of the runs before deleted). Reports the time until
# every member's first lookup (a full password check each) is answered, then for the measured
# mix throughput, p50 and p99 per kind of request; errors at any time, and faxdbd's peak resident
# memory during the run.
# A round takes about (MIXED_SECONDS + 10 s) x 2 backends x servers.

seed_members() { # 1,000 members load0001 ... numbered from 1000, with the demo member's password hash
    local count=$1
    sqlite3 "$work/fax.sqlite3" "
        with recursive n(i) as (select 1 union all select i + 1 from n where i < $count)
        insert into GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_PAY, G_SMS_DANGA, G_FAX_DANGA, G_DATE)
        select 999 + i, printf('load%04d', i), (select G_PASS from GOGAEK where G_ID = 'member01'), '부하회원',
               '010-0000-0000', '', 1000000000, 20, 100, date('now') from n;
        with recursive n(i) as (select 1 union all select i + 1 from n where i < 20)
        insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
        select G_ID, 'FAX', date('now', '-' || i || ' days'), '10:00:00', 'FAX', '02-123-4567', '/home/fax/견적서.jpg',
               '전송', 0, 100, G_COUNT from GOGAEK, n where G_ID like 'load%';"
    psql -q -h 127.0.0.1 -p "$pgport" -U postgres fax -c "
        insert into GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_PAY, G_SMS_DANGA, G_FAX_DANGA, G_DATE)
        select 999 + i, 'load' || lpad(i::text, 4, '0'), (select G_PASS from GOGAEK where G_ID = 'member01'), '부하회원',
               '010-0000-0000', '', 1000000000, 20, 100, current_date from generate_series(1, $count) i;
        insert into SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT)
        select G_ID, 'FAX', current_date - i, time '10:00', 'FAX', '02-123-4567', '/home/fax/견적서.jpg', '전송', 0, 100, G_COUNT
        from GOGAEK, generate_series(1, 20) i where G_ID like 'load%';
        analyze;" >/dev/null
    seeded_sqlite=$(sqlite3 "$work/fax.sqlite3" "select max(SF_COUNT) from SF_DB")
    seeded_pg=$(psql -qtA -h 127.0.0.1 -p "$pgport" -U postgres fax -c "select max(SF_COUNT) from SF_DB")
}

# Every run starts from the seeded data: the send rows earlier runs' charges added would make the
# history opens of the later runs read more rows, a bias against whichever server goes later.
reset_members() { # backend
    local statements="delete from SF_DB where SF_COUNT > SEEDED;
        update GOGAEK set G_PAY = 1000000000 where G_ID like 'load%';"
    if [ "$1" = sqlite ]; then
        sqlite3 "$work/fax.sqlite3" "${statements/SEEDED/$seeded_sqlite} vacuum;"
    else
        psql -q -h 127.0.0.1 -p "$pgport" -U postgres fax -c "${statements/SEEDED/$seeded_pg}" \
            -c "vacuum analyze SF_DB, GOGAEK" -c checkpoint >/dev/null
    fi
}

load_held() {
    local clients=${MIXED_CLIENTS:-1000} pool=${MIXED_POOL:-5} mixed_seconds=${MIXED_SECONDS:-60}
    local think=${MIXED_THINK_MS:-0} mixed_rounds=${MIXED_ROUNDS:-1}
    local servers=(${MIXED_SERVERS:-$bin/faxdbd})
    [ -x "$bin/faxdbd_mixed" ] || { echo "run.sh: $bin/faxdbd_mixed is missing; build the project first" >&2; exit 1; }
    ulimit -n "$(ulimit -Hn)" # the clients' connections, every one a descriptor
    echo "== load held: $clients clients x $pool connections, ${mixed_seconds} s, think time ${think} ms"
    seed_members "$clients"
    : >"$work/mixed.results"
    local limit=$((clients * pool + 256))
    for round in $(seq "$mixed_rounds"); do
        for backend in sqlite pg; do
            local url="sqlite:$work/fax.sqlite3" extra=()
            [ "$backend" = pg ] && url=$pgurl/fax extra=(--max-db-connections 64)
            local order=("${!servers[@]}")
            # Which server goes first alternates from round to round.
            [ $((round % 2)) -eq 0 ] && order=($(printf '%s\n' "${order[@]}" | tac))
            for s in "${order[@]}"; do
                reset_members "$backend"
                local name=mixed_${backend}_$s
                start_server "$name" "${servers[$s]}" --listen 127.0.0.1:0 --database "$url" \
                    --max-connections "$limit" "${extra[@]}"
                local pidvar=pid_$name portvar=port_$name
                local idle status=0
                idle=$(awk '/^VmRSS/ {print $2}' "/proc/${!pidvar}/status")
                "$bin/faxdbd_mixed" --port "${!portvar}" --clients "$clients" --pool "$pool" \
                    --seconds "$mixed_seconds" --think-ms "$think" >"$work/mixed.out" 2>"$work/mixed.err" || status=$?
                local peak
                peak=$(awk '/^VmHWM/ {print $2}' "/proc/${!pidvar}/status")
                kill -TERM "${!pidvar}"
                wait "${!pidvar}" 2>/dev/null || true
                [ "$status" -eq 0 ] || { echo "run.sh: the load held run failed:" >&2; cat "$work/mixed.err" >&2; exit 1; }
                head -5 "$work/mixed.err" | sed 's/^/  /'
                sed "s/^/$backend $s /; s/=/ /" "$work/mixed.out" >>"$work/mixed.results"
                echo "$backend $s idle_mib $((idle / 1024))" >>"$work/mixed.results"
                echo "$backend $s peak_mib $((peak / 1024))" >>"$work/mixed.results"
                echo "  round $round, $backend, ${servers[$s]}: $(value requests_per_s "$work/mixed.out") requests/s," \
                    "$(value errors "$work/mixed.out") errors, peak $((peak / 1024)) MiB"
            done
        done
    done
    python3 - "$work/mixed.results" "${servers[@]}" <<'PY'
import collections, statistics, sys
values = collections.defaultdict(list)
for line in open(sys.argv[1]):
    backend, server, name, value = line.split()
    values[(backend, int(server), name)].append(float(value))
servers = sys.argv[2:]
kinds = ["settings", "lookup", "history", "charge", "counter_read", "counter_update"]
def cell(key, digits=0):
    v = values.get(key)
    if not v:
        return "-"
    m = f"{statistics.median(v):.{digits}f}"
    return m if len(v) == 1 else f"{m} [{min(v):.{digits}f}-{max(v):.{digits}f}]"
print("\nload held: medians [ranges] over the rounds; latencies in us")
for s, path in enumerate(servers):
    print(f"server {s}: {path}")
for backend in ["sqlite", "pg"]:
    for s in range(len(servers)):
        print(f"\n{backend}, server {s}: {cell((backend, s, 'requests_per_s'))} requests/s, "
              f"{cell((backend, s, 'errors'))} errors ({cell((backend, s, 'clients_out'))} clients out), peak {cell((backend, s, 'peak_mib'))} MiB "
              f"(idle {cell((backend, s, 'idle_mib'))} MiB); every member's first lookup done after "
              f"{cell((backend, s, 'first_lookups_s'), 1)} s")
        print(f"  {'kind':<16} {'requests':>10} {'p50 us':>10} {'p99 us':>10}")
        for k in kinds:
            print(f"  {k:<16} {cell((backend, s, k + '_requests')):>10} {cell((backend, s, k + '_p50_us')):>10} "
                  f"{cell((backend, s, k + '_p99_us')):>10}")
PY
}
