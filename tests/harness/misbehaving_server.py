#!/usr/bin/python3
"""An FTP server that misbehaves on purpose, for tests of the client.

Plain sockets, one thread per control connection. Serves --root to one user
on 127.0.0.1 like an ordinary server (Unix LIST lines, active and passive
data connections, RETR/STOR/SIZE, folder commands) and prints "PORT <n>" on
its standard output once it listens. Paths are virtual ("/" is --root). One
--fault switches on one kind of misbehaviour:

Reply faults (they hit the reply to --fault-command; default "greeting",
else an FTP verb such as CWD, LIST, USER):
  trickle        the reply comes as a multi-line reply, one line every
                 --trickle-ms ms; --trickle-lines lines before its last line
                 (0: it never ends)
  endless-reply  a multi-line reply that never ends, lines of --line-bytes
                 (default 80) as fast as the client reads
  long-lines     the same with lines of 60 KB (--line-bytes 61440)
  endless-line   one reply line that never ends (no line end, ever)
  silent         no reply at all; the connection stays open

Data faults (LIST/NLST/MLSD for listings, RETR for downloads; --fault-command
narrows foreign-peer to one of LIST or RETR):
  huge-listing   a LIST of --listing-bytes (default 200 MiB) of well-formed
                 lines (made on the fly, never stored), then 226; lines are
                 --line-bytes long when that is given
  list-refused   LIST answered --refuse-code (default 550), no data connection
  list-stall     LIST: 150, the data connection, half of the listing, then
                 silence on both connections
  foreign-peer   active mode: a peer on 127.0.0.2 connects to the client's
                 announced port and sends junk; the server's own connection
                 never comes; then "150" and "226" as if all went well
  port-refused   EPRT and PORT answered --refuse-code (default 500)
  retr-426       RETR: --cut-bytes of the file (default half), then the data
                 connection closes and "426 Connection closed; transfer aborted."
  retr-drop      RETR: --cut-bytes, then both connections close, no reply
  retr-short     RETR: --cut-bytes (default half), then 226
  retr-long      RETR: the whole file and --extra-bytes more (default 1000), then 226
  late-data      active mode, LIST/NLST/MLSD and RETR: "150" and "226" first,
                 then, --late-ms later (default 200), the data connection with
                 the whole listing or file (what a client sees through a relay
                 that passes the control line before it has made the data
                 connection)
  bad-names      every LIST (in --fault-path only, if given) lists, besides
                 the real entries, folders named "../escape", "a/b", "a\\b",
                 "nul<NUL>x", "" (empty), ".", ".." and 300 x "n"; --bad-name
                 NAME or --bad-name-hex HEX (repeatable; hex for names that
                 hold NUL) replace that set; --bad-names-as-files lists them
                 as files of 5 bytes instead. CWD and RETR follow such a name
                 as a plain path, so "../escape" of /E/Games is /E/escape.

  disk-full      STOR (of --fault-path, if given): the disk takes no more, in
                 the --disk-full-form given: "at-open" (the STOR itself answered
                 "452 Insufficient storage space"), "reply-then-reset" (after
                 --cut-bytes of data, "452 Transfer aborted: no space left on
                 device", then the data connection is reset), "reset-then-reply"
                 (after --cut-bytes, the data connection is reset, then, a
                 moment later, "552 Exceeded storage allocation"); what was
                 written stays on disk

Listing, size and connection faults (a block of their own):
  list-negative-sizes  LIST prints each file of 2 GiB or more with its size
                 as a signed 32-bit number (3 GiB as -1073741824), as one
                 dashboard does
  list-sizes     LIST prints the files named by --listed-size NAME=TEXT with
                 TEXT for their size (2^64-1, a size past the real file...)
  list-odd-lines LIST adds each --odd-line TEXT as a line of its own (an
                 unknown date form, garbage)
  reply-421      the reply to --fault-command (default "greeting"; "RETR" or
                 "LIST": the reply that ends the transfer) is "421 Service
                 not available, closing control connection." and the server
                 closes the connection
  eprt-refused   EPRT answered --refuse-code (default 500); PORT works
  --rest         REST is taken (350) and the next RETR sends the file from
                 there (otherwise REST is an unknown command)
  RETR after REST, and of files above 16 MiB, streams the file from disk
  (a sparse file of gigabytes costs no memory); the retr-* faults leave
  such a RETR alone.

Stall faults (the server goes silent at a given point and waits, up to
--stall-seconds (default 120), for the client to give up; what it sees is
noted in --event-log, one line each: "connected", "stalled RETR",
"stalled STOR", "trickling LIST", "data closed by client", "control closed
by client", "server timed out"):
  greet-never    no greeting, ever; the connection stays open
  retr-stall     RETR: 150, --cut-bytes of the file (default half), then
                 silence on both connections with the data connection open
  stor-stall     STOR: 150, the data connection, --cut-bytes are read and
                 written to the file (default 65536), then nothing more is
                 read
  list-trickle   LIST: 150, the data connection, then the listing one byte
                 every --trickle-ms ms
  Once the client breaks the data connection off, the server answers the
  transfer with 426 and goes on, or with --stall-silent says nothing more
  (until the client closes the control connection).

Where and when (any fault):
  --fault-path P   data faults only for LIST in folder P or RETR of file P
                   (virtual paths, "/E/Games/Harbor"); reply faults only
                   while the current folder is P
  --fault-skip N   the first N commands the fault would hit are served well
  --fault-times N  the fault strikes N times, then the server behaves
                   (default 0: every time)

Other switches:
  --refuse-pasv    PASV and EPSV answered 502 (active mode only)
  --command-log F  every command line received, one per line ("PASS ***")
  --event-log F    what a stall fault saw, one line each (see above)

From a shell:
  /usr/bin/python3 misbehaving_server.py --root /tmp/x --fault trickle --trickle-ms 500
"""

