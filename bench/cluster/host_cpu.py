#!/usr/bin/env python3
"""CPU spent by the benchmark's hosts, from /proc (bench/cluster/run.sh).

  host_cpu.py sample NAME=SPEC@CORES...
        every 0.5 s until ended, a line "MS TICKS BUSY ..." on stdout, a pair per NAME: the ticks
        of SPEC (a pid, or the network namespaces /run/netns/... of some hosts joined with commas:
        every process in them counts), and the busy ticks of CORES (a taskset list, e.g. 0-5 or 6)
        whoever spent them.
  host_cpu.py window FILE FROM TO
        per NAME, between the first sample at or after FROM and the last at or before TO (ms), in %
        of one core: "NAME=PCT/BUSY ...", PCT what SPEC spent, BUSY what its cores were busy in
        all (BUSY well above PCT: other programs of the machine took those cores' time).
"""
import os
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def ticks_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except (OSError, IndexError):
        return 0  # gone meanwhile


def namespace_of(pid):
    try:
        return os.stat(f"/proc/{pid}/ns/net").st_ino
    except OSError:
        return None


def cores_of(text):
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def busy_per_core():
    busy = {}
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if name.startswith("cpu") and name != "cpu":
                ticks = list(map(int, fields))
                busy[int(name[3:])] = sum(ticks[:8]) - ticks[3] - ticks[4]  # all but idle and iowait
    return busy


def sample(specs):
    names = [spec.split("=", 1)[0] for spec in specs]
    groups, cores = [], []
    for spec in specs:
        value, _, core_list = spec.split("=", 1)[1].partition("@")
        cores.append(cores_of(core_list))
        if value.isdigit():
            groups.append(("pid", int(value)))
        else:
            groups.append(("hosts", {os.stat(path).st_ino for path in value.split(",")}))
    print("names " + " ".join(names), flush=True)
    while True:
        by_namespace = {}
        if any(kind == "hosts" for kind, _ in groups):
            for entry in os.listdir("/proc"):
                if entry.isdigit():
                    ns = namespace_of(entry)
                    by_namespace[ns] = by_namespace.get(ns, 0) + ticks_of(entry)
        busy = busy_per_core()
        totals = []
        for (kind, what), group_cores in zip(groups, cores):
            if kind == "pid":
                totals.append(ticks_of(what))
            else:
                totals.append(sum(by_namespace.get(ns, 0) for ns in what))
            totals.append(sum(busy[c] for c in group_cores))
        print(f"{int(time.time() * 1000)} " + " ".join(map(str, totals)), flush=True)
        time.sleep(0.5)


def window(path, start, end):
    lines = open(path).read().splitlines()
    names = lines[0].split()[1:]
    rows = [list(map(int, line.split())) for line in lines[1:] if len(line.split()) == 2 * len(names) + 1]
    inside = [r for r in rows if start <= r[0] <= end]
    if len(inside) < 2:
        print("cpu=unsampled")
        return
    first, last = inside[0], inside[-1]
    seconds = (last[0] - first[0]) / 1000
    pct = [f"{(b - a) / TICKS / seconds * 100:.0f}" for a, b in zip(first[1:], last[1:])]
    print(" ".join(f"{n}={pct[2 * i]}/{pct[2 * i + 1]}" for i, n in enumerate(names)))


if __name__ == "__main__":
    if sys.argv[1] == "sample":
        sample(sys.argv[2:])
    else:
        window(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
