#!/bin/sh
# Adds or removes the fax queue TVRL-Fax (docs/printing.md). The package's post-install step runs
# "add" (again on each upgrade: it only changes the queue), its removal "remove". lpadmin reaches the
# cupsd named by CUPS_SERVER, else the system's; TVRLFAX_PPD names another PPD than the installed one.
set -eu

queue=TVRL-Fax
ppd=${TVRLFAX_PPD:-/usr/share/ppd/tvrlfax/tvrlfax.ppd}

case "${1:-}" in
add)
    # -E after -p enables the queue and lets it accept jobs. Not shared: a job from another host
    # would land in the spool of a local user of the same name. A failed write (a full disk) is
    # tried again later instead of stopping the queue for everyone.
    lpadmin -p "$queue" -E -v tvrlfax:/ -P "$ppd" -D "TVRL 팩스" \
        -o printer-is-shared=false -o printer-error-policy=retry-job
    ;;
remove)
    if lpstat -p "$queue" >/dev/null 2>&1; then
        lpadmin -x "$queue"
    fi
    ;;
*)
    echo "usage: $0 add|remove" >&2
    exit 2
    ;;
esac
