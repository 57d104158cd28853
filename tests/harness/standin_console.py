#!/usr/bin/python3
"""A stand-in for a console's FTP server, built on pyftpdlib.

Serves --root to one user on 127.0.0.1 and prints "PORT <n>" on its standard
output once it listens (--port 0, the default, lets the system choose).
Options switch on the quirks of the consoles' own servers:

  --console a   LIST lines "drwxr-xr-x 1 XBOX XBOX 0 2004-1-9 7:05 name" with
                CRLF, PASV refused (502), MKD of an existing folder 553,
                SITE/SIZE/MDTM 502, and the raw command "execute <path>"
  --console b   LIST lines "-rw-r--r-- 1 XBOX XBOX 10 Jan 09 2004 name" with
                LF only, MKD of an existing folder "521 directory already
                exists", MLSD in FEAT but giving bare names, SITE 550, and
                uploads that always start the file anew (REST taken, then
                ignored by STOR; APPE too)
  (a console-a stand-in knows no MLSD)
  --list-form   unix | console-a | console-b | dos (overrides the console's)
  --lf-only     end listing lines with LF alone
  --mlsd        full (pyftpdlib's own) | bare (names only) | none (502, not
                in FEAT); a LIST form other than unix implies none
  --refuse-pasv, --refuse-eprt, --mkd-exists CODE, --execute
  --extra-list-line LINE  appended as is to every LIST reply (names a real
                server cannot hold, such as "../x"); repeatable
  --intruder    before each active data connection, connect to the client's
                port from 127.0.0.2 and send junk (a rogue peer)
  --refuse-epsv EPSV answered 502 (PASV still works)
  --pasv-address IP    PASV replies name IP instead of the server's address
  --active-timeout S   give up an active data connection after S seconds
                (pyftpdlib answers "421 Active data channel timed out.")
  --refuse-rest REST answered 502
  --truncate-upload    STOR and APPE always write the file from its start
  --tvfs        FEAT lists TVFS, as servers whose LIST takes ls options do
  --list-options refuse | name   "LIST -a" answered 501, or taken for a
                missing name (550); pyftpdlib itself drops the option
  --data-rate N        a slow link: pyftpdlib's throttle on every data
                       connection, each way (a burst of N bytes, then a pause
                       of about two seconds before the next)
  --command-log FILE   every command line received, one per line ("PASS ***")
  --execute-log FILE   every "execute" line as "<folder>\t<argument>"
  --avbl BYTES         "AVBL <path>" answered "213 BYTES" (the free space, as
                       some dashboards' servers tell it)
  --avbl-file FILE     with --avbl: answered with the number in FILE instead,
                       read at each AVBL (a test changes the free space)
  --list-delay S       each LIST and MLSD waits S seconds before it is
                       answered (a link with lag; the server does nothing else
                       meanwhile)
  --list-free BYTES    the 226 after a LIST reads "226 free disk space under
                       this directory : 1.234.567.890" with BYTES, grouped

From a shell, for a demo:
  /usr/bin/python3 standin_console.py --root /srv/xbox --user xbox --password xbox --port 2121 --console a
"""

import argparse
import errno
import logging
import os
import socket
import stat
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

CONSOLES = {
    "a": dict(list_form="console-a", lf_only=False, refuse_pasv=True, mkd_exists=553,
              execute=True, refuse_site=502, mlsd="none", truncate_upload=False),
    "b": dict(list_form="console-b", lf_only=True, refuse_pasv=False, mkd_exists=521,
              execute=False, refuse_site=550, mlsd="bare", truncate_upload=True),
}


