#!/usr/bin/env bash
# Installs the fax client for the calling user alone, without root: into ~/.local/lib/faxclient
# with the menu entry, the "팩스로 보내기" entry of file managers and the icon in ~/.local/share.
# Such an install is the user's: the program upgrades itself there and keeps its files beside
# itself.
#   scripts/install-user.sh RELEASE [PUBLIC-KEY]
# RELEASE is a folder made by `faxrelease build` (faxclient_AU.inf and the files it lists; each is
# checked against the listed size and SHA-256) or a build tree (its bin/faxclient and gateway
# library). PUBLIC-KEY, the operator's upgrade-key.pub, turns on the upgrades.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source=${1:?usage: install-user.sh RELEASE-FOLDER-or-BUILD-TREE [upgrade-key.pub]}
key=${2:-}
data=${XDG_DATA_HOME:-$HOME/.local/share}
target=${FAXCLIENT_USER_DIR:-$HOME/.local/lib/faxclient}

staging=$(mktemp -d "${TMPDIR:-/tmp}/faxclient-install.XXXXXX")
trap 'rm -rf "$staging"' EXIT

if [ -f "$source/faxclient_AU.inf" ]; then
    # The signed information file's "file SIZE SHA256 FLAG NAME" lines name every file.
    while IFS= read -r line; do
        case "$line" in file\ *) ;; *) continue ;; esac
        read -r _ size sha flag name <<<"$line"
        case "$name" in "" | . | .. | */* | .upgrade) echo "bad file name in the release: $name" >&2; exit 1 ;; esac
        [ "$(stat -c %s "$source/$name")" = "$size" ] || { echo "$name: not $size bytes" >&2; exit 1; }
        [ "$(sha256sum <"$source/$name" | cut -d' ' -f1)" = "$sha" ] || { echo "$name: SHA-256 differs" >&2; exit 1; }
        install -m "$([ "$flag" = x ] && echo 0755 || echo 0644)" "$source/$name" "$staging/$name"
    done <"$source/faxclient_AU.inf"
elif [ -x "$source/bin/faxclient" ]; then
    install -m 0755 "$source/bin/faxclient" "$source/bin/msggate_passwd" "$staging/"
    install -m 0644 "$source/bin/libx_msggate_r.so" "$staging/"
else
    echo "$source is neither a release folder (faxclient_AU.inf) nor a build tree (bin/faxclient)" >&2
    exit 1
fi
[ -x "$staging/faxclient" ] || { echo "no faxclient program in $source" >&2; exit 1; }
[ -e "$staging/msggate.ini" ] || install -m 0644 "$root/msggate/msggate.ini.demo" "$staging/msggate.ini"
[ -z "$key" ] || install -m 0644 "$key" "$staging/upgrade-key.pub"

# Files of an earlier install stay (the saved login, the user's faxclient.ini, .upgrade); the
# program files are replaced.
mkdir -p "$target"
for f in "$staging"/* "$staging"/.[!.]*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    [ "$name" = msggate.ini ] && [ -e "$target/msggate.ini" ] && continue
    cp -p "$f" "$target/$name.new" && mv -f "$target/$name.new" "$target/$name"
done

mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
install -m 0644 "$root/packaging/faxclient/faxclient.svg" "$data/icons/hicolor/scalable/apps/faxclient.svg"
for entry in faxclient.desktop faxclient-send.desktop; do
    sed "s|^Exec=faxclient|Exec=\"$target/faxclient\"|" "$root/packaging/faxclient/$entry" >"$data/applications/$entry"
done
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" 2>/dev/null || true
echo "installed into $target; the menu entry is in $data/applications"
