#!/usr/bin/python3
"""Runs Debian's pure-ftpd on 127.0.0.1 in the foreground (root only).

pure-ftpd needs root: it logs a virtual user in by switching to that user's
ids. The one virtual user (--user/--password, a SHA-512 crypt hash in a
puredb made with pure-pw mkdb) is mapped to the system's "nobody", chrooted
to --root, which is handed to nobody so that uploads can land there. Paths
start at "/" (the root).

Writes its files into --state, picks a free port unless --port is given,
prints "PORT <n>" on its standard output and then becomes pure-ftpd (exec,
so the process id stays the same). The programs are the ones that
tests/harness/fetch-servers.sh unpacked into the checkout's .servers folder,
or the system's own when those are missing.

From a shell, for a benchmark:
  /usr/bin/python3 pureftpd_server.py --root /srv/xbox --state /tmp/pure-state --port 2121
"""

import argparse
import os
import pwd
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
UNPACKED = os.path.normpath(os.path.join(HERE, "..", "..", ".servers", "pure-ftpd", "usr"))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def program(relative):
    unpacked = os.path.join(UNPACKED, relative)
    return unpacked if os.access(unpacked, os.X_OK) else os.path.join("/usr", relative)


def password_hash(password):
    return subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password + "\n", check=True,
                          capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description="Run pure-ftpd for benchmarks (as root).")
    parser.add_argument("--root", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--user", default="xbox")
    parser.add_argument("--password", default="xbox")
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("pure-ftpd runs only as root")

    root = os.path.abspath(options.root)
    state = os.path.abspath(options.state)
    os.makedirs(state, exist_ok=True)
    port = options.port or free_port()
    nobody = pwd.getpwnam("nobody")
    for folder, _, files in os.walk(root):
        os.chown(folder, nobody.pw_uid, nobody.pw_gid)
        for name in files:
            os.chown(os.path.join(folder, name), nobody.pw_uid, nobody.pw_gid)

    # pure-pw's passwd format: user:hash:uid:gid:gecos:home/./ and empty limits.
    passwd = os.path.join(state, "pureftpd.passwd")
    with open(passwd, "w") as out:
        out.write("%s:%s:%d:%d::%s/./::::::::::::\n" % (
            options.user, password_hash(options.password), nobody.pw_uid, nobody.pw_gid, root))
    os.chmod(passwd, 0o600)
    pdb = os.path.join(state, "pureftpd.pdb")
    subprocess.run([program("bin/pure-pw"), "mkdb", pdb, "-f", passwd], check=True)

    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    pure = program("sbin/pure-ftpd")
    os.execv(pure, [pure, "-S", "127.0.0.1,%d" % port, "-l", "puredb:" + pdb, "-E", "-A", "-H", "-4",
                    "-c", "50", "-C", "50", "-g", os.path.join(state, "pure-ftpd.pid")])


if __name__ == "__main__":
    main()
