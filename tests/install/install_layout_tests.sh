#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks what an operator gets: the client as one
# folder with a link in bin, its settings in etc/faxclient, its desktop entries and icon, the fax
# queue's backend (0700, so that cupsd runs it as root), PPD and script, the server and faxdb in bin, the allow-list in share/faxdbd (found by the installed faxdbd without
# --allow), the settings file and the systemd unit; the user units that start the client for a
# print job. Then a normal user, with a home of its own and
# no way to write the installed folder, saves the auto-login and sends a fax from the command line
# with it, its pages made by the installed faxrender. As root that user is a throwaway one made here; otherwise it is the caller, with the
# installed folder made read-only.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
server=
member=
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    if [ -n "$member" ]; then userdel "$member" 2>/dev/null || true; fi
    chmod -R u+w "$prefix" 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT

if ! cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    echo "cmake --install failed:"
    cat "$prefix/install.log"
    exit 1
fi

status=0
for f in bin/faxclient lib/faxclient/faxclient lib/faxclient/faxrender lib/faxclient/libx_msggate_r.so \
    lib/faxclient/msggate.ini lib/faxclient/packaged-install lib/faxclient/FONTS.txt lib/faxclient/msggate_passwd \
    lib/faxclient/fax-queue.sh lib/cups/backend/tvrlfax share/ppd/tvrlfax/tvrlfax.ppd share/lintian/overrides/faxclient \
    etc/faxclient/faxclient.ini \
    share/applications/faxclient.desktop share/applications/faxclient-send.desktop \
    share/icons/hicolor/scalable/apps/faxclient.svg bin/faxdbd bin/faxdb \
    share/faxdbd/faxdbd-allowlist.txt etc/faxdbd/faxdbd.conf lib/systemd/system/faxdbd.service \
    lib/systemd/user/faxclient-printjobs.path lib/systemd/user/faxclient-printjobs.service \
    lib/systemd/user/default.target.wants/faxclient-printjobs.path; do
    if [ ! -e "$prefix/$f" ]; then
        echo "not installed: $f"
        status=1
    fi
done
[ "$(readlink -f "$prefix/bin/faxclient")" = "$prefix/lib/faxclient/faxclient" ] || { echo "bin/faxclient points elsewhere"; status=1; }
[ "$status" -eq 0 ] || exit 1
# cupsd runs a backend as root only when nobody but its owner may run it.
for mode_file in 700:lib/cups/backend/tvrlfax 644:share/ppd/tvrlfax/tvrlfax.ppd 755:lib/faxclient/fax-queue.sh \
    755:lib/faxclient/faxrender 755:lib/faxclient/faxclient; do
    mode=$(stat -c %a "$prefix/${mode_file#*:}")
    [ "$mode" = "${mode_file%%:*}" ] || { echo "${mode_file#*:} has mode $mode, not ${mode_file%%:*}"; status=1; }
done
[ "$("$prefix/lib/cups/backend/tvrlfax")" = 'direct tvrlfax:/ "TVRL Fax" "TVRL 팩스"' ] ||
    { echo "the installed backend does not list its device"; status=1; }
# The client finds the gateway library in its own folder, not in the build tree.
# ldd's output is read whole first: grep -q leaving early would break the pipe under pipefail.
libraries=$(ldd "$prefix/lib/faxclient/faxclient")
if ! grep -q "libx_msggate_r.so => $prefix/lib/faxclient/" <<<"$libraries"; then
    echo "the installed client does not load the gateway library from its folder:"
    grep msggate <<<"$libraries" || true
    status=1
fi
if ! desktop-file-validate "$prefix"/share/applications/*.desktop; then
    echo "the desktop entries are not valid"
    status=1
fi
# The user units: enabled for every user, starting the installed client, valid for systemd (where
# systemd-analyze is there to ask; it needs a runtime folder for a user manager's view).
user_units=$prefix/lib/systemd/user
[ "$(readlink -f "$user_units/default.target.wants/faxclient-printjobs.path")" = "$user_units/faxclient-printjobs.path" ] ||
    { echo "the print-job path unit is not enabled"; status=1; }
# The unit names the program below the configured prefix; verified here against the scratch one.
exec_start=$(sed -n 's/^ExecStart=//p' "$user_units/faxclient-printjobs.service")
[[ "$exec_start" == /*/bin/faxclient ]] || { echo "the print-job service starts $exec_start"; status=1; }
grep -qx 'PathChanged=/var/spool/faxclient/%u' "$user_units/faxclient-printjobs.path" ||
    { echo "the print-job path unit does not watch the member's spool folder"; status=1; }
