#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks what an operator gets: the client as one
# folder with a link in bin, the server and faxdb in bin, the allow-list in share/faxdbd (found by
# the installed faxdbd without --allow), the settings file and the systemd unit.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$prefix"
}
trap cleanup EXIT

if ! cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    echo "cmake --install failed:"
    cat "$prefix/install.log"
    exit 1
fi

status=0
for f in bin/faxclient lib/faxclient/faxclient lib/faxclient/libx_msggate_r.so lib/faxclient/msggate.ini \
    lib/faxclient/faxclient.ini lib/faxclient/FONTS.txt lib/faxclient/msggate_passwd bin/faxdbd bin/faxdb \
    share/faxdbd/faxdbd-allowlist.txt etc/faxdbd/faxdbd.conf lib/systemd/system/faxdbd.service; do
    if [ ! -e "$prefix/$f" ]; then
        echo "not installed: $f"
        status=1
    fi
done
[ "$(readlink -f "$prefix/bin/faxclient")" = "$prefix/lib/faxclient/faxclient" ] || { echo "bin/faxclient points elsewhere"; status=1; }
# The client finds the gateway library in its own folder, not in the build tree.
# ldd's output is read whole first: grep -q leaving early would break the pipe under pipefail.
libraries=$(ldd "$prefix/lib/faxclient/faxclient")
if ! grep -q "libx_msggate_r.so => $prefix/lib/faxclient/" <<<"$libraries"; then
    echo "the installed client does not load the gateway library from its folder:"
    grep msggate <<<"$libraries" || true
    status=1
fi
[ "$status" -eq 0 ] || exit 1

db="sqlite:$prefix/fax.sqlite3"
"$prefix/bin/faxdb" init --database "$db" --demo >/dev/null
(cd "$prefix" && exec timeout 90 "$prefix/bin/faxdbd" --listen 127.0.0.1:0 --database "$db") >"$prefix/out" 2>"$prefix/err" &
server=$!
for _ in $(seq 300); do
    grep -q 'listening on' "$prefix/out" 2>/dev/null && break
    sleep 0.1
done
address=$(sed -n 's/^faxdbd listening on //p' "$prefix/out")
if [ -z "$address" ]; then
    echo "the installed faxdbd did not start within 30 s:"
    cat "$prefix/out" "$prefix/err"
    exit 1
fi
answer=$("$prefix/bin/faxdb" --server "$address" sql "Select * From SYSDB")
case "$answer" in
*$'\n'TVRL$'\t'tavrel_fax$'\t'*) ;;
*) echo "unexpected answer: $answer"; exit 1 ;;
esac
echo "installed layout and programs work"
