#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test.
# Idempotent: packages already present are left alone. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config git
    # client: Qt 6 widgets, network, test, designer forms, offscreen/xvfb for tests and screenshots
    qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev qt6-l10n-tools
    xvfb xauth x11-utils
    # Qt's own texts (standard buttons, file dialog) in Korean; real boxes answered in tests
    qt6-translations-l10n xdotool
    # Korean fonts standing in for GulimChe / Gulim; a bold condensed face for Impact
    fonts-nanum fonts-baekmuk fontconfig fonts-dejavu-extra
    # data server and tools
    libasio-dev libsqlite3-dev sqlite3 libpq-dev postgresql postgresql-client
    # crypto (password hashes and tickets; TLS to the data server), spreadsheet export (zlib: the
    # export reads its sheet back before it is kept)
    libsodium-dev libssl-dev openssl libxlsxwriter-dev zlib1g-dev
    # tests and benchmarks (python3: the upgrade tests' web server, the reader of exported spreadsheets)
    python3 googletest libgtest-dev libgmock-dev libbenchmark-dev
    # reading the transmission report back as a PDF reader does (pdftotext, pdffonts, pdfimages)
    poppler-utils
    # fuzzing the data server's decoders with libFuzzer (scripts/fuzz.sh)
    clang-14 libclang-rt-14-dev
    # the formatting check of the test suite (scripts/check-format.sh)
    clang-format
    # the client's desktop entries are checked with desktop-file-validate
    desktop-file-utils
    # documents to fax pages: PDF (poppler), TIFF (libtiff); the tests make documents with
    # Ghostscript and read the fax files back with libtiff's and poppler's tools
    libpoppler-qt6-dev libtiff-dev poppler-utils libtiff-tools ghostscript
    # print to fax: the queue (cupsd, lpadmin/lp, pdftopdf) and, for its tests, ipptool
    cups cups-client cups-bsd cups-filters cups-ipp-utils
    # iconv lives in glibc; tzdata for the operator time zone
    tzdata
    # the operator guide's apt repository, run by its test: indexes, signatures, the key download
    apt-utils gnupg curl
    # the service on several machines and its fault test (tests/cluster): replicated PostgreSQL under
    # Patroni with etcd, HAProxy in front of the faxdbd, nftables to cut a host off
    patroni etcd-server etcd-client haproxy nftables iproute2
    # the data server benchmark's anchor: pgbench through a connection pooler (bench/server/run.sh)
    pgbouncer
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
