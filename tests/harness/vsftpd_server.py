#!/usr/bin/python3
"""Runs Debian's vsftpd on 127.0.0.1 as the current user, in the foreground.

vsftpd runs as whoever starts it (run_as_launching_user), which allows one
kind of login only: anonymous. The anonymous user ("anonymous" or "ftp", any
password) lands in --root and may read, write, create, delete and rename
there. There is no chroot: paths are the real absolute paths.

Writes vsftpd.conf into --state, listens on a free port (or --port), prints
"PORT <n>" on its standard output and hands each connection to a vsftpd of
its own, as inetd would (vsftpd's own listener would have to be given a
port picked in advance, which another program may take first). The
sessions stay in this process's group. The program is the one that
tests/harness/fetch-servers.sh unpacked into the checkout's .servers folder,
or the system's own when that is missing (--vsftpd names another).

  --connect-timeout S   how long the server tries to open an active-mode
                        data connection before it answers 425 (default 60)

From a shell, for a demo:
  /usr/bin/python3 vsftpd_server.py --root /srv/xbox --state /tmp/vsftpd-state --port 2121
"""

import argparse
import os
import signal
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
UNPACKED = os.path.join(HERE, "..", "..", ".servers", "vsftpd", "usr", "sbin", "vsftpd")


def default_program():
    for candidate in (os.path.normpath(UNPACKED), "/usr/sbin/vsftpd"):
        if os.access(candidate, os.X_OK):
            return candidate
    return os.path.normpath(UNPACKED)


def main():
    parser = argparse.ArgumentParser(description="Run vsftpd for tests.")
    parser.add_argument("--root", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--connect-timeout", type=int, default=60)
    parser.add_argument("--vsftpd", default=default_program())
    options = parser.parse_args()

    root = os.path.abspath(options.root)
    state = os.path.abspath(options.state)
    os.makedirs(state, exist_ok=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(64)
    port = listener.getsockname()[1]

    conf = os.path.join(state, "vsftpd.conf")
    with open(conf, "w") as out:
        out.write("""listen=NO
listen_ipv6=NO
run_as_launching_user=YES
seccomp_sandbox=NO
local_enable=NO
anonymous_enable=YES
anon_root={root}
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
connect_from_port_20=NO
connect_timeout={connect_timeout}
port_enable=YES
pasv_enable=YES
tcp_wrappers=NO
max_clients=0
max_per_ip=0
xferlog_enable=NO
syslog_enable=NO
vsftpd_log_file={state}/vsftpd.log
ftpd_banner=quaylift test vsftpd
""".format(root=root, state=state, connect_timeout=options.connect_timeout))
    os.chmod(conf, 0o600)

    if not os.access(options.vsftpd, os.X_OK):
        sys.exit("vsftpd missing: %s (run tests/harness/fetch-servers.sh)" % options.vsftpd)
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # sessions reap themselves
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    log = open(os.path.join(state, "sessions.log"), "ab")
    while True:
        connection, _ = listener.accept()
        subprocess.Popen([options.vsftpd, conf], stdin=connection, stdout=connection, stderr=log,
                         close_fds=True)
        connection.close()


if __name__ == "__main__":
    main()
