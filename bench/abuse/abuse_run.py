#!/usr/bin/env python3
"""Attacks of a hostile newcomer against two faxdbd builds, interleaved: guessing one member's
password, other members' first logins during that guessing, and a registration flood. Loopback,
SQLite, a fresh database and faxdbd for every attack of every round; the order of the two builds
turns each round.

Usage: bench/abuse/abuse_run.py OLD_BUILD NEW_BUILD [ROUNDS] [SECONDS]   (default 3 rounds, 20 s)
  OLD_BUILD, NEW_BUILD: build folders (with bin/faxdbd and bin/faxdb); abuse_bench comes from NEW_BUILD.
Targets: <= 1 guess a second per member under 252 connections from 4 addresses (256 with the
member's own and faxdbd's limit of 256 in all), the member's own
login <= 100 ms p50 meanwhile; other members' first logins <= 100 ms p50 during guessing.
"""
import os, re, shutil, statistics, subprocess, sys, tempfile, time

old, new = (os.path.realpath(p) for p in sys.argv[1:3])
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
seconds = sys.argv[4] if len(sys.argv) > 4 else "20"
bench = os.path.join(new, "bin", "abuse_bench")
work = tempfile.mkdtemp(prefix="abuse-bench-")
members = 20


def values(text):
    return dict(line.split("=", 1) for line in text.strip().splitlines() if "=" in line)


def faxdbd(build, name):
    db = os.path.join(work, name + ".sqlite3")
    faxdb = os.path.join(build, "bin", "faxdb")
    subprocess.run([faxdb, "init", "--database", "sqlite:" + db, "--demo"], check=True, capture_output=True)
    for m in range(members + 1):
        subprocess.run([faxdb, "add-member", "--database", "sqlite:" + db, "--id", f"guard{m}", "--password", "pw"],
                       check=True, capture_output=True)
    out = open(os.path.join(work, name + ".out"), "w+")
    log = open(os.path.join(work, name + ".log"), "w")
    p = subprocess.Popen([os.path.join(build, "bin", "faxdbd"), "--listen", "127.0.0.1:0", "--database",
                          "sqlite:" + db], stdout=out, stderr=log)
    for _ in range(400):
        out.seek(0)
        m = re.search(r"listening on .*:(\d+)", out.read())
        if m:
            return p, m.group(1)
        time.sleep(0.05)
    sys.exit(f"faxdbd {name} did not start")


attacks = {
    "guess": ["guess", "--connections", "252", "--addresses", "4", "--seconds", seconds],
    "first": ["first", "--connections", "128", "--addresses", "4", "--seconds", seconds, "--members", str(members)],
    "register": ["register", "--connections", "32", "--seconds", "15"],
}
results = {(side, attack): [] for side in ("OLD", "NEW") for attack in attacks}
try:
    for r in range(rounds):
        for attack, args in attacks.items():
            for side in (("OLD", "NEW") if r % 2 == 0 else ("NEW", "OLD")):
                print(f"== round {r + 1}: {attack} against {side}", flush=True)
                proc, port = faxdbd(old if side == "OLD" else new, f"{side}-{attack}-{r}")
                try:
                    out = subprocess.run([bench, args[0], "--port", port, *args[1:]], check=True, capture_output=True,
                                         text=True, timeout=600).stdout
                finally:
                    proc.terminate()
                    proc.wait(timeout=30)
                results[(side, attack)].append(values(out))
    print()
    print("load average at the end: %.2f %.2f %.2f" % os.getloadavg())
    for attack in attacks:
        for side in ("OLD", "NEW"):
            runs = results[(side, attack)]
            keys = runs[0].keys()
            print(f"{attack:9} {side}: " + ", ".join(
                f"{k} {statistics.median(float(x[k]) for x in runs):g} ({'/'.join(x[k] for x in runs)})" for k in keys))
finally:
    shutil.rmtree(work, ignore_errors=True)
