#!/usr/bin/python3
"""Runs Debian's pure-ftpd on 127.0.0.1 in the foreground (root only).

pure-ftpd needs root: it logs a virtual user in by switching to that user's
ids. The one virtual user (--user/--password, a SHA-512 crypt hash in a
puredb made with pure-pw mkdb) is mapped to the system's "nobody", chrooted
to --root, which is handed to nobody so that uploads can land there. Paths
start at "/" (the root).

Writes its files into --state, listens on a free port (or --port), prints
"PORT <n>" on its standard output and hands each connection to a pure-ftpd
of its own, as inetd would (so that no port is picked ahead and lost to
another program). The sessions stay in this process's group. The programs
are the ones that
tests/harness/fetch-servers.sh unpacked into the checkout's .servers folder,
or the system's own when those are missing.

From a shell, for a benchmark:
  /usr/bin/python3 pureftpd_server.py --root /srv/xbox --state /tmp/pure-state --port 2121
"""

import argparse
import os
import pwd
import signal
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
UNPACKED = os.path.normpath(os.path.join(HERE, "..", "..", ".servers", "pure-ftpd", "usr"))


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
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(64)
    port = listener.getsockname()[1]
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

    pure = program("sbin/pure-ftpd")
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # sessions reap themselves
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    log = open(os.path.join(state, "sessions.log"), "ab")
    while True:
        connection, _ = listener.accept()
        subprocess.Popen([pure, "-l", "puredb:" + pdb, "-E", "-A", "-H"], stdin=connection, stdout=connection,
                         stderr=log, close_fds=True)
        connection.close()


if __name__ == "__main__":
    main()
