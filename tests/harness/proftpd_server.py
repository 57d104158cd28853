#!/usr/bin/python3
"""Runs Debian's proftpd on 127.0.0.1 (or --host) as the current user, in the foreground.

Writes a proftpd.conf, a password file (one user, --user/--password) and the
state files into --state (a folder of its own), listens on a free port (or
--port), prints "PORT <n>" on its standard output and hands each connection
to a proftpd of its own, as inetd would (proftpd's own listener would have
to be given a port picked in advance, which another program may take first).
The sessions stay in this process's group. The user's home, where a
login lands, is --root; paths are the real absolute paths (no chroot).
Like Debian's default, it refuses an upload that goes on from an offset
(REST before STOR, or APPE) unless --store-restart is given.

From a shell, for a demo:
  /usr/bin/python3 proftpd_server.py --root /srv/xbox --state /tmp/proftpd-state --port 2121
"""

import argparse
import grp
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys


def password_hash(password):
    return subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password + "\n", check=True,
                          capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description="Run proftpd for tests.")
    parser.add_argument("--root", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--user", default="xbox")
    parser.add_argument("--password", default="xbox")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--store-restart", action="store_true")
    parser.add_argument("--proftpd", default=shutil.which("proftpd") or "/usr/sbin/proftpd")
    options = parser.parse_args()

    root = os.path.abspath(options.root)
    state = os.path.abspath(options.state)
    os.makedirs(state, exist_ok=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((options.host, options.port))
    listener.listen(64)
    port = listener.getsockname()[1]
    uid, gid = os.getuid(), os.getgid()
    user_name = pwd.getpwuid(uid).pw_name
    group_name = grp.getgrgid(gid).gr_name

    passwd = os.path.join(state, "ftpd.passwd")
    with open(passwd, "w") as out:
        out.write("%s:%s:%d:%d::%s:/bin/false\n" % (options.user, password_hash(options.password), uid, gid, root))
    os.chmod(passwd, 0o600)
    group_file = os.path.join(state, "ftpd.group")
    with open(group_file, "w") as out:
        out.write("%s:x:%d:%s\n" % (group_name, gid, options.user))
    os.chmod(group_file, 0o600)

    conf = os.path.join(state, "proftpd.conf")
    with open(conf, "w") as out:
        out.write("""ServerName "quaylift test proftpd"
ServerType inetd
Port {port}
DefaultAddress {host}
DefaultServer on
UseIPv6 off
User {user}
Group {group}
{root_login}
PidFile {state}/proftpd.pid
ScoreboardFile {state}/proftpd.scoreboard
SystemLog {state}/proftpd.log
WtmpLog off
TransferLog none
UseReverseDNS off
<IfModule mod_ident.c>
  IdentLookups off
</IfModule>
ControlsEngine off
<IfModule mod_delay.c>
  DelayEngine off
  DelayTable {state}/proftpd.delay
</IfModule>
<IfModule mod_auth_pam.c>
  AuthPAM off
</IfModule>
AuthOrder mod_auth_file.c
AuthUserFile {passwd}
AuthGroupFile {group_file}
RequireValidShell off
AllowOverwrite on
AllowStoreRestart {store_restart}
MaxInstances 30
TimeoutIdle 600
Umask 022
""".format(port=port, host=options.host, user=user_name, group=group_name, state=state, passwd=passwd, group_file=group_file,
           root_login="RootLogin on" if uid == 0 else "", store_restart="on" if options.store_restart else "off"))

    signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # sessions reap themselves
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    log = open(os.path.join(state, "sessions.log"), "ab")
    while True:
        connection, _ = listener.accept()
        subprocess.Popen([options.proftpd, "-q", "-c", conf], stdin=connection, stdout=connection, stderr=log,
                         close_fds=True)
        connection.close()


if __name__ == "__main__":
    main()
