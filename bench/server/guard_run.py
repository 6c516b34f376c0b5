#!/usr/bin/env python3
"""Benchmarks of the member guard, loopback only, each pair interleaved and repeated in one run.

  1. member lookup with a remembered verification through faxdbd on SQLite (plain TCP, the client's
     remote-query layer) vs pgbench -S -M prepared -c 1 on PostgreSQL 15      (target <= 1.0x)
  2. the same lookup over TLS 1.3 on a kept connection vs plain             (target <= 1.3x)
  3. the first lookup of a member after a start: one Argon2id verification  (target <= 100 ms)

Usage: bench/server/guard_run.py [BUILD_DIR] [ROUNDS] [SECONDS]   (default: build, 7, 2)
Per side: the median of the rounds' mean latency with its range, p50/p99 over all requests of all
rounds (each side's own latency of every request), and the CPU each side spent (client process and
server processes) per request.
"""
import os, re, shutil, socket, statistics, subprocess, sys, tempfile, time

build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 2
bin_ = os.path.join(build, "bin")
pgbin = "/usr/lib/postgresql/15/bin"
tick = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_of(pid, children=False):
    """CPU seconds of a process (and of the children it has reaped)."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    total = int(fields[11]) + int(fields[12]) + ((int(fields[13]) + int(fields[14])) if children else 0)
    return total / tick


def values(text):
    return dict(line.split("=", 1) for line in text.strip().splitlines() if "=" in line)


work = tempfile.mkdtemp(prefix="guard-bench-")
as_pg = ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []
if as_pg:
    shutil.chown(work, "postgres")
children = []


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def start_faxdbd(name, database, *flags):
    out = open(os.path.join(work, name + ".out"), "w+")
    log = open(os.path.join(work, name + ".log"), "w")
    p = subprocess.Popen([os.path.join(bin_, "faxdbd"), "--listen", "127.0.0.1:0", "--database", database, *flags],
                         stdout=out, stderr=log)
    children.append(p)
    for _ in range(400):
        out.seek(0)
        m = re.search(r"listening on .*:(\d+)", out.read())
        if m:
            return p, int(m.group(1))
        time.sleep(0.05)
    sys.exit(f"faxdbd {name} did not start: " + open(os.path.join(work, name + ".log")).read())


load_at_start = os.getloadavg()
try:
    print("== PostgreSQL cluster and pgbench tables")
    pgport = free_port()
    pgdata = os.path.join(work, "pg")
    run(as_pg + [f"{pgbin}/initdb", "-D", pgdata, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C.UTF-8"])
    run(as_pg + [f"{pgbin}/pg_ctl", "-D", pgdata, "-l", os.path.join(work, "pg.log"), "-w", "-o",
                 f"-p {pgport} -k {work} -c listen_addresses=127.0.0.1 -c fsync=off", "start"])
    postmaster = int(open(os.path.join(pgdata, "postmaster.pid")).readline())
    run(["pgbench", "-q", "-i", "-s", "1", "-h", "127.0.0.1", "-p", str(pgport), "-U", "postgres", "postgres"])

    print("== SQLite database with the demo data, a TLS certificate, members never looked up")
    db = os.path.join(work, "fax.sqlite3")
    run([os.path.join(bin_, "faxdb"), "init", "--database", "sqlite:" + db, "--demo"])
    members = 20
    for m in range(members):
        run([os.path.join(bin_, "faxdb"), "add-member", "--database", "sqlite:" + db, "--id", f"guard{m}",
             "--password", "pw"])
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
         "-out", cert, "-days", "1", "-subj", "/CN=localhost"])
    pin = run([os.path.join(bin_, "faxdb"), "pin", "--tls-cert", cert]).stdout.strip()
    plain, plain_port = start_faxdbd("plain", "sqlite:" + db)
    tls, tls_port = start_faxdbd("tls", "sqlite:" + db, "--tls-cert", cert, "--tls-key", key)

    bench = os.path.join(bin_, "guard_bench")
    first = values(run([bench, "first", "--port", str(plain_port), "--members", str(members)]).stdout)

    sides = {"faxdbd SQLite plain": [], "faxdbd SQLite TLS": [], "pgbench -S -M prepared -c 1": []}
    pglog = os.path.join(work, "pgbench-log")
    for r in range(rounds):
        print(f"== round {r + 1} of {rounds}")
        # The order turns each round, so no side always runs first.
        order = list(sides)[r % 3:] + list(sides)[:r % 3]
        for side in order:
            if side.startswith("pgbench"):
                server_before = cpu_of(postmaster, children=True)
                before = os.times()
                shutil.rmtree(pglog, ignore_errors=True)
                os.makedirs(pglog)
                out = run(["pgbench", "-S", "-M", "prepared", "-c", "1", "-j", "1", "-T", str(int(seconds)), "-l",
                           "--log-prefix", os.path.join(pglog, "tx"), "-h", "127.0.0.1", "-p", str(pgport), "-U",
                           "postgres", "postgres"]).stdout
                after = os.times()
                time.sleep(0.3)  # the backend ends with pgbench; its CPU counts once the postmaster reaped it
                server_cpu = cpu_of(postmaster, children=True) - server_before
                lat = []
                for name in os.listdir(pglog):
                    for line in open(os.path.join(pglog, name)):
                        lat.append(float(line.split()[2]))
                count = len(lat)
                client_cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
                sides[side].append(dict(count=count, mean=sum(lat) / count, lat=lat, client=client_cpu, server=server_cpu))
            else:
                proc, port = (plain, plain_port) if "plain" in side else (tls, tls_port)
                server_before = cpu_of(proc.pid)
                latencies = os.path.join(work, "latencies")
                cmd = [bench, "lookup", "--port", str(port), "--seconds", str(seconds), "--latencies", latencies]
                if "TLS" in side:
                    cmd += ["--pin", pin]
                v = values(run(cmd).stdout)
                server_cpu = cpu_of(proc.pid) - server_before
                lat = [float(line) for line in open(latencies)]
                sides[side].append(dict(count=len(lat), mean=float(v["mean_us"]), lat=lat,
                                        client=float(v["client_cpu_s"]), server=server_cpu))

    print()
    print("load average (1, 5, 15 min) at the start: %.2f %.2f %.2f, at the end: %.2f %.2f %.2f"
          % (load_at_start + os.getloadavg()))
    print(f"{'side':30} {'median mean us':>15} {'range':>17} {'p50 us':>8} {'p99 us':>8} "
          f"{'client CPU us/req':>18} {'server CPU us/req':>18}")
    summary = {}
    for side, rs in sides.items():
        means = [x["mean"] for x in rs]
        every = sorted(l for x in rs for l in x["lat"])
        p50, p99 = every[len(every) // 2], every[int(0.99 * (len(every) - 1))]
        n = sum(x["count"] for x in rs)
        client = sum(x["client"] for x in rs) / n * 1e6
        server = sum(x["server"] for x in rs) / n * 1e6
        summary[side] = statistics.median(means)
        print(f"{side:30} {statistics.median(means):15.1f} {min(means):8.1f}-{max(means):<8.1f} {p50:8.1f} {p99:8.1f} "
              f"{client:18.1f} {server:18.1f}")
    plain_m, tls_m, pg_m = summary["faxdbd SQLite plain"], summary["faxdbd SQLite TLS"], summary["pgbench -S -M prepared -c 1"]
    print()
    print(f"lookup (remembered verification), faxdbd SQLite vs pgbench -S -M prepared -c 1: {plain_m / pg_m:.2f}x "
          f"(target <= 1.0x)")
    print(f"lookup over TLS vs plain, kept connection: {tls_m / plain_m:.2f}x (target <= 1.3x)")
    print(f"first lookup of a member (Argon2id verification), {first['members']} members: p50 "
          f"{first['first_p50_ms']} ms, p99 {first['first_p99_ms']} ms, max {first['first_max_ms']} ms "
          f"(target <= 100 ms); the lookup after it {first['second_p50_ms']} ms")
finally:
    for p in children:
        p.terminate()
    for p in children:
        p.wait(timeout=15)
    subprocess.run(as_pg + [f"{pgbin}/pg_ctl", "-D", os.path.join(work, "pg"), "-m", "immediate", "-w", "stop"],
                   capture_output=True)
    shutil.rmtree(work, ignore_errors=True)
