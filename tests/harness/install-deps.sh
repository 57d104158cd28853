#!/bin/sh
# Installs what the FTP test harness runs: the stand-in console (pyftpdlib for
# Debian's /usr/bin/python3), proftpd with openssl for its password file,
# vsftpd and pure-ftpd unpacked into the checkout (fetch-servers.sh), and
# curl and lftp for the benchmarks. The servers are started by the tests
# themselves on 127.0.0.1 high ports; nothing listens on port 21.
set -e
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -x /usr/sbin/proftpd ] && /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null \
   && command -v openssl >/dev/null && command -v curl >/dev/null && command -v lftp >/dev/null; then
    exec "$HERE/fetch-servers.sh"
fi
export DEBIAN_FRONTEND=noninteractive
# Keep the packages' own daemons from starting on install.
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends python3-pyftpdlib proftpd-core openssl curl lftp \
    libwrap0 libpam0g libcap2 libssl3 libsodium23 libcrypt1
"$HERE/fetch-servers.sh"