def parse_arguments():
    parser = argparse.ArgumentParser(description="A stand-in for a console's FTP server.")
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="xbox")
    parser.add_argument("--password", default="xbox")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--console", choices=sorted(CONSOLES))
    parser.add_argument("--list-form", choices=["unix", "console-a", "console-b", "dos"])
    parser.add_argument("--lf-only", action="store_true")
    parser.add_argument("--mlsd", choices=["full", "bare", "none"])
    parser.add_argument("--refuse-pasv", action="store_true")
    parser.add_argument("--refuse-eprt", action="store_true")
    parser.add_argument("--mkd-exists", type=int)
    parser.add_argument("--execute", action="store_true")
    parser.add_argument("--intruder", action="store_true")
    parser.add_argument("--extra-list-line", action="append", default=[])
    parser.add_argument("--refuse-epsv", action="store_true")
    parser.add_argument("--pasv-address")
    parser.add_argument("--active-timeout", type=float)
    parser.add_argument("--tvfs", action="store_true")
    parser.add_argument("--refuse-rest", action="store_true")
    parser.add_argument("--truncate-upload", action="store_true")
    parser.add_argument("--list-options", choices=["refuse", "name"])
    parser.add_argument("--data-rate", type=int, default=0)
    parser.add_argument("--command-log")
    parser.add_argument("--execute-log")
    parser.add_argument("--avbl", type=int)
    parser.add_argument("--avbl-file")
    parser.add_argument("--list-delay", type=float, default=0.0)
    parser.add_argument("--list-free", type=int)
    options = parser.parse_args()

    quirks = dict(list_form="unix", lf_only=False, refuse_pasv=False, mkd_exists=None,
                  execute=False, refuse_site=None, mlsd="full", truncate_upload=False)
    if options.console:
        quirks.update(CONSOLES[options.console])
    if options.list_form:
        quirks["list_form"] = options.list_form
        if options.list_form != "unix" and quirks["mlsd"] == "full":
            quirks["mlsd"] = "none"  # so that the LIST form is what a client reads
    if options.mlsd:
        quirks["mlsd"] = options.mlsd
    for flag in ("lf_only", "refuse_pasv", "execute", "truncate_upload"):
        if getattr(options, flag):
            quirks[flag] = True
    if options.mkd_exists:
        quirks["mkd_exists"] = options.mkd_exists
    quirks["refuse_eprt"] = options.refuse_eprt
    quirks["intruder"] = options.intruder
    quirks["extra_lines"] = options.extra_list_line
    quirks["refuse_epsv"] = options.refuse_epsv
    quirks["refuse_rest"] = options.refuse_rest
    quirks["tvfs"] = options.tvfs
    quirks["list_options"] = options.list_options
    return options, quirks


def append_line(path, text):
    if path:
        with open(path, "ab") as log:
            log.write(text.encode("utf8", "surrogateescape") + b"\n")


def make_filesystem(quirks):
    class ConsoleFS(AbstractedFS):
        def format_list(self, basedir, listing, ignore_err=True):
            for line in self.format_own_list(basedir, listing, ignore_err):
                yield line
            for extra in quirks["extra_lines"]:
                yield (extra + ("\n" if quirks["lf_only"] else "\r\n")).encode("utf8", "surrogateescape")

        def format_own_list(self, basedir, listing, ignore_err):
            form = quirks["list_form"]
            if form == "unix":
                for line in AbstractedFS.format_list(self, basedir, listing, ignore_err):
                    yield line[:-2] + b"\n" if quirks["lf_only"] else line
                return
            end = "\n" if quirks["lf_only"] else "\r\n"
            for name in listing:
                try:
                    st = self.stat(os.path.join(basedir, name))
                except OSError:
                    if ignore_err:
                        continue
                    raise
                is_dir = stat.S_ISDIR(st.st_mode)
                size = 0 if is_dir else st.st_size
                t = time.localtime(st.st_mtime)
                if form == "console-a":
                    line = "%s 1 XBOX XBOX %d %d-%d-%d %d:%d %s" % (
                        "drwxr-xr-x" if is_dir else "-rw-r--r--", size,
                        t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, name)
                elif form == "console-b":
                    line = "%s 1 XBOX XBOX %d %s %02d %d %s" % (
                        "drwxr-xr-x" if is_dir else "-rw-r--r--", size,
                        MONTHS[t.tm_mon - 1], t.tm_mday, t.tm_year, name)
                else:  # dos
                    hour = t.tm_hour % 12 or 12
                    clock = "%02d:%02d%s" % (hour, t.tm_min, "PM" if t.tm_hour >= 12 else "AM")
                    what = "%-14s" % "<DIR>" if is_dir else "%14d" % size
                    line = "%02d-%02d-%02d  %s       %s %s" % (
                        t.tm_mon, t.tm_mday, t.tm_year % 100, clock, what, name)
                yield (line + end).encode("utf8", "surrogateescape")

        def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
            if quirks["mlsd"] == "bare":
                for name in listing:
                    yield (name + "\r\n").encode("utf8", "surrogateescape")
                return
            for line in AbstractedFS.format_mlsx(self, basedir, listing, perms, facts, ignore_err):
                yield line

    return ConsoleFS


