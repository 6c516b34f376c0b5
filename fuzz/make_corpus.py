#!/usr/bin/env python3
"""Writes the statement seed corpus: every shape of the shipped allow-list filled in the way the
client fills it (quoted texts, dates as the date boxes give them, plain numbers).
Usage: fuzz/make_corpus.py server/gate/allowlist.txt fuzz/corpus/statements"""
import os
import re
import sys

VALUES = {
    "text": "'member01'",
    "date": "'2008-01-25'",
    "text-integer": "'41'",
    "whole": "7",
    "integer": "-3",
    "number": "12.5",
}

def filled(shape):
    def one(match):
        kind = match.group(1).split(":")[0]
        if match.group(1).endswith(":password"):
            return "'pass01'"
        return VALUES.get(kind, "'x'")
    return re.sub(r"\{([^}]*)\}", one, shape)

def main():
    source, target = sys.argv[1], sys.argv[2]
    os.makedirs(target, exist_ok=True)
    count = 0
    for line in open(source, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#") or ":" not in line:
            continue
        shape = line.split(":", 1)[1].strip()
        count += 1
        with open(os.path.join(target, f"shape{count:02d}.sql"), "w", encoding="utf-8") as out:
            # The client joins its lines with line breaks; the first break after the table name.
            out.write(re.sub(r" (Where|where|WHERE|Order|order) ", r"\n\1 ", filled(shape), count=1))
    print(f"{count} statements written to {target}")

main()