if command -v systemd-analyze >/dev/null; then
    mkdir -m 0700 "$prefix/units-runtime" "$prefix/units"
    cp "$user_units/faxclient-printjobs.path" "$prefix/units/"
    sed "s|^ExecStart=.*|ExecStart=$prefix/bin/faxclient|" "$user_units/faxclient-printjobs.service" \
        >"$prefix/units/faxclient-printjobs.service"
    if ! XDG_RUNTIME_DIR=$prefix/units-runtime systemd-analyze --user verify --man=no \
        "$prefix/units/faxclient-printjobs.path" "$prefix/units/faxclient-printjobs.service"; then
        echo "systemd refuses the print-job units"
        status=1
    fi
else
    echo "systemd-analyze is missing: the print-job units are not verified"
fi
grep -qx 'Name\[ko\]=팩스로 보내기' "$prefix/share/applications/faxclient-send.desktop" || { echo "no 팩스로 보내기 entry"; status=1; }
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
# The member: a home of its own, the data server in the user's faxclient.ini, a password saved in
# the clear by an older version, and a picture.
home=$prefix/home
mkdir -p "$home/.config/faxclient"
printf '[DataServer]\nHost=%s\nPort=%s\nConnectTimeoutMs=5000\n' "${address%:*}" "${address##*:}" \
    >"$home/.config/faxclient/faxclient.ini"
printf 'ID=member01\r\nPW=pass01\r\n' >"$home/.config/faxclient/qv_fax_config.txt"
printf 'GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;' \
    >"$home/scan.gif"
if [ "$(id -u)" -eq 0 ]; then
    member=faxinst$$
    useradd --no-create-home --home-dir "$home" --shell /usr/sbin/nologin "$member"
    chown -R "$member:" "$home"
    chmod 0755 "$prefix"
    as_member() { runuser -u "$member" -- env -i PATH=/usr/bin:/bin HOME="$home" "$@"; }
else
    chmod -R a-w "$prefix/lib/faxclient"
    as_member() { env -i PATH=/usr/bin:/bin HOME="$home" "$@"; }
fi
if as_member touch "$prefix/lib/faxclient/probe" 2>/dev/null; then
    echo "the member can write the installed folder"
    exit 1
fi
send() {
    as_member QT_QPA_PLATFORM=offscreen timeout 60 "$prefix/bin/faxclient" 02-123-4567 "$home/scan.gif" 1 \
        >"$prefix/send.out" 2>"$prefix/send.err"
}
for run in first second; do
    if ! send || ! grep -q '\[전송완료\] \[성공\]' "$prefix/send.err"; then
        echo "the $run command-line send as a normal user failed:"
        cat "$prefix/send.err"
        exit 1
    fi
    saved=$(tr -d '\r' <"$home/.config/faxclient/qv_fax_config.txt")
    case "$saved" in
    $'ID=member01\nPW=PROT1:'*) ;;
    *) echo "after the $run send the saved login is: $saved"; exit 1 ;;
    esac
done
[ "$(stat -c %a "$home/.config/faxclient/qv_fax_config.txt")" = 600 ] || { echo "the saved login is not 0600"; exit 1; }
[ "$(stat -c %a "$home/.config/faxclient")" = 700 ] || { echo "the user's folder is not 0700"; exit 1; }
if [ -n "$(ls -A "$prefix/lib/faxclient" | grep -v -e '^faxclient$' -e '^faxrender$' -e '^libx_msggate_r.so$' \
    -e '^msggate.ini$' -e '^packaged-install$' -e '^FONTS.txt$' -e '^msggate_passwd$' -e '^fax-queue.sh$')" ]; then
    echo "the client wrote into its installed folder:"; ls -A "$prefix/lib/faxclient"; exit 1
fi
jobs=$(find "$home/.local/share" -name job.txt | wc -l)
[ "$jobs" -eq 2 ] || { echo "$jobs jobs in the member's outbox, 2 expected"; exit 1; }
pages=$(find "$home/.local/share" -name fax.tiff | wc -l)
[ "$pages" -eq 2 ] || { echo "$pages jobs of 2 carry their fax pages"; exit 1; }
echo "installed layout and programs work, and a normal user sends with the saved login"
