# The fax service on several hosts, each a network namespace of this machine on one private
# bridge: three database hosts (etcd, Patroni, PostgreSQL), faxdbd hosts, a balancer (HAProxy) and
# a client host. Sourced by tests/cluster/cluster_faults.sh and bench/cluster/run.sh; every host
# runs the files of packaging/cluster with their placeholders filled.
#
# The caller sets: bin (the built programs), src (the source tree), work (a fresh folder), and
# calls cluster_cleanup from an EXIT trap. Nothing leaves the namespaces made here: the bridge
# lives in a namespace of its own, the hosts' addresses are in 10.250.0.0/24 on that bridge only.

subnet=10.250.0
prefix=fxc$$-
pgbin=/usr/lib/postgresql/15/bin
superuser_password=cluster-test-superuser
faxdb_password=cluster-test-faxdb
namespaces=()

address_of() { # host -> its address
    case $1 in
    db[1-9]) echo "$subnet.1${1#db}" ;;
    app[1-9]) echo "$subnet.2${1#app}" ;;
    lb) echo "$subnet.31" ;;
    single) echo "$subnet.51" ;;
    client) echo "$subnet.41" ;;
    esac
}
ms_now() { date +%s%3N; }
on() { # host command...: runs it in that host's namespace
    local host=$1
    shift
    ip netns exec "$prefix$host" "$@"
}

