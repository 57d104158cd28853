#!/bin/sh
# Unpacks Debian's vsftpd and pure-ftpd into the checkout's .servers folder
# (git ignores it), for the test harness and the benchmarks. They cannot be
# installed as packages beside proftpd-core (the three conflict), so each is
# fetched as a .deb with apt-get download and unpacked with dpkg-deb -x:
#   .servers/vsftpd/usr/sbin/vsftpd
#   .servers/pure-ftpd/usr/sbin/pure-ftpd, .servers/pure-ftpd/usr/bin/pure-pw
# Their libraries come from ordinary packages (install-deps.sh lists them).
# Nothing is started; nothing listens on port 21. Runs as any user.
set -e
HERE="$(cd "$(dirname "$0")" && pwd)"
SERVERS="$HERE/../../.servers"
mkdir -p "$SERVERS"
SERVERS="$(cd "$SERVERS" && pwd)"

# package  program that shows it is unpacked
need=""
[ -x "$SERVERS/vsftpd/usr/sbin/vsftpd" ] || need="$need vsftpd"
[ -x "$SERVERS/pure-ftpd/usr/sbin/pure-ftpd" ] || need="$need pure-ftpd"
[ -n "$need" ] || exit 0

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
cd "$work"
# apt's download user must be able to write here.
if ! apt-get download $need >download.log 2>&1; then
    # No package lists yet (a fresh machine): fetch them once.
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq
    else
        sudo apt-get update -qq
    fi
    apt-get download $need >download.log 2>&1 || { cat download.log >&2; exit 1; }
fi
for package in $need; do
    deb="$(ls "$work"/${package}_*.deb)"
    rm -rf "$SERVERS/$package"
    dpkg-deb -x "$deb" "$SERVERS/$package"
    echo "unpacked $(basename "$deb") into $SERVERS/$package"
done
