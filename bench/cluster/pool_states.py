#!/usr/bin/env python3
"""What faxdbd's database connections were doing (bench/cluster/run.sh).

  pool_states.py FILE FROM TO
      FILE has a line "MS STATE=COUNT ..." per sample of pg_stat_activity (the state, and the wait
      event where there is one: "active" is a statement on the CPU, "active:SyncRep" a commit
      waiting for the standby, "active:transactionid" or "active:tuple" a change waiting for a
      row another has locked, "idle:ClientRead" a connection waiting for faxdbd). Prints the
      mean count of each over the samples from FROM to TO (ms), the largest first.
"""
import collections
import sys

path, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
totals, samples = collections.Counter(), 0
for line in open(path):
    ms, *pairs = line.split()
    if start <= int(ms) <= end:
        samples += 1
        for pair in pairs:
            state, _, count = pair.rpartition("=")
            totals[state] += int(count)
if samples == 0:
    print("unsampled")
else:
    print(" ".join(f"{state}={count / samples:.1f}" for state, count in totals.most_common()))