def make_handler(options, quirks):
    commands = dict(proto_cmds)
    if options.avbl is not None:
        commands["AVBL"] = dict(perm="l", auth=True, arg=None, help="Syntax: AVBL [<SP> path] (free space).")
    if quirks["execute"]:
        commands["EXECUTE"] = dict(perm=None, auth=True, arg=True, help="Syntax: execute <SP> path (start an XBE).")

    class ConsoleHandler(FTPHandler):
        proto_cmds = commands
        unicode_errors = "surrogateescape"
        banner = "stand-in console FTP server ready."
        auth_failed_timeout = 0.2

        def push(self, text):
            # Replies may quote 8-bit names (MKD's 257): keep their bytes.
            FTPHandler.push(self, text) if text.isascii() else \
                super(FTPHandler, self).push(text.encode("utf8", "surrogateescape"))

        def pre_process_command(self, line, cmd, arg):
            if cmd == "PASS":
                append_line(options.command_log, "PASS ***")
            else:
                append_line(options.command_log, line)
            if cmd == "LIST" and arg.startswith("-") and quirks["list_options"] == "refuse":
                return self.respond("501 LIST takes no options.")
            if cmd == "LIST" and arg.startswith("-") and quirks["list_options"] == "name":
                return self.respond("550 %s: No such file or directory." % arg)
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def ftp_PASV(self, line):
            if quirks["refuse_pasv"]:
                return self.respond("502 PASV not implemented.")
            return FTPHandler.ftp_PASV(self, line)

        def ftp_EPSV(self, line):
            if quirks["refuse_pasv"] or quirks["refuse_epsv"]:
                return self.respond("502 EPSV not implemented.")
            return FTPHandler.ftp_EPSV(self, line)

        def ftp_EPRT(self, line):
            if quirks["refuse_eprt"]:
                return self.respond("500 Command EPRT not understood.")
            if quirks["intruder"]:
                try:
                    _, _, host, port, _ = line.split(line[0])
                    self.intrude(host, int(port))
                except ValueError:
                    pass
            return FTPHandler.ftp_EPRT(self, line)

        def ftp_PORT(self, line):
            if quirks["intruder"]:
                try:
                    parts = line.split(",")
                    self.intrude(".".join(parts[:4]), int(parts[4]) * 256 + int(parts[5]))
                except (ValueError, IndexError):
                    pass
            return FTPHandler.ftp_PORT(self, line)

        def intrude(self, host, port):
            rogue = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            rogue.settimeout(2)
            try:
                rogue.bind(("127.0.0.2", 0))
                rogue.connect((host, port))
                rogue.sendall(b"INTRUDER DATA\r\n" * 64)
            except OSError:
                pass
            finally:
                rogue.close()

        def ftp_REST(self, line):
            if quirks["refuse_rest"]:
                return self.respond("502 REST not implemented.")
            return FTPHandler.ftp_REST(self, line)

        def ftp_STOR(self, file, mode="w"):
            if quirks["truncate_upload"]:
                self._restart_position = 0
                mode = "w"
            return FTPHandler.ftp_STOR(self, file, mode)

        def ftp_MKD(self, path):
            if quirks["mkd_exists"] and os.path.exists(path):
                if quirks["mkd_exists"] == 521:
                    return self.respond("521 directory already exists")
                return self.respond("%d Cannot create directory." % quirks["mkd_exists"])
            return FTPHandler.ftp_MKD(self, path)

        def ftp_SITE_HELP(self, line):
            if quirks["refuse_site"]:
                return self.respond("%d SITE not implemented." % quirks["refuse_site"])
            return FTPHandler.ftp_SITE_HELP(self, line)

        def ftp_SIZE(self, path):
            if quirks["refuse_site"] == 502:
                return self.respond("502 SIZE not implemented.")
            return FTPHandler.ftp_SIZE(self, path)

        def ftp_MDTM(self, path):
            if quirks["refuse_site"] == 502:
                return self.respond("502 MDTM not implemented.")
            return FTPHandler.ftp_MDTM(self, path)

        def ftp_FEAT(self, line):
            if quirks["tvfs"]:
                self.push("211-Features:\r\n EPRT\r\n EPSV\r\n PASV\r\n TVFS\r\n")
                return self.respond("211 End")
            if quirks["mlsd"] == "bare":
                self.push("211-Features:\r\n MLSD\r\n EPRT\r\n")
                return self.respond("211 End")
            if quirks["mlsd"] == "none":
                self.push("211-Features:\r\n EPRT\r\n")
                return self.respond("211 End")
            return FTPHandler.ftp_FEAT(self, line)

        def ftp_MLSD(self, path):
            if quirks["mlsd"] == "none":
                return self.respond("502 MLSD not implemented.")
            time.sleep(options.list_delay)
            return FTPHandler.ftp_MLSD(self, path)

        def ftp_LIST(self, path):
            time.sleep(options.list_delay)
            return FTPHandler.ftp_LIST(self, path)

        def ftp_AVBL(self, path):
            free = options.avbl
            if options.avbl_file:
                try:
                    with open(options.avbl_file) as figure:
                        free = int(figure.read().strip())
                except (OSError, ValueError):
                    pass
            self.respond("213 %d" % free)

        def ftp_EXECUTE(self, arg):
            append_line(options.execute_log, "%s\t%s" % (self.fs.cwd, arg))
            self.respond("200 Executing %s." % arg)

    ConsoleHandler.abstracted_fs = make_filesystem(quirks)
    if options.pasv_address:
        ConsoleHandler.masquerade_address = options.pasv_address
    if options.data_rate > 0:
        class SlowDTP(ThrottledDTPHandler):
            read_limit = options.data_rate
            write_limit = options.data_rate
        ConsoleHandler.dtp_handler = SlowDTP
    if options.list_free is not None:
        base_dtp = ConsoleHandler.dtp_handler

        class FreeSpaceDTP(base_dtp):
            def close(self):
                if self._resp and self._resp[0].startswith("226") and self.cmd == "LIST":
                    grouped = "{:,}".format(options.list_free).replace(",", ".")
                    self._resp = ("226 free disk space under this directory : " + grouped, self._resp[1])
                base_dtp.close(self)
        ConsoleHandler.dtp_handler = FreeSpaceDTP
    class ActiveDTP(FTPHandler.active_dtp):
        """pyftpdlib's active-mode connector, which lets go of its socket
        once it has handed it to the data channel. pyftpdlib's own keeps it
        and closes it again with its session, unregistering from the loop
        whatever connection has since been given the same descriptor: a
        client that reconnects while its old session winds down (a broken
        link) would get the greeting and then never an answer."""

        def handle_connect(self):
            FTPHandler.active_dtp.handle_connect(self)
            channel = self.cmd_channel.data_channel
            if channel is not None and channel.socket is self.socket:
                self._closed = True  # the data channel owns the socket now

    if options.active_timeout:
        ActiveDTP.timeout = options.active_timeout
    ConsoleHandler.active_dtp = ActiveDTP
    return ConsoleHandler


def main():
    options, quirks = parse_arguments()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, os.path.abspath(options.root), perm="elradfmwMT")
    handler = make_handler(options, quirks)
    handler.authorizer = authorizer
    server = FTPServer((options.host, options.port), handler)
    server.max_cons = 16
    sys.stdout.write("PORT %d\n" % server.socket.getsockname()[1])
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