# Ends every process in the namespaces made here (each host's processes are exactly those), then
# the namespaces themselves.
cluster_cleanup() {
    local ns
    for ns in "${namespaces[@]}"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    done
    for ns in "${namespaces[@]}"; do
        for _ in $(seq 50); do
            [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break
            sleep 0.1
        done
        ip netns del "$ns" 2>/dev/null || true
    done
}

cluster_network() { # hosts...
    namespaces+=("${prefix}sw")
    ip netns add "${prefix}sw"
    ip -n "${prefix}sw" link add br0 type bridge
    ip -n "${prefix}sw" link set br0 up
    local host i=0
    for host in "$@"; do
        i=$((i + 1))
        namespaces+=("$prefix$host")
        ip netns add "$prefix$host"
        ip -n "${prefix}sw" link add "port$i" type veth peer name eth0 netns "$prefix$host"
        ip -n "${prefix}sw" link set "port$i" master br0 up
        ip -n "$prefix$host" addr add "$(address_of "$host")/24" dev eth0
        ip -n "$prefix$host" link set eth0 up
        ip -n "$prefix$host" link set lo up
    done
}

# Fills a file of packaging/cluster: each NAME=VALUE replaces @NAME@; fails on one left unfilled.
fill() { # template output NAME=VALUE...
    local template=$src/packaging/cluster/$1 out=$2
    shift 2
    cp "$template" "$out"
    local pair
    for pair in "$@"; do
        local name=${pair%%=*} value=${pair#*=}
        VALUE=$value perl -pi -e "s|\\@${name}\\@|\$ENV{VALUE}|g" "$out"
    done
    if grep -q '@[A-Z_]*@' "$out"; then
        echo "cluster: $out has unfilled placeholders: $(grep -o '@[A-Z_]*@' "$out" | sort -u | tr '\n' ' ')" >&2
        return 1
    fi
}

# Starts a program on a host in its own process group, output to $work/NAME.log; its pid in
# $work/NAME.pid. With "as postgres" it runs as that user.
start() { # name host [as USER] command...
    local name=$1 host=$2
    shift 2
    local user=()
    if [ "$1" = as ]; then
        user=(setpriv --reuid="$2" --regid="$2" --init-groups)
        shift 2
    fi
    # A host's cores (benchmarks): cores_HOST, e.g. cores_app1=4-5, for taskset.
    local pin=() cores=cores_$host
    [ -n "${!cores:-}" ] && pin=(taskset -c "${!cores}")
    # taskset, ip and setsid (not a group leader here, so it does not fork) hand the process on by
    # exec: the pid is the program's, and it leads a process group of its own.
    "${pin[@]}" ip netns exec "$prefix$host" setsid "${user[@]}" "$@" </dev/null >>"$work/$name.log" 2>&1 &
    echo $! >"$work/$name.pid"
    disown $! # ended by cluster_cleanup, unreported
}
pid_of() { cat "$work/$1.pid"; }
stop_hard() { # name: SIGKILL to the program alone (PostgreSQL outlives a killed Patroni)
    kill -9 "$(pid_of "$1")"
}

etcd_hosts() { echo "$(address_of db1):2379,$(address_of db2):2379,$(address_of db3):2379"; }
start_database_host() { # db1|db2|db3
    local host=$1 address
    address=$(address_of "$host")
    if [ ! -e "$work/$host.etcd.yml" ]; then
        install -d -o postgres -g postgres -m 0700 "$work/$host" "$work/$host/run"
        install -d -m 0700 "$work/$host.etcd"
        fill etcd.yml "$work/$host.etcd.yml" NAME="$host" ADDRESS="$address" ETCD_DIR="$work/$host.etcd" \
            INITIAL_CLUSTER="db1=http://$(address_of db1):2380,db2=http://$(address_of db2):2380,db3=http://$(address_of db3):2380"
        fill patroni.yml "$work/$host.patroni.yml" NAME="$host" ADDRESS="$address" ETCD_HOSTS="$(etcd_hosts)" \
            SUBNET="$subnet.0/24" DATA_DIR="$work/$host/data" RUN_DIR="$work/$host/run" \
            SUPERUSER_PASSWORD="$superuser_password" REPLICATION_PASSWORD=cluster-test-replicator \
            REWIND_PASSWORD=cluster-test-rewinder
        chmod 0644 "$work/$host.patroni.yml"
    fi
    start "$host.etcd" "$host" etcd --config-file "$work/$host.etcd.yml"
    start_patroni "$host"
}
start_patroni() { start "$1.patroni" "$1" as postgres patroni "$work/$1.patroni.yml"; }
postmaster_of() { head -1 "$work/$1/data/postmaster.pid" 2>/dev/null; }

# The cluster as Patroni's REST API tells it, asked of the first host that answers: one line per
# member, "NAME ROLE STATE LAG".
members() {
    local host
    for host in db1 db2 db3; do
        if on client curl -sf --max-time 1 "http://$(address_of "$host"):8008/cluster" >"$work/cluster.json" 2>/dev/null; then
            python3 -c '
import json, sys
for m in json.load(open(sys.argv[1]))["members"]:
    print(m["name"], m["role"], m["state"], m.get("lag", 0))' "$work/cluster.json"
            return 0
        fi
    done
    return 1
}
primary() { members | awk '$2 == "leader" && $3 == "running" { print $1 }'; }
# A primary and two standbys streaming from it, one of them synchronous.
healthy() {
    local list
    list=$(members) || return 1
    [ "$(awk '$2 == "leader" && $3 == "running"' <<<"$list" | wc -l)" -eq 1 ] &&
        [ "$(awk '$2 == "sync_standby" && ($3 == "streaming" || $3 == "running")' <<<"$list" | wc -l)" -eq 1 ] &&
        [ "$(awk '($2 == "replica" || $2 == "sync_standby") && ($3 == "streaming" || $3 == "running")' <<<"$list" | wc -l)" -eq 2 ]
}
wait_until() { # seconds command...: true as soon as the command is, false after the seconds
    local limit=$(($(ms_now) + $1 * 1000))
    shift
    until "$@"; do
        [ "$(ms_now)" -lt "$limit" ] || return 1
        sleep 0.2
    done
}

# SQL as the superuser, from the client host, on a host's PostgreSQL or on the primary's.
sql_on() { # host database sql
    PGPASSWORD=$superuser_password PGCONNECT_TIMEOUT=3 on client psql -X -q -At -v ON_ERROR_STOP=1 \
        -h "$(address_of "$1")" -U postgres -d "$2" -c "$3"
}
primary_sql() { # database sql
    local host
    host=$(primary)
    [ -n "$host" ] || return 1
    sql_on "$host" "$@"
}

# The fax database on the cluster: faxdb's role and tables, the members load0001 ... (numbers
# from 1000, the demo member's password, a balance of 1,000,000,000 each).
create_fax_database() { # host (the primary) members
    local host=$1
    sql_on "$host" postgres "create role faxdb login password '$faxdb_password'" >/dev/null
    sql_on "$host" postgres "create database fax owner faxdb" >/dev/null
    install -m 0600 /dev/null "$work/pgpass"
    echo "*:5432:fax:faxdb:$faxdb_password" >"$work/pgpass"
    PGPASSFILE=$work/pgpass on client "$bin/faxdb" init --database "postgresql://faxdb@$(address_of "$host"):5432/fax" \
        --demo >/dev/null
    sql_on "$host" fax "
        insert into GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_PAY, G_SMS_DANGA, G_FAX_DANGA, G_DATE)
        select 999 + i, 'load' || lpad(i::text, 4, '0'), (select G_PASS from GOGAEK where G_ID = 'member01'), '부하회원',
               '010-0000-0000', '', 1000000000, 20, 100, current_date from generate_series(1, $2) i;
        analyze;" >/dev/null
}

faxdbd_database_url() { echo "$(address_of db1):5432,$(address_of db2):5432,$(address_of db3):5432"; }
start_faxdbd() { # app1|app2|... [extra faxdbd flags...]
    local host=$1
    shift
    [ -e "$work/ticket.key" ] || "$bin/faxdb" keygen-ticket-key "$work/ticket.key" >/dev/null
    [ -e "$work/$host.faxdbd.conf" ] ||
        fill faxdbd.conf "$work/$host.faxdbd.conf" DB_HOSTS="$(faxdbd_database_url)" TICKET_KEY="$work/ticket.key"
    PGPASSFILE=$work/pgpass start "$host.faxdbd" "$host" "$bin/faxdbd" --config "$work/$host.faxdbd.conf" "$@"
}
faxdbd_answers() { # host [port]: the settings read through the service at that host's faxdbd
    on client "$bin/faxdb" --server "$(address_of "$1"):${2:-3351}" sql "Select * From SYSDB" >/dev/null 2>&1
}

start_balancer() { # faxdbd hosts...
    local servers="" host
    for host in "$@"; do servers+="    server $host $(address_of "$host"):3351"$'\n'; done
    fill haproxy.cfg "$work/haproxy.cfg" LISTEN="$(address_of lb):3351" SERVERS="$servers"
    start lb.haproxy lb haproxy -db -f "$work/haproxy.cfg"
}