import argparse
import errno
import os
import posixpath
import socket
import stat
import struct
import sys
import threading
import time

REPLY_FAULTS = {"trickle", "endless-reply", "long-lines", "endless-line", "silent"}
DATA_FAULTS = {"huge-listing", "list-refused", "list-stall", "foreign-peer", "port-refused",
               "retr-426", "retr-drop", "retr-short", "retr-long", "bad-names", "late-data",
               "disk-full"}
LIST_VERBS = {"LIST", "NLST", "MLSD"}
DEFAULT_BAD_NAMES = ["../escape", "a/b", "a\\b", "nul\0x", "", ".", "..", "n" * 300]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# --- listing, size and connection faults (a block of their own) ----------
LISTING_FAULTS = {"list-negative-sizes", "list-sizes", "list-odd-lines"}
REPLY_FAULTS.add("reply-421")
DATA_FAULTS.update(LISTING_FAULTS | {"eprt-refused"})
STREAMED_RETR_BYTES = 16 * 1024 * 1024
# --- end of the block -----------------------------------------------------


def send_and_close(data, body):
    """Sends body on a data connection and closes it; a client that went
    away meanwhile is left to its own reply."""
    try:
        data.sendall(body)
    except OSError:
        pass
    finally:
        data.close()


def parse_arguments():
    parser = argparse.ArgumentParser(description="An FTP server that misbehaves on purpose.")
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="xbox")
    parser.add_argument("--password", default="xbox")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--fault", choices=sorted(REPLY_FAULTS | DATA_FAULTS | STALL_FAULTS | {"none"}),
                        default="none")
    parser.add_argument("--fault-command")
    parser.add_argument("--fault-path")
    parser.add_argument("--fault-skip", type=int, default=0)
    parser.add_argument("--fault-times", type=int, default=0)
    parser.add_argument("--trickle-ms", type=int, default=500)
    parser.add_argument("--trickle-lines", type=int, default=0)
    parser.add_argument("--line-bytes", type=int)
    parser.add_argument("--listing-bytes", type=int, default=200 * 1024 * 1024)
    parser.add_argument("--refuse-code", type=int)
    parser.add_argument("--cut-bytes", type=int)
    parser.add_argument("--extra-bytes", type=int, default=1000)
    parser.add_argument("--late-ms", type=int, default=200)
    parser.add_argument("--bad-name", action="append")
    parser.add_argument("--bad-name-hex", action="append")
    parser.add_argument("--bad-names-as-files", action="store_true")
    parser.add_argument("--refuse-pasv", action="store_true")
    parser.add_argument("--disk-full-form", choices=["at-open", "reply-then-reset", "reset-then-reply"],
                        default="reply-then-reset")
    parser.add_argument("--command-log")
    # listing, size and connection faults
    parser.add_argument("--listed-size", action="append", default=[])
    parser.add_argument("--odd-line", action="append", default=[])
    parser.add_argument("--rest", action="store_true")
    add_stall_arguments(parser)
    options = parser.parse_args()
    if options.line_bytes is None:
        options.line_bytes = 61440 if options.fault == "long-lines" else 0
    if options.fault_command is None and options.fault in REPLY_FAULTS:
        options.fault_command = "greeting"
    if options.fault_command:
        options.fault_command = options.fault_command.upper() if options.fault_command != "greeting" else "greeting"
    if options.bad_name_hex:
        options.bad_name = (options.bad_name or []) + \
            [bytes.fromhex(h).decode("utf8", "surrogateescape") for h in options.bad_name_hex]
    if options.bad_name is None:
        options.bad_name = DEFAULT_BAD_NAMES
    options.root = os.path.abspath(options.root)
    return options


class Fault:
    """Counts the commands a fault would hit, for --fault-skip and --fault-times."""

    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.seen = 0

    def strikes(self, name):
        if self.options.fault != name:
            return False
        with self.lock:
            self.seen += 1
            if self.seen <= self.options.fault_skip:
                return False
            times = self.options.fault_times
            return times == 0 or self.seen - self.options.fault_skip <= times


