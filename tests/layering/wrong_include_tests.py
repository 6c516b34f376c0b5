#!/usr/bin/env python3
"""Compiles one-line probes with the real compile command of a room's source file: an include of a
room that the target links must compile, an include of any other room must fail as not found."""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# (a source of the room, the header it includes, whether the room may use it)
CASES = [
    ("data/DM1_Prg.cpp", "platform/remotequery/Query.h", True),
    ("data/DM1_Prg.cpp", "ui/Main_Prg.h", False),
    ("data/DM1_Prg.cpp", "shell/ClientSettings.h", False),
    ("ui/Main_Prg.cpp", "data/DM1_Prg.h", True),
    ("ui/Main_Prg.cpp", "shell/ClientSettings.h", True),
    ("ui/Main_Prg.cpp", "server/db/Database.h", False),
    ("ui/Main_Prg.cpp", "protocol/Messages.h", True),
    ("shell/ClientSettings.cpp", "ui/Main_Prg.h", False),
    ("shell/ClientSettings.cpp", "data/DM1_Prg.h", False),
    ("gateway/GatewayClient.cpp", "cp949/Cp949.h", True),
    ("gateway/GatewayClient.cpp", "shell/ClientSettings.h", False),
    ("platform/remotequery/Query.cpp", "data/DM1_Prg.h", False),
    ("platform/remotequery/Query.cpp", "platform/dialogs/Dialogs.h", False),
    ("protocol/Messages.cpp", "server/db/Database.h", False),
    ("protocol/Messages.cpp", "platform/remotequery/Query.h", False),
    ("server/gate/AllowList.cpp", "server/db/Database.h", False),
    ("server/db/Database.cpp", "server/gate/StatementGate.h", True),
    ("server/db/Database.cpp", "server/net/NetServer.h", False),
    ("msggate/Gateway.cpp", "cp949/Cp949Codec.h", True),
    ("msggate/Gateway.cpp", "ui/Main_Prg.h", False),
]


def probe_command(entry, probe, output):
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept = []
    skip = False
    for w in words:
        if skip:
            skip = False
            continue
        if w in ("-o", "-MF", "-MT", "-MQ", "-c"):
            skip = w != "-c"
            continue
        if w in ("-MD", "-MMD") or os.path.abspath(os.path.join(entry["directory"], w)) == entry["file"]:
            continue
        kept.append(w)
    return kept + ["-fsyntax-only", probe], output


def main():
    commands_file, source_root = sys.argv[1], sys.argv[2]
    with open(commands_file, encoding="utf-8") as f:
        entries = {os.path.normpath(e["file"]): e for e in json.load(f)}
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for number, (source, header, allowed) in enumerate(CASES):
            entry = entries.get(os.path.normpath(os.path.join(source_root, source)))
            if entry is None:
                failures.append(f"{source}: not in {commands_file}")
                continue
            probe = os.path.join(folder, f"probe{number}.cpp")
            with open(probe, "w", encoding="utf-8") as p:
                p.write(f'#include "{header}"\n')
            command, _ = probe_command(entry, probe, None)
            result = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True, timeout=60)
            not_found = f"{header}: No such file or directory" in result.stderr
            if allowed and result.returncode != 0:
                failures.append(f"{source} may include {header}, but it does not compile:\n{result.stderr}")
            if not allowed and not not_found:
                failures.append(f"{source} reaches {header}, a room its target does not link "
                                f"(exit {result.returncode}):\n{result.stderr}")
    for f in failures:
        print(f)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} include rules hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