class Gone(Exception):
    """The client has gone (or the fault ends the session)."""


class Session(threading.Thread):
    def __init__(self, options, fault, log_lock, control):
        threading.Thread.__init__(self, daemon=True)
        self.options = options
        self.fault = fault
        self.log_lock = log_lock
        self.control = control
        self.cwd = "/"
        self.logged_in = False
        self.user = None
        self.active = None        # (host, port) of EPRT/PORT
        self.passive = None       # listening socket of PASV/EPSV
        self.rename_from = None
        self.received = b""

    # --- plumbing -------------------------------------------------------

    def send(self, text):
        if isinstance(text, str):
            text = text.encode("utf8", "surrogateescape")
        try:
            self.control.sendall(text)
        except OSError:
            raise Gone()

    def reply(self, code, text):
        self.send("%d %s\r\n" % (code, text))

    def read_line(self):
        while b"\n" not in self.received:
            try:
                chunk = self.control.recv(4096)
            except OSError:
                raise Gone()
            if not chunk:
                raise Gone()
            self.received += chunk
        line, self.received = self.received.split(b"\n", 1)
        return line.rstrip(b"\r").decode("utf8", "surrogateescape")

    def log(self, line):
        if not self.options.command_log:
            return
        with self.log_lock:
            with open(self.options.command_log, "ab") as out:
                out.write(line.encode("utf8", "surrogateescape") + b"\n")

    def virtual(self, argument):
        path = posixpath.normpath(posixpath.join(self.cwd, argument or "."))
        if path.startswith("//"):
            path = "/" + path.lstrip("/")
        return path if path.startswith("/") else "/" + path

    def real(self, virtual_path):
        return self.options.root + ("" if virtual_path == "/" else virtual_path)

    def in_fault_path(self, virtual_path):
        return self.options.fault_path is None or \
            posixpath.normpath(self.options.fault_path) == virtual_path

    # --- misbehaving replies -------------------------------------------

    def reply_fault_hits(self, verb):
        if self.options.fault not in REPLY_FAULTS or self.options.fault_command != verb:
            return False
        if not self.in_fault_path(self.cwd):
            return False
        return self.fault.strikes(self.options.fault)

    def bad_reply(self, code, text):
        fault = self.options.fault
        width = self.options.line_bytes
        if fault == "reply-421":
            self.closing_reply()
        if fault == "silent":
            while True:  # until the client goes
                self.read_line()
        if fault == "endless-line":
            self.send("%d " % code)
            block = b"x" * 65536
            while True:
                self.send(block)
        if fault == "trickle":
            count = 0
            while self.options.trickle_lines == 0 or count < self.options.trickle_lines:
                self.send("%d-%s (line %d)\r\n" % (code, text, count + 1))
                count += 1
                time.sleep(self.options.trickle_ms / 1000.0)
            self.reply(code, text)
            return
        # endless-reply, long-lines
        filler = max(width, 80) - 6
        line = ("%d-" % code).encode() + b"y" * filler + b"\r\n"
        block = line * max(1, 65536 // len(line))
        while True:
            self.send(block)

    def answer(self, verb, code, text):
        """The reply to verb, misbehaving where the fault says so."""
        if self.reply_fault_hits(verb):
            self.bad_reply(code, text)
        else:
            self.reply(code, text)

    # --- data connections ----------------------------------------------

    def open_data(self):
        if self.passive is not None:
            listener, self.passive = self.passive, None
            listener.settimeout(10)
            try:
                data, _ = listener.accept()
            finally:
                listener.close()
            return data
        if self.active is None:
            return None
        host, port = self.active
        self.active = None
        data = socket.create_connection((host, port), timeout=10,
                                        source_address=(self.control.getsockname()[0], 0))
        return data

    def intrude(self):
        """A foreign peer connects to the client's announced port."""
        if self.active is None:
            return
        host, port = self.active
        self.active = None
        rogue = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        rogue.settimeout(2)
        try:
            rogue.bind(("127.0.0.2", 0))
            rogue.connect((host, port))
            rogue.sendall(b"FOREIGN PEER DATA\r\n" * 64)
        except OSError:
            pass
        finally:
            rogue.close()

    def drop_data_setup(self):
        self.active = None
        if self.passive is not None:
            self.passive.close()
            self.passive = None

    # --- listings -------------------------------------------------------

    def list_line(self, name, st):
        is_dir = stat.S_ISDIR(st.st_mode)
        t = time.localtime(st.st_mtime)
        return "%s 1 xbox xbox %13d %s %02d %02d:%02d %s\r\n" % (
            "drwxr-xr-x" if is_dir else "-rw-r--r--", 0 if is_dir else st.st_size,
            MONTHS[t.tm_mon - 1], t.tm_mday, t.tm_hour, t.tm_min, name)

    def listing(self, folder, verb):
        odd = self.faulty_listing(folder, verb)
        if odd is not None:
            return odd
        real = self.real(folder)
        names = sorted(os.listdir(real))
        lines = []
        for name in names:
            try:
                st = os.stat(os.path.join(real, name))
            except OSError:
                continue
            lines.append(name + "\r\n" if verb == "NLST" else self.list_line(name, st))
        if self.options.fault == "bad-names" and verb == "LIST" and self.in_fault_path(folder) \
                and self.fault.strikes("bad-names"):
            kind, size = ("-rw-r--r--", 5) if self.options.bad_names_as_files else ("drwxr-xr-x", 0)
            for name in self.options.bad_name:
                lines.append("%s 1 xbox xbox %13d Jan 09 07:05 %s\r\n" % (kind, size, name))
        return "".join(lines).encode("utf8", "surrogateescape")

    def send_huge_listing(self, data):
        width = self.options.line_bytes
        # "-rw-r--r-- 1 xbox xbox 1 Jan 09 2004 f-BBBBBBBB-NNNNN<padding>\r\n"
        head = b"-rw-r--r-- 1 xbox xbox 1 Jan 09  2004 f-"
        per_block = 1024
        lines = []
        for i in range(per_block):
            name = b"BBBBBBBB-%05d" % i
            line = head + name
            if width > len(line) + 2:
                line += b"p" * (width - len(line) - 2)
            lines.append(line + b"\r\n")
        template = b"".join(lines)
        sent = 0
        block_number = 0
        while sent < self.options.listing_bytes:
            block = template.replace(b"BBBBBBBB", b"%08d" % block_number)
            block = block[:self.options.listing_bytes - sent]
            data.sendall(block)
            sent += len(block)
            block_number += 1

    def transfer_listing(self, verb, argument):
        if self.options.fault == "port-refused" and self.active is None and self.passive is None:
            return self.reply(425, "Use PORT or PASV first.")
        folder = self.cwd
        if argument and not argument.startswith("-"):
            folder = self.virtual(argument)
        if not os.path.isdir(self.real(folder)):
            self.drop_data_setup()
            return self.reply(550, "No such directory.")
        here = self.in_fault_path(folder)
        if here and self.options.fault == "list-refused" and self.fault.strikes("list-refused"):
            self.drop_data_setup()
            return self.reply(self.options.refuse_code or 550, "Permission denied.")
        if here and self.foreign_peer_hits(verb):
            return self.foreign_peer()
        if here and self.options.fault == "huge-listing" and verb == "LIST" and self.fault.strikes("huge-listing"):
            self.reply(150, "Here comes the directory listing.")
            data = self.open_data()
            try:
                self.send_huge_listing(data)
            except OSError:
                pass
            finally:
                data.close()
            return self.answer(verb, 226, "Directory send OK.")
        body = self.listing(folder, verb)
        if here and self.late_data_hits():
            return self.late_data(body)
        self.reply(150, "Here comes the directory listing.")
        data = self.open_data()
        if data is None:
            return self.reply(425, "Use PORT or PASV first.")
        if here and self.options.fault == "list-stall" and self.fault.strikes("list-stall"):
            try:
                data.sendall(body[:len(body) // 2])
                while True:
                    self.read_line()  # silence until the client gives up
            finally:
                data.close()
        send_and_close(data, body)
        self.answer(verb, 226, "Directory send OK.")

    def foreign_peer_hits(self, verb):
        if self.options.fault != "foreign-peer" or self.active is None:
            return False
        wanted = self.options.fault_command
        if wanted and wanted not in (verb, "greeting"):
            if not (wanted == "LIST" and verb in LIST_VERBS):
                return False
        return self.fault.strikes("foreign-peer")

    def late_data_hits(self):
        return self.options.fault == "late-data" and self.active is not None and self.fault.strikes("late-data")

    def late_data(self, body):
        """The replies first, the data connection after them."""
        self.reply(150, "Opening data connection.")
        self.reply(226, "Transfer complete.")
        time.sleep(self.options.late_ms / 1000.0)
        try:
            data = self.open_data()
        except OSError:
            return  # the client gave up waiting
        send_and_close(data, body)

    def foreign_peer(self):
        self.intrude()
        self.reply(150, "Opening data connection.")
        time.sleep(0.05)
        self.reply(226, "Transfer complete.")

    # --- commands -------------------------------------------------------

    def probed_only(self):
        """Whether the peer closed at once without a word: the harness checking
        that the port accepts. Such a visit does not count as a strike."""
        self.control.settimeout(0.05)
        try:
            return self.control.recv(1, socket.MSG_PEEK) == b""
        except socket.timeout:
            return False
        except OSError:
            return True
        finally:
            self.control.settimeout(None)

    def run(self):
        try:
            if never_greets(self):
                return
            if self.options.fault_command == "greeting" and self.probed_only():
                return
            self.answer("greeting", 220, "misbehaving FTP server ready.")
            while True:
                line = self.read_line()
                verb, _, argument = line.partition(" ")
                verb = verb.upper()
                self.log("PASS ***" if verb == "PASS" else line)
                if verb == "QUIT":
                    self.reply(221, "Goodbye.")
                    break
                self.command(verb, argument)
        except Gone:
            pass
        except Exception as error:  # a fault of the harness: say it, end the session
            sys.stderr.write("misbehaving_server: %r\n" % (error,))
        finally:
            self.drop_data_setup()
            try:
                self.control.close()
            except OSError:
                pass

    def command(self, verb, argument):
        if verb == "USER":
            self.user = argument
            return self.answer(verb, 331, "Please specify the password.")
        if verb == "PASS":
            if self.user == self.options.user and argument == self.options.password:
                self.logged_in = True
                return self.answer(verb, 230, "Login successful.")
            return self.answer(verb, 530, "Login incorrect.")
        if not self.logged_in:
            return self.reply(530, "Please login with USER and PASS.")
        if stall_fault_takes(self, verb, argument):
            return
        handler = getattr(self, "ftp_" + verb, None)
        if handler is None:
            return self.answer(verb, 500, "Unknown command.")
        handler(verb, argument)

    def ftp_SYST(self, verb, argument):
        self.answer(verb, 215, "UNIX Type: L8")

    def ftp_NOOP(self, verb, argument):
        self.answer(verb, 200, "NOOP ok.")

    def ftp_FEAT(self, verb, argument):
        self.send("211-Features:\r\n EPRT\r\n EPSV\r\n PASV\r\n SIZE\r\n")
        self.answer(verb, 211, "End")

    def ftp_TYPE(self, verb, argument):
        if argument.upper() in ("I", "A", "L 8", "A N"):
            return self.answer(verb, 200, "Type set.")
        self.answer(verb, 504, "Type not supported.")

    def ftp_PWD(self, verb, argument):
        self.answer(verb, 257, '"%s" is the current directory.' % self.cwd.replace('"', '""'))

    def ftp_CWD(self, verb, argument):
        target = self.virtual(argument)
        if os.path.isdir(self.real(target)):
            self.cwd = target
            return self.answer(verb, 250, "Directory successfully changed.")
        self.answer(verb, 550, "Failed to change directory.")

    def ftp_CDUP(self, verb, argument):
        self.ftp_CWD(verb, "..")

    def ftp_MKD(self, verb, argument):
        target = self.virtual(argument)
        try:
            os.mkdir(self.real(target))
        except OSError:
            return self.answer(verb, 550, "Create directory operation failed.")
        self.answer(verb, 257, '"%s" created.' % target.replace('"', '""'))

    def ftp_RMD(self, verb, argument):
        try:
            os.rmdir(self.real(self.virtual(argument)))
        except OSError:
            return self.answer(verb, 550, "Remove directory operation failed.")
        self.answer(verb, 250, "Remove directory operation successful.")

    def ftp_DELE(self, verb, argument):
        try:
            os.unlink(self.real(self.virtual(argument)))
        except OSError:
            return self.answer(verb, 550, "Delete operation failed.")
        self.answer(verb, 250, "Delete operation successful.")

    def ftp_RNFR(self, verb, argument):
        target = self.virtual(argument)
        if not os.path.exists(self.real(target)):
            return self.answer(verb, 550, "RNFR command failed.")
        self.rename_from = target
        self.answer(verb, 350, "Ready for RNTO.")

    def ftp_RNTO(self, verb, argument):
        if self.rename_from is None:
            return self.answer(verb, 503, "RNFR required first.")
        source, self.rename_from = self.rename_from, None
        try:
            os.rename(self.real(source), self.real(self.virtual(argument)))
        except OSError:
            return self.answer(verb, 550, "Rename failed.")
        self.answer(verb, 250, "Rename successful.")

    def ftp_SIZE(self, verb, argument):
        try:
            st = os.stat(self.real(self.virtual(argument)))
        except OSError:
            return self.answer(verb, 550, "Could not get file size.")
        if stat.S_ISDIR(st.st_mode):
            return self.answer(verb, 550, "Could not get file size.")
        self.answer(verb, 213, str(st.st_size))

    def ftp_EXECUTE(self, verb, argument):
        self.answer(verb, 200, "Executing %s." % argument)

    def port_refused(self, verb):
        if self.options.fault == "port-refused" and self.fault.strikes("port-refused"):
            self.drop_data_setup()
            code = self.options.refuse_code or 500
            self.reply(code, "Illegal %s command." % verb)
            return True
        return False

    def ftp_EPRT(self, verb, argument):
        if self.port_refused(verb) or self.eprt_refused(verb):
            return
        try:
            _, family, host, port, _ = argument.split(argument[0])
            if family != "1":
                return self.answer(verb, 522, "Network protocol not supported, use (1).")
            self.drop_data_setup()
            self.active = (host, int(port))
        except (ValueError, IndexError):
            return self.answer(verb, 501, "Illegal EPRT command.")
        self.answer(verb, 200, "EPRT command successful.")

    def ftp_PORT(self, verb, argument):
        if self.port_refused(verb):
            return
        try:
            parts = [int(p) for p in argument.split(",")]
            if len(parts) != 6:
                raise ValueError()
            self.drop_data_setup()
            self.active = (".".join(str(p) for p in parts[:4]), parts[4] * 256 + parts[5])
        except ValueError:
            return self.answer(verb, 501, "Illegal PORT command.")
        self.answer(verb, 200, "PORT command successful.")

    def listen_passive(self):
        self.drop_data_setup()
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind((self.control.getsockname()[0], 0))
        listener.listen(1)
        self.passive = listener
        return listener.getsockname()

    def ftp_PASV(self, verb, argument):
        if self.options.refuse_pasv:
            return self.answer(verb, 502, "PASV not implemented.")
        host, port = self.listen_passive()
        self.answer(verb, 227, "Entering Passive Mode (%s,%d,%d)." % (host.replace(".", ","), port // 256, port % 256))

    def ftp_EPSV(self, verb, argument):
        if self.options.refuse_pasv:
            return self.answer(verb, 502, "EPSV not implemented.")
        _, port = self.listen_passive()
        self.answer(verb, 229, "Entering Extended Passive Mode (|||%d|)." % port)

    def ftp_LIST(self, verb, argument):
        self.transfer_listing(verb, argument)

    def ftp_NLST(self, verb, argument):
        self.transfer_listing(verb, argument)

    def ftp_RETR(self, verb, argument):
        if self.streamed_retr(verb, argument):
            return
        target = self.virtual(argument)
        path = self.real(target)
        if not os.path.isfile(path):
            self.drop_data_setup()
            return self.answer(verb, 550, "Failed to open file.")
        here = self.in_fault_path(target)
        if here and self.foreign_peer_hits(verb):
            return self.foreign_peer()
        fault = None
        if here and self.options.fault in ("retr-426", "retr-drop", "retr-short", "retr-long") \
                and self.fault.strikes(self.options.fault):
            fault = self.options.fault
        with open(path, "rb") as source:
            content = source.read()
        if here and self.late_data_hits():
            return self.late_data(content)
        cut = self.options.cut_bytes if self.options.cut_bytes is not None else len(content) // 2
        if fault in ("retr-426", "retr-drop", "retr-short"):
            content = content[:cut]
        elif fault == "retr-long":
            content += b"\xa5" * self.options.extra_bytes
        self.reply(150, "Opening BINARY mode data connection for %s (%d bytes)." % (argument, os.path.getsize(path)))
        data = self.open_data()
        if data is None:
            return self.reply(425, "Use PORT or PASV first.")
        try:
            data.sendall(content)
        except OSError:
            data.close()
            return self.reply(426, "Connection closed; transfer aborted.")
        data.close()
        if fault == "retr-426":
            return self.reply(426, "Connection closed; transfer aborted.")
        if fault == "retr-drop":
            raise Gone()
        self.answer(verb, 226, "Transfer complete.")

    def disk_full(self, verb, target):
        """The disk takes no more: the STOR refused (no file made), or its
        data cut off after --cut-bytes with the reply before or after the
        reset (what arrived stays)."""
        form = self.options.disk_full_form
        if form == "at-open":
            self.drop_data_setup()
            return self.answer(verb, 452, "Insufficient storage space.")
        with open(self.real(target), "wb") as out:
            return self.disk_full_data(out)

    def disk_full_data(self, out):
        form = self.options.disk_full_form
        self.reply(150, "Ok to send data.")
        data = self.open_data()
        if data is None:
            return self.reply(425, "Use PORT or PASV first.")
        left = self.options.cut_bytes if self.options.cut_bytes is not None else 65536
        try:
            while left > 0:
                chunk = data.recv(min(left, 262144))
                if not chunk:
                    break
                out.write(chunk)
                left -= len(chunk)
            out.flush()
            if form == "reply-then-reset":
                self.reply(452, "Transfer aborted: no space left on device.")
        finally:
            # A reset, not an orderly close: what the client still sends is refused.
            data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            data.close()
        if form == "reset-then-reply":
            time.sleep(0.2)
            self.reply(552, "Exceeded storage allocation.")

    def ftp_STOR(self, verb, argument):
        target = self.virtual(argument)
        if self.options.fault == "disk-full" and self.in_fault_path(target) and self.fault.strikes("disk-full"):
            return self.disk_full(verb, target)
        try:
            out = open(self.real(target), "wb")
        except OSError:
            self.drop_data_setup()
            return self.answer(verb, 553, "Could not create file.")
        with out:
            self.reply(150, "Ok to send data.")
            data = self.open_data()
            if data is None:
                return self.reply(425, "Use PORT or PASV first.")
            try:
                while True:
                    chunk = data.recv(262144)
                    if not chunk:
                        break
                    out.write(chunk)
            finally:
                data.close()
        self.answer(verb, 226, "Transfer complete.")

    # --- listing, size and connection faults (a block of their own) -----

    def closing_reply(self):
        """421, and the control connection closes."""
        self.reply(421, "Service not available, closing control connection.")
        raise Gone()

    def eprt_refused(self, verb):
        if self.options.fault == "eprt-refused" and self.fault.strikes("eprt-refused"):
            self.drop_data_setup()
            self.reply(self.options.refuse_code or 500, "EPRT not understood.")
            return True
        return False

    def ftp_REST(self, verb, argument):
        if not self.options.rest:
            return self.answer(verb, 500, "Unknown command.")
        try:
            offset = int(argument)
            if offset < 0:
                raise ValueError()
        except ValueError:
            return self.answer(verb, 501, "Invalid REST parameter.")
        self.rest_offset = offset
        self.answer(verb, 350, "Restarting at %d." % offset)

    def faulty_listing(self, folder, verb):
        """The LIST of folder under a listing fault, or None."""
        fault = self.options.fault
        if fault not in LISTING_FAULTS or verb != "LIST" or not self.in_fault_path(folder):
            return None
        if not self.fault.strikes(fault):
            return None
        sizes = dict(item.split("=", 1) for item in self.options.listed_size)
        real = self.real(folder)
        lines = []
        for name in sorted(os.listdir(real)):
            try:
                st = os.stat(os.path.join(real, name))
            except OSError:
                continue
            is_dir = stat.S_ISDIR(st.st_mode)
            size = "0" if is_dir else str(st.st_size)
            if fault == "list-negative-sizes" and not is_dir and st.st_size >= 2 ** 31:
                size = str(st.st_size - 2 ** 32)
            if fault == "list-sizes" and not is_dir and name in sizes:
                size = sizes[name]
            t = time.localtime(st.st_mtime)
            lines.append("%s 1 xbox xbox %13s %s %02d %02d:%02d %s\r\n" % (
                "drwxr-xr-x" if is_dir else "-rw-r--r--", size, MONTHS[t.tm_mon - 1], t.tm_mday, t.tm_hour,
                t.tm_min, name))
        if fault == "list-odd-lines":
            lines.extend(line + "\r\n" for line in self.options.odd_line)
        return "".join(lines).encode("utf8", "surrogateescape")

    def streamed_retr(self, verb, argument):
        """RETR after REST, or of a large file: sent from disk from the
        restart offset on. False when the plain RETR is to serve it."""
        offset, self.rest_offset = getattr(self, "rest_offset", 0), 0
        path = self.real(self.virtual(argument))
        if not os.path.isfile(path) or (offset == 0 and os.path.getsize(path) <= STREAMED_RETR_BYTES):
            return False
        size = os.path.getsize(path)
        if offset > size:
            self.drop_data_setup()
            return self.answer(verb, 554, "Restart offset past the end of the file.") or True
        self.reply(150, "Opening BINARY mode data connection for %s (%d bytes)." % (argument, size))
        data = self.open_data()
        if data is None:
            self.reply(425, "Use PORT or PASV first.")
            return True
        try:
            with open(path, "rb") as source:
                data.sendfile(source, offset)
        except OSError:
            data.close()
            self.reply(426, "Connection closed; transfer aborted.")
            return True
        data.close()
        self.answer(verb, 226, "Transfer complete.")
        return True

    # --- end of the block -----------------------------------------------


# --- stall faults ------------------------------------------------------
# The server goes silent at one point and watches what the client does about
# it; the tests read what it saw from --event-log.

STALL_FAULTS = {"greet-never", "retr-stall", "stor-stall", "list-trickle"}


def add_stall_arguments(parser):
    parser.add_argument("--stall-seconds", type=float, default=120.0)
    parser.add_argument("--stall-silent", action="store_true")
    parser.add_argument("--event-log")


def note_event(session, event):
    if not session.options.event_log:
        return
    with session.log_lock:
        with open(session.options.event_log, "a") as out:
            out.write(event + "\n")


def control_closed(session):
    """Whether the client has closed the control connection (what it sent
    before stays unread)."""
    try:
        return session.control.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def watch_stall(session, data=None):
    """Silence until the client breaks the data connection off ("data"),
    closes the control connection (Gone) or the server's own time-out (Gone)."""
    import select
    poller = select.poll()
    if data is not None:
        poller.register(data, select.POLLRDHUP | select.POLLERR | select.POLLHUP)
    poller.register(session.control, select.POLLIN | select.POLLRDHUP)
    deadline = time.monotonic() + session.options.stall_seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            note_event(session, "server timed out")
            raise Gone()
        for fd, _ in poller.poll(left * 1000):
            if data is not None and fd == data.fileno():
                note_event(session, "data closed by client")
                return "data"
            if fd == session.control.fileno():
                if control_closed(session):
                    note_event(session, "control closed by client")
                    raise Gone()
                poller.unregister(session.control)  # a command: read after the stall


def end_stall(session, data):
    """The client broke the data connection off: 426, or silence."""
    data.close()
    if session.options.stall_silent:
        watch_stall(session)
    session.reply(426, "Connection closed; transfer aborted.")


def never_greets(session):
    if session.options.fault != "greet-never" or session.probed_only():
        return False
    note_event(session, "connected")
    try:
        watch_stall(session)
    except Gone:
        pass
    return True


def stall_fault_takes(session, verb, argument):
    """Serves verb with the stall fault when it strikes there; False otherwise."""
    fault = session.options.fault
    wanted = {"retr-stall": ("RETR",), "stor-stall": ("STOR", "APPE"), "list-trickle": tuple(LIST_VERBS)}
    if verb not in wanted.get(fault, ()):
        return False
    target = session.virtual(argument if verb not in LIST_VERBS or not argument.startswith("-") else "")
    if fault != "list-trickle" and not session.in_fault_path(target):
        return False
    if fault == "list-trickle" and not session.in_fault_path(session.cwd):
        return False
    if not session.fault.strikes(fault):
        return False
    if fault == "retr-stall":
        stall_retr(session, target)
    elif fault == "stor-stall":
        stall_stor(session, target, append=verb == "APPE")
    else:
        trickle_listing(session, verb)
    return True


def stall_retr(session, target):
    with open(session.real(target), "rb") as source:
        content = source.read()
    cut = session.options.cut_bytes if session.options.cut_bytes is not None else len(content) // 2
    session.reply(150, "Opening BINARY mode data connection (%d bytes)." % len(content))
    data = session.open_data()
    if data is None:
        return session.reply(425, "Use PORT or PASV first.")
    data.sendall(content[:cut])
    note_event(session, "stalled RETR")
    try:
        watch_stall(session, data)
    except Gone:
        data.close()
        raise
    end_stall(session, data)


def stall_stor(session, target, append):
    cut = session.options.cut_bytes if session.options.cut_bytes is not None else 65536
    with open(session.real(target), "ab" if append else "wb") as out:
        session.reply(150, "Ok to send data.")
        data = session.open_data()
        if data is None:
            return session.reply(425, "Use PORT or PASV first.")
        # A small window, so that what the client sends past the cut waits
        # in its own buffers.
        got = 0
        while got < cut:
            chunk = data.recv(min(65536, cut - got))
            if not chunk:
                break
            out.write(chunk)
            got += len(chunk)
        out.flush()
    note_event(session, "stalled STOR")
    try:
        watch_stall(session, data)
    except Gone:
        data.close()
        raise
    end_stall(session, data)


def trickle_listing(session, verb):
    body = session.listing(session.cwd, verb) or b"-rw-r--r-- 1 xbox xbox 1 Jan 09 07:05 x\r\n"
    session.reply(150, "Here comes the directory listing.")
    data = session.open_data()
    if data is None:
        return session.reply(425, "Use PORT or PASV first.")
    deadline = time.monotonic() + session.options.stall_seconds
    for index in range(len(body)):
        try:
            data.sendall(body[index:index + 1])
        except OSError:
            note_event(session, "data closed by client")
            return end_stall(session, data)
        if index == 0:
            note_event(session, "trickling LIST")
        try:
            if watch_trickle(session, data, session.options.trickle_ms / 1000.0, deadline):
                return end_stall(session, data)
        except Gone:
            data.close()
            raise
    data.close()
    session.reply(226, "Directory send OK.")


def watch_trickle(session, data, pause, deadline):
    """The pause between two bytes: True when the client broke the data
    connection off meanwhile."""
    import select
    poller = select.poll()
    poller.register(data, select.POLLRDHUP | select.POLLERR | select.POLLHUP)
    if time.monotonic() + pause > deadline:
        note_event(session, "server timed out")
        raise Gone()
    if poller.poll(pause * 1000):
        note_event(session, "data closed by client")
        return True
    if control_closed(session):
        note_event(session, "control closed by client")
        raise Gone()
    return False


def main():
    options = parse_arguments()
    fault = Fault(options)
    log_lock = threading.Lock()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((options.host, options.port))
    server.listen(16)
    sys.stdout.write("PORT %d\n" % server.getsockname()[1])
    sys.stdout.flush()
    while True:
        try:
            control, _ = server.accept()
        except OSError as error:
            if error.errno == errno.EINTR:
                continue
            raise
        Session(options, fault, log_lock, control).start()


if __name__ == "__main__":
    main()
