#!/usr/bin/python3
"""One table of the speed ratios of quaylift's transfers against the tools a
user would pick instead, measured side by side in one run.

  bench/ratio_table.py [--build DIR] [--quick] [--rounds N] [--work DIR] [--disk DIR] [--only ROWS]
                      [--settle N] [--shaped-delay MS]

Every figure is a whole process timed from outside (start to exit, connect
and login included): our side is the program users run, quaylift-cli (and
for one row the window's copy job, bench_window_put), the other side curl
or lftp. The two run in turn, A B B A ..., after one warm-up pair; each pair
gives a ratio and the table shows the median of the pairs' ratios (and the
median times). CPU seconds and peak memory come from the system's
accounting of each finished process (wait4).

Where (bench/netpaths.py): as root every row runs in networks of its own.
"loopback": server and client on 127.0.0.1 of one namespace (the path to
a server on this machine, where uploads are copied through the buffer);
"veth": the server in a namespace of its own reached over a veth pair (to
the kernel another host, as a console is: uploads go by reference,
sendfile), at memory speed; the shaped link: 100 Mbit/s (tbf) with a delay
(netem where the kernel has it, else bench_delay_line). Without root the
loopback rows run on this machine's own loopback and the others are
skipped, with a line saying so.

Rows (--only takes a comma-separated list of these names):
  big      1 GiB quaylift-cli put and get against curl in active mode, on
           proftpd, pure-ftpd, vsftpd and pyftpdlib, loopback and veth:
           speed ratio (curl's time / ours) and CPU seconds per GiB
  window   the window's "Copy ->" of the same game to proftpd against curl
  small    2,000 files of 4 KiB, quaylift-cli put and get against lftp
           mirror with one connection, active mode, on the same four
           servers, loopback and veth (a fresh network and server per run)
  shaped   256 MiB put and get over the 100 Mbit/s link with --shaped-delay
           ms round trip (4): speed against the line rate (TCP payload),
           CPU against curl's in the same runs
  listing  the first quaylift-cli list of 300 games on vsftpd over the
           100 Mbit/s link with 30 ms round trip, against lftp du -s
Peak memory: the largest of our quaylift-cli processes.
The rows of images and of the first Update (bench/table's test client and
the window, on this machine's loopback):
  image    an image of about 1 GiB streamed to each of those servers against
           the same tree, unpacked, uploaded by us; and against unpacking the image with
           quaylift-cli iso extract into a folder on --disk, uploading that
           tree and removing it, as one process (and, for information, the
           same with every unpacked file written through to the disk)
  asimage  an image of about 1 GiB sent as an image (its partition in .iso parts,
           trimmed, beside a launcher and the title image) against the same
           image sent as a folder (its files), both by us, on proftpd: time,
           CPU seconds and bytes sent
  ascci    the same image sent as an image with --format cci (compressed on
           the way into .cci parts) against the same as .iso parts, on
           proftpd: time, CPU seconds, bytes sent, and the share of one core
           the compression (the measuring pass included) takes at the
           console's line rate (11 MB/s; well under one core: < 0.5)
  compressed  an image of about 1 GiB whose media compress about as a game's
           do, as CSO and as CCI, streamed to proftpd and pyftpdlib against
           the same image plain (time: at most 1.2 times; CPU seconds); and
           reading the CSO and the CCI through the reader against lz4 -d of
           the same image as an LZ4 frame, with the share of one core the
           decoding takes at the console's line rate (11 MB/s; under 1/3)
  folders  images with 1,000 / 4,000 / 12,000 files in one folder against the
           same trees unpacked
  update   the first Update of 1,000 and of 4,000 games through the window,
           on the stand-in console and on proftpd: time(4,000) / time(1,000)

Servers: proftpd and pyftpdlib as the tests run them (tests/harness);
vsftpd and pure-ftpd from .servers/ of the checkout (unpacked Debian
packages, see install-deps.sh) or the system; both are run as root here
(pure-ftpd needs it for its virtual user; vsftpd for its anonymous writable
area) and are skipped, with a line saying so, when not root or not found.

--quick: 3 pairs instead of 5, 256 MiB instead of 1 GiB (64 MiB on the
shaped link): a smoke run, not figures to quote. The full run takes about
an hour and a half. Files live below --work (default /dev/shm when it exists, so
that disk write-back does not drown the differences), except what the unpack
of the image rows writes (below --disk, a real disk). Run by hand, not by CI.

On this machine's own loopback (without root) every data connection leaves
a socket in TIME_WAIT for a minute in the port space client and server
share; before such a row the table waits (a minute at most) until no more
than --settle of them are left (5,000; 0: no wait). The count and the
machine's load at the start of each measured row are printed with it.

Fairness: both sides of a pair use the same server, the same network and
the same data-connection mode (active: curl --ftp-port, lftp with passive
mode and its automatic switch to it off), and before each run a side clears
only what it itself writes; what both sides wrote is checked after the
pairs.
"""

import argparse
import hashlib
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from pair_time import TIME, Pairs, median, timed   # the pair timer, shared with the shell benches
import netpaths

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
HARNESS = os.path.join(SOURCE, "tests", "harness")
PYTHON = "/usr/bin/python3"   # the one with Debian's pyftpdlib
USER = "xbox"
PASSWORD = "xbox"
GiB = 1 << 30
MiB = 1 << 20


# ---------------------------------------------------------------- measuring

def time_wait_sockets():
    try:
        output = subprocess.run(["ss", "-tanH", "state", "time-wait"], capture_output=True, text=True).stdout
        return output.count("\n")
    except OSError:
        return -1


SETTLED = 5000   # --settle: TIME_WAIT sockets a row may start with


def conditions(net=None):
    """The TIME_WAIT sockets and the machine's load now, for a row, once the
    sockets earlier rows left have drained to SETTLED (they last a minute):
    a row does not inherit the slower binds and connects of the one before.
    A row in networks of its own (netpaths) starts with none."""
    if net is not None and not isinstance(net, netpaths.Host):
        return "a network of its own, load %.1f" % os.getloadavg()[0]
    waited = time.monotonic()
    while SETTLED and time_wait_sockets() > SETTLED and time.monotonic() - waited < 65:
        time.sleep(1)
    return "%d, load %.1f" % (time_wait_sockets(), os.getloadavg()[0])


def fresh_conditions():
    """The same, for a row whose runs each have a network of their own."""
    return "a fresh network per run, load %.1f" % os.getloadavg()[0]


# ------------------------------------------------------------------ servers

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


GREETING = "import socket, sys; socket.create_connection((sys.argv[2], int(sys.argv[1])), timeout=1).recv(100)"


def greets(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as connection:
            connection.recv(100)
            return True
    except OSError:
        return False


def wait_for_port(port, process, seconds=15, greeted=greets):
    """Until the server greets on port (greeted(port) asks, here or in the
    server's network)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if process.poll() is not None:
            raise RuntimeError("the server ended at start-up")
        if greeted(port):
            return
        time.sleep(0.05)
    raise RuntimeError("the server did not answer on port %d" % port)


def find_program(name, checkout, package):
    """package: the folder below .servers that tests/harness/fetch-servers.sh
    unpacks the program's Debian package into."""
    unpacked = os.path.join(checkout, ".servers", package, "usr")
    for folder in (os.path.join(unpacked, "sbin"), os.path.join(unpacked, "bin"), "/usr/sbin", "/usr/bin"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return None


class Server:
    """One FTP server on net (netpaths: 127.0.0.1 of this machine unless
    given) serving a fresh folder. area: the folder
    on disk where files go; rel(): the same folder as the clients name it
    from the login folder; remote(): as our client names it (config.txt)."""

    name = "?"
    user = USER
    password = PASSWORD
    owner = None   # uid that the server writes files as, when not ours

    # Set for the rows whose every run gets a network of its own (see
    # Bench.fresh_networks): the server then runs in a new network namespace,
    # and what talks to it enters that namespace.
    fresh_network = False

    def __init__(self, work, net=None):
        self.net = net or netpaths.Host()
        self.top = tempfile.mkdtemp(prefix=self.name + "-", dir=work)
        self.root = os.path.join(self.top, "root")
        self.state = os.path.join(self.top, "state")
        os.makedirs(self.root)
        os.makedirs(self.state)
        self.process = None
        self.port = 0

    def area(self, relative=""):
        return os.path.join(self.root, relative) if relative else self.root

    def remote(self, relative):
        return "/" + relative

    def make_area(self, relative):
        path = self.area(relative)
        os.makedirs(path, exist_ok=True)
        if self.owner is not None:
            os.chown(path, self.owner, self.owner)
        return path

    def url(self, relative):
        return "ftp://%s:%s@%s:%d/%s" % (self.user, self.password, self.net.server_host, self.port, relative)

    def lftp_open(self):
        return "set ftp:passive-mode off; set ftp:auto-passive-mode off; set cmd:fail-exit yes; set net:max-retries 1; open -u %s,%s -p %d %s; " % (
            self.user, self.password, self.port, self.net.server_host)

    def settings(self, local_games, xbox_relative, folder):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "config.txt"), "w") as out:
            out.write("%s, %s, %s, %s, %s:%d, 100.000000" % (local_games, self.remote(xbox_relative), self.user,
                                                              self.password, self.net.server_host, self.port))
        return folder

    def popen(self, command, **options):
        command = self.net.server(command)
        if self.fresh_network:
            command = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh"] + command
        return subprocess.Popen(command, **options)

    def enter(self, command):
        """command, to run in the server's network."""
        if not self.fresh_network:
            return self.net.client(command)
        return ["nsenter", "--net=/proc/%d/ns/net" % self.process.pid] + command

    def wait_until_ready(self):
        if not self.fresh_network and isinstance(self.net, netpaths.Host):
            wait_for_port(self.port, self.process)
            return
        inside = lambda port: subprocess.run(self.enter([PYTHON, "-c", GREETING, str(port), self.net.server_host]),
                                             stderr=subprocess.DEVNULL).returncode == 0
        wait_for_port(self.port, self.process, greeted=inside)

    def halt(self):
        """Ends the server; its files stay."""
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def restart(self):
        """A new server on the same files, in a new network when the row
        asks for one."""
        self.halt()
        self.start()

    def stop(self):
        self.halt()
        shutil.rmtree(self.top, ignore_errors=True)


class Proftpd(Server):
    name = "proftpd"

    def start(self):
        self.process = self.popen([PYTHON, os.path.join(HARNESS, "proftpd_server.py"), "--root", self.root, "--state",
                                         self.state, "--user", self.user, "--password", self.password,
                                         "--host", self.net.server_host],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.wait_until_ready()

    def remote(self, relative):
        return self.area(relative)


class Pyftpdlib(Server):
    name = "pyftpdlib"
    console = None

    def start(self):
        command = [PYTHON, os.path.join(HARNESS, "standin_console.py"), "--root", self.root, "--user", self.user,
                   "--password", self.password, "--host", self.net.server_host]
        if self.console:
            command += ["--console", self.console]
        self.process = self.popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.wait_until_ready()


class StandInConsole(Pyftpdlib):
    name = "stand-in console"
    console = "a"


class Vsftpd(Server):
    """Anonymous login with a writable area: a local user would need a PAM
    service of the system's."""
    name = "vsftpd"
    user = "anonymous"
    owner = 1   # daemon: a system user whose home exists

    def __init__(self, work, program, net=None):
        super().__init__(work, net)
        self.program = program

    def start(self):
        empty = os.path.join(self.state, "empty")
        os.makedirs(empty, exist_ok=True)
        os.chmod(self.root, 0o755)
        self.port = free_port()
        conf = os.path.join(self.state, "vsftpd.conf")
        with open(conf, "w") as out:
            out.write("\n".join([
                "listen=YES", "listen_ipv6=NO", "listen_address=%s" % self.net.server_host, "listen_port=%d" % self.port,
                "background=NO", "anonymous_enable=YES", "local_enable=NO", "write_enable=YES",
                "anon_upload_enable=YES", "anon_mkdir_write_enable=YES", "anon_other_write_enable=YES",
                "anon_root=%s" % self.root, "no_anon_password=YES", "anon_umask=022",
                "ftp_username=%s" % pwd.getpwuid(self.owner).pw_name,
                "secure_chroot_dir=%s" % empty, "seccomp_sandbox=NO", "port_enable=YES", "pasv_enable=YES",
                "connect_from_port_20=NO", "xferlog_enable=NO", "max_clients=0", "max_per_ip=0",
                "vsftpd_log_file=%s/vsftpd.log" % self.state, "dirmessage_enable=NO", "use_localtime=NO", ""]))
        with open(os.path.join(self.state, "output.log"), "wb") as log:
            self.process = self.popen([self.program, conf], stdout=log, stderr=log)
        try:
            self.wait_until_ready()
        except RuntimeError as error:
            with open(os.path.join(self.state, "output.log"), errors="replace") as log:
                raise RuntimeError("%s: %s" % (error, log.read()[-300:].strip()))


class PureFtpd(Server):
    """A virtual user (nobody's uid) chrooted to the root."""
    name = "pure-ftpd"
    owner = 65534

    def __init__(self, work, program, pure_pw, net=None):
        super().__init__(work, net)
        self.program, self.pure_pw = program, pure_pw

    def start(self):
        crypted = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=self.password + "\n", check=True,
                                 capture_output=True, text=True).stdout.strip()
        passwd = os.path.join(self.state, "pureftpd.passwd")
        with open(passwd, "w") as out:
            out.write("%s:%s:65534:65534::%s/./::::::::::::\n" % (self.user, crypted, self.root))
        os.chmod(passwd, 0o600)
        database = os.path.join(self.state, "pureftpd.pdb")
        subprocess.run([self.pure_pw, "mkdb", database, "-f", passwd], check=True, stdout=subprocess.DEVNULL)
        os.chown(self.root, 65534, 65534)
        self.port = free_port()
        self.process = self.popen([self.program, "-S", "%s,%d" % (self.net.server_host, self.port), "-l", "puredb:" + database, "-E",
                                         "-H", "-u", "1", "-c", "50", "-C", "50", "-g",
                                         os.path.join(self.state, "pure-ftpd.pid")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_until_ready()


# --------------------------------------------------------------------- rows

class Table:
    def __init__(self):
        self.rows = []
        self.notes = []
        self.peak_kb = 0
        self.window_peak_kb = 0

    def add(self, what, server, against, ours, theirs, ratio, target, meets, tw):
        self.rows.append((what, server, against, ours, theirs, ratio, target, meets, tw))
        print("  %-44s %-16s ratio %-8s %s" % (what, server, ratio, meets), flush=True)

    def failed(self, what, server, error):
        self.rows.append((what, server, "-", "-", "-", "failed", "-", "no", "-"))
        self.notes.append("%s on %s failed: %s" % (what, server, str(error).strip().splitlines()[0][:300]))
        print("  %s on %s failed: %s" % (what, server, error), flush=True)

    def ours(self, runs):
        for run in runs:
            self.peak_kb = max(self.peak_kb, run.peak_kb)

    def print(self):
        header = ("what", "server", "against", "ours (median)", "theirs (median)", "ratio", "target", "met",
                  "TIME_WAIT, load")
        print()
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for row in self.rows:
            print("| " + " | ".join(str(cell) for cell in row) + " |")
        for note in dict.fromkeys(self.notes):
            print("- " + note)


def seconds(runs):
    return "%.2f s" % median([r.wall for r in runs])


def yes(ok):
    return "yes" if ok else "no"


def tree_bytes(folder):
    total = 0
    for top, _, files in os.walk(folder):
        for name in files:
            total += os.path.getsize(os.path.join(top, name))
    return total


def tree_listing(folder):
    found = {}
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            found[os.path.relpath(path, folder)] = os.path.getsize(path)
    return found


def tree_difference(source, copy):
    """The first few files missing from copy or of another size there."""
    want, there = tree_listing(source), tree_listing(copy)
    wrong = ["%s (%s)" % (name, "missing" if name not in there else "%d bytes, not %d" % (there[name], size))
             for name, size in sorted(want.items()) if there.get(name) != size]
    extra = sorted(set(there) - set(want))
    return "%d wrong, %d extra: %s" % (len(wrong), len(extra), ", ".join(wrong[:5] + extra[:5]))


def same_trees(a, b):
    return tree_listing(a) == tree_listing(b)


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


MEMORY_FILE_SYSTEMS = ("tmpfs", "ramfs")


def file_system_type(path):
    """The type of the file system holding path (the mount with the longest
    matching mount point), or "?"."""
    path = os.path.realpath(path)
    found, kind = "", "?"
    try:
        with open("/proc/self/mounts") as mounts:
            for line in mounts:
                fields = line.split()
                if len(fields) < 3:
                    continue
                point = fields[1].replace("\\040", " ")
                inside = path == point or path.startswith(point.rstrip("/") + "/")
                if inside and len(point) >= len(found):
                    found, kind = point, fields[2]
    except OSError:
        pass
    return kind


def default_disk():
    """A folder on a real disk for what a user's tools would write there:
    the system's temporary folder, else the checkout's build folder, when
    not in memory."""
    for folder in (tempfile.gettempdir(), os.path.join(SOURCE, "build"), SOURCE):
        if os.path.isdir(folder) and file_system_type(folder) not in MEMORY_FILE_SYSTEMS:
            return folder
    return tempfile.gettempdir()


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.exists(path):
        os.remove(path)


class Bench:
    def __init__(self, options):
        self.options = options
        self.build = os.path.abspath(options.build)
        self.tools = os.path.join(self.build, "bench", "table")
        self.client = os.path.join(self.tools, "bench_client")
        self.update_tool = os.path.join(self.tools, "bench_update")
        self.data = os.path.join(self.tools, "bench_data")
        self.cli_path = os.path.join(self.build, "cli", "quaylift-cli")
        self.window_tool = os.path.join(self.build, "bench", "cli", "bench_window_put")
        self.delay_line = os.path.join(self.build, "bench", "net", "bench_delay_line")
        self.noted_networks = False
        self.pairs = Pairs(options.rounds)
        self.table = Table()
        self.work = tempfile.mkdtemp(prefix="quaylift-ratios-", dir=options.work)
        self.disk = tempfile.mkdtemp(prefix="quaylift-ratios-", dir=options.disk)
        self.disk_kind = file_system_type(self.disk)
        self.settings_count = 0
        self.root = os.geteuid() == 0
        # The rows of many short data connections (update, small) give each
        # run a network of its own, where root can make one: on loopback the
        # server's data connections leave their TIME_WAIT sockets in the port
        # space the next run's server binds in, and past about half of the
        # system's ephemeral ports every bind the server makes scans for a
        # free one (4,000 games listed: 5 s in a fresh network, 40 s after
        # two such runs). A server on another machine, as the console is,
        # keeps its sockets there.
        self.fresh = self.root and all(shutil.which(tool) for tool in ("unshare", "nsenter", "ip"))
        if not self.fresh:
            self.table.notes.append("update and small rows: every run shares the machine's network (a fresh one "
                                    "needs root, unshare, nsenter and ip), so their figures include the TIME_WAIT "
                                    "sockets the runs before left")

    def new_settings(self, server, xbox_relative="", local_games=None):
        self.settings_count += 1
        return server.settings(local_games or self.work, xbox_relative,
                               os.path.join(self.work, "settings%d" % self.settings_count))

    def servers(self):
        found = [Proftpd]
        pure, pure_pw = find_program("pure-ftpd", SOURCE, "pure-ftpd"), find_program("pure-pw", SOURCE, "pure-ftpd")
        vsftpd = find_program("vsftpd", SOURCE, "vsftpd")
        if not self.root:
            self.table.notes.append("pure-ftpd and vsftpd skipped: they need root here")
        else:
            if pure and pure_pw:
                found.append(named(lambda work, net=None: PureFtpd(work, pure, pure_pw, net=net), PureFtpd.name))
            else:
                self.table.notes.append("pure-ftpd skipped: not found (tests/harness/fetch-servers.sh unpacks it into .servers/)")
            if vsftpd:
                found.append(named(lambda work, net=None: Vsftpd(work, vsftpd, net=net), Vsftpd.name))
            else:
                self.table.notes.append("vsftpd skipped: not found (tests/harness/fetch-servers.sh unpacks it into .servers/)")
        found.append(Pyftpdlib)
        return found

    def start(self, kind, fresh=False, net=None):
        # A free port found may be taken by another process before the server
        # binds it, on a busy machine: try again.
        for attempt in range(3):
            server = kind(self.work, net=net)
            server.fresh_network = fresh
            try:
                server.start()
                return server
            except Exception:
                server.stop()
                if attempt == 2:
                    raise

    # ------------------------------------------------------ the ways to a server
    def networks(self):
        """The ways the path rows run on: loopback and veth as root (each a
        network of its own), else this machine's loopback only."""
        if not netpaths.can_make_networks():
            if not self.noted_networks:
                self.noted_networks = True
                self.table.notes.append("veth and shaped rows skipped: making networks needs root (and unshare, "
                                        "nsenter, ip, tc); the loopback rows run on this machine's own")
            return [netpaths.Host]
        return [netpaths.Loopback, netpaths.Veth]

    def cli_settings(self, server, local_games):
        """A config.txt for quaylift-cli on server (its games folder, a gigs
        figure, as a user's has): the path of the file."""
        folder = self.new_settings(server, "games", local_games)
        return os.path.join(folder, "config.txt")

    def cli(self, config, *arguments):
        return [self.cli_path, "--config", config, "--quiet"] + list(arguments)

    # -- 1 GiB up and down against curl
    def big(self):
        size = (256 if self.options.quick else 1024) * MiB
        local = os.path.join(self.work, "big")
        source = os.path.join(local, "Big", "data.bin")
        os.makedirs(os.path.dirname(source))
        with open(source, "wb") as out:
            block = os.urandom(MiB)
            for _ in range(size // MiB):
                out.write(block)
        digest = file_digest(source)
        label = "%d MiB" % (size // MiB)
        try:
            for network in self.networks():
                for kind in self.servers():
                    self.big_on(network, kind, local, source, digest, size, label)
        finally:
            remove(local)

    def big_on(self, network, kind, local, source, digest, size, label):
        net, server = None, None
        try:
            net = network()
            server = self.start(kind, net=net)
        except Exception as error:
            self.table.failed("start", "%s, %s" % (getattr(kind, "name", "server"), network.name), error)
            if net:
                net.close()
            return
        where = "%s, %s" % (server.name, net.name)
        back = os.path.join(self.work, "back")
        try:
            games = server.make_area("games")
            down = os.path.join(games, "Down")
            os.makedirs(down)
            shutil.copy(source, os.path.join(down, "data.bin"))
            if server.owner is not None:
                for path in (down, os.path.join(down, "data.bin")):
                    os.chown(path, server.owner, server.owner)
            config = self.cli_settings(server, local)
            curl = ["curl", "-sS", "--ftp-port", "-"]
            clear = lambda side: remove(server.area("games/Big") if side == "ours" else server.area("games/curl.bin"))
            tw = conditions(net)
            mine, other = self.pairs.run(
                lambda: timed(server.enter(self.cli(config, "put", os.path.join(local, "Big")))),
                lambda: timed(server.enter(curl + ["-T", source, server.url("games/curl.bin")])), before=clear)
            for arrived in (server.area("games/Big/data.bin"), server.area("games/curl.bin")):
                if file_digest(arrived) != digest:
                    raise RuntimeError("%s arrived damaged" % arrived)
            self.speed_rows("upload " + label, where, size / GiB, mine, other, tw)
            os.makedirs(back)
            clear = lambda side: remove(os.path.join(back, "Down") if side == "ours" else os.path.join(back, "curl"))
            tw = conditions(net)
            mine, other = self.pairs.run(
                lambda: timed(server.enter(self.cli(config, "get", "Down", "--to", back))),
                lambda: timed(server.enter(curl + ["-o", os.path.join(back, "curl"), server.url("games/Down/data.bin")])),
                before=clear)
            for arrived in (os.path.join(back, "Down", "data.bin"), os.path.join(back, "curl")):
                if file_digest(arrived) != digest:
                    raise RuntimeError("%s arrived damaged" % arrived)
            self.speed_rows("download " + label, where, size / GiB, mine, other, tw)
        except Exception as error:
            self.table.failed(label + " up/down", where, error)
        finally:
            server.stop()
            net.close()
            remove(back)

    def speed_rows(self, what, server, gib, mine, other, tw, target=1.1, cli=True):
        if cli:
            self.table.ours(mine)
        ratios = [b.wall / a.wall for a, b in zip(mine, other)]
        ratio = median(ratios)
        self.table.add(what, server, "curl, active", seconds(mine), seconds(other), "%.2f" % ratio,
                       ">= %.1f" % target, yes(ratio >= target), tw)
        ours_cpu = median([a.cpu / gib for a in mine])
        curl_cpu = median([b.cpu / gib for b in other])
        cpu_ratio = median([a.cpu / b.cpu if b.cpu > 0 else float("inf") for a, b in zip(mine, other)])
        self.table.add(what + ": CPU s per GiB", server, "curl, same runs", "%.2f" % ours_cpu, "%.2f" % curl_cpu,
                       "%.2f" % cpu_ratio, "<= 1.0", yes(cpu_ratio <= 1.0), tw)

    # -- the window's copy job, one row
    def window(self):
        if not os.access(self.window_tool, os.X_OK):
            self.table.notes.append("window row skipped: bench_window_put was not built (needs the Qt front end)")
            return
        size = (256 if self.options.quick else 1024) * MiB
        local = os.path.join(self.work, "window")
        source = os.path.join(local, "Big", "data.bin")
        os.makedirs(os.path.dirname(source))
        with open(source, "wb") as out:
            block = os.urandom(MiB)
            for _ in range(size // MiB):
                out.write(block)
        net = netpaths.Loopback() if netpaths.can_make_networks() else netpaths.Host()
        try:
            server = self.start(Proftpd, net=net)
        except Exception as error:
            self.table.failed("start", "proftpd", error)
            net.close()
            remove(local)
            return
        try:
            server.make_area("games")
            config = self.cli_settings(server, local)
            clear = lambda side: remove(server.area("games/Big") if side == "ours" else server.area("games/curl.bin"))
            tw = conditions(net)
            mine, other = self.pairs.run(
                lambda: timed(server.enter([self.window_tool, os.path.dirname(config), "Big"])),
                lambda: timed(server.enter(["curl", "-sS", "--ftp-port", "-", "-T", source,
                                            server.url("games/curl.bin")])), before=clear)
            if not same_trees(os.path.join(local, "Big"), server.area("games/Big")):
                raise RuntimeError("the window's copy arrived different")
            self.speed_rows("window's Copy -> of %d MiB" % (size // MiB), "proftpd, " + net.name, size / GiB, mine,
                            other, tw, cli=False)
            self.table.window_peak_kb = max(run.peak_kb for run in mine)
        except Exception as error:
            self.table.failed("window's Copy ->", "proftpd", error)
        finally:
            server.stop()
            net.close()
            remove(local)

    # -- image against the unpacked tree, and against unpack-then-upload
    def unpack_command(self, image, folder):
        if os.access(self.cli_path, os.X_OK):
            probe = subprocess.run([self.cli_path, "iso", "extract", "--help"], capture_output=True)
            if probe.returncode == 0:
                return [self.cli_path, "iso", "extract", image, folder]
        return [self.client, "-", "unpack", image, folder]

    def image(self):
        """The image streamed against the same tree unpacked, both uploaded
        by us; and against what a user without streaming does: unpack the
        image with an image tool into a folder on the local disk, upload that
        folder, remove it again, timed as one process. The unpack writes to
        --disk (a real disk, not the memory file system the rest lives on):
        what a user would have. Its writes land in the page cache; how much
        of them the kernel writes back (and makes the unpack wait for) before
        the folder is removed depends on the memory free, as on the user's
        machine. A third row, for information, writes every unpacked file
        through to the disk (fsync) before the upload: what the unpack costs
        where the cache cannot hold it."""
        mebibytes = 256 if self.options.quick else 1024
        tree = os.path.join(self.work, "game")
        image = os.path.join(self.work, "game.iso")
        unpacked = os.path.join(self.disk, "unpacked")
        timed([self.data, "big", tree, image, str(mebibytes)])
        try:
            for kind in self.servers():
                self.image_on(kind, mebibytes, tree, image, unpacked)
        finally:
            remove(tree)
            remove(image)
            remove(unpacked)

    def image_on(self, kind, mebibytes, tree, image, unpacked):
        try:
            server = self.start(kind)
        except Exception as error:
            self.table.failed("start", getattr(kind, "name", "server"), error)
            return
        try:
            server.make_area("games")
            settings = self.new_settings(server)
            target = lambda name: server.remote("games/" + name)
            # Each side's run clears only its own tree: the checks after the
            # pairs look at what both sent.
            def clear_for(theirs):
                return lambda side: (remove(server.area("games/image")) if side == "ours" else
                                     [remove(server.area("games/" + theirs)), remove(unpacked)])
            label = "image of %d MiB streamed" % mebibytes
            tw = conditions()
            mine, other = self.pairs.run(
                lambda: timed([self.client, settings, "put-image", image, target("image")]),
                lambda: timed([self.client, settings, "put-tree", tree, target("tree")]), before=clear_for("tree"))
            self.table.ours(mine + other)
            for sent in ("image", "tree"):
                if not same_trees(tree, server.area("games/" + sent)):
                    raise RuntimeError("the %s arrived different from the tree: %s" % (sent, tree_difference(
                        tree, server.area("games/" + sent))))
            ratio = median([a.wall / b.wall for a, b in zip(mine, other)])
            self.table.add(label, server.name, "same tree unpacked, by us", seconds(mine), seconds(other),
                           "%.2f" % ratio, "<= 1.0", yes(ratio <= 1.0), tw)

            unpack = self.unpack_command(image, unpacked)
            tool = "quaylift-cli iso extract" if unpack[0] == self.cli_path else "our image reader (bench_client unpack)"
            upload = [self.client, settings, "put-tree", unpacked, target("two-step")]
            where = "%s (%s)" % (self.options.disk, self.disk_kind)
            for written_through in (False, True):
                steps = [unpack]
                if written_through:
                    steps.append(["find", unpacked, "-type", "f", "-exec", "sync", "--", "{}", "+"])
                steps += [upload, ["rm", "-rf", "--", unpacked]]
                two_step = " && ".join(" ".join(map(sh_quote, step)) for step in steps)
                tw = conditions()
                mine, other = self.pairs.run(
                    lambda: timed([self.client, settings, "put-image", image, target("image")]),
                    lambda: timed(["sh", "-c", two_step]), before=clear_for("two-step"))
                self.table.ours(mine)
                for sent in ("image", "two-step"):
                    if not same_trees(tree, server.area("games/" + sent)):
                        raise RuntimeError("the %s upload arrived different from the tree: %s" % (
                            sent, tree_difference(tree, server.area("games/" + sent))))
                ratio = median([b.wall / a.wall for a, b in zip(mine, other)])
                if written_through:
                    self.table.add(label, server.name, "unpack (%s) to %s, each file written to the disk (fsync), "
                                   "then upload, remove" % (tool, where), seconds(mine), seconds(other),
                                   "%.2f" % ratio, "- (for information)", "-", tw)
                else:
                    self.table.add(label, server.name, "unpack (%s) to %s, then upload, remove" % (tool, where),
                                   seconds(mine), seconds(other), "%.2f" % ratio, ">= 2.0", yes(ratio >= 2.0), tw)
        except Exception as error:
            self.table.failed("image", server.name, error)
        finally:
            server.stop()
            remove(unpacked)

    # -- an image sent as an image against the same image sent as a folder
    def asimage(self):
        mebibytes = 256 if self.options.quick else 1024
        tree = os.path.join(self.work, "boot-game")
        image = os.path.join(self.work, "boot-game.iso")
        launcher = os.path.join(self.work, "attach.xbe")
        timed([self.data, "boot", tree, image, str(mebibytes), launcher])
        try:
            server = self.start(Proftpd)
        except Exception as error:
            self.table.failed("start", "proftpd", error)
            remove(tree)
            remove(image)
            remove(launcher)
            return
        try:
            server.make_area("games")
            settings = self.new_settings(server)
            target = lambda name: server.remote("games/" + name)
            label = "image of %d MiB as an image" % mebibytes
            tw = conditions()
            mine, other = self.pairs.run(
                lambda: timed([self.client, settings, "put-as-image", image, target("Harbor"), launcher]),
                lambda: timed([self.client, settings, "put-image", image, target("folder")]),
                before=lambda side: remove(server.area("games/" + ("Harbor" if side == "ours" else "folder"))))
            self.table.ours(mine + other)
            parts = sorted(name for name in os.listdir(server.area("games/Harbor")) if name.endswith(".iso"))
            joined = hashlib.sha256()
            sent_parts = 0
            for name in parts:
                with open(os.path.join(server.area("games/Harbor"), name), "rb") as data:
                    for block in iter(lambda: data.read(1 << 20), b""):
                        joined.update(block)
                        sent_parts += len(block)
            prefix = hashlib.sha256()
            with open(image, "rb") as data:
                left = sent_parts
                while left > 0:
                    block = data.read(min(left, 1 << 20))
                    if not block:
                        break
                    prefix.update(block)
                    left -= len(block)
            if joined.hexdigest() != prefix.hexdigest():
                raise RuntimeError("the parts joined are not the image's first %d bytes" % sent_parts)
            if not same_trees(tree, server.area("games/folder")):
                raise RuntimeError("the image sent as a folder arrived different from its tree")
            as_image = tree_bytes(server.area("games/Harbor"))
            as_folder = tree_bytes(server.area("games/folder"))
            ratio = median([a.wall / b.wall for a, b in zip(mine, other)])
            self.table.add(label, server.name, "the same image as a folder, by us", seconds(mine), seconds(other),
                           "%.2f" % ratio, "- (for information)", "-", tw)
            cpu_ratio = median([a.cpu / b.cpu if b.cpu > 0 else float("inf") for a, b in zip(mine, other)])
            self.table.add(label + ": CPU s", server.name, "same runs", "%.2f" % median([a.cpu for a in mine]),
                           "%.2f" % median([b.cpu for b in other]), "%.2f" % cpu_ratio, "- (for information)", "-",
                           tw)
            self.table.add(label + ": bytes sent", server.name, "same runs", str(as_image), str(as_folder),
                           "%.3f" % (as_image / as_folder), "- (for information)", "-", tw)
        except Exception as error:
            self.table.failed("asimage", server.name, error)
        finally:
            server.stop()
            remove(tree)
            remove(image)
            remove(launcher)

    # -- --format cci against .iso parts
    def ascci(self):
        mebibytes = 256 if self.options.quick else 1024
        tree = os.path.join(self.work, "boot-game")
        image = os.path.join(self.work, "boot-game.iso")
        launcher = os.path.join(self.work, "attach.xbe")
        timed([self.data, "boot", tree, image, str(mebibytes), launcher])
        remove(tree)
        try:
            server = self.start(Proftpd)
        except Exception as error:
            self.table.failed("start", "proftpd", error)
            remove(image)
            remove(launcher)
            return
        try:
            server.make_area("games")
            settings = self.new_settings(server)
            target = lambda name: server.remote("games/" + name)
            label = "image of %d MiB as an image, --format cci" % mebibytes
            tw = conditions()
            mine, other = self.pairs.run(
                lambda: timed([self.client, settings, "put-as-image", image, target("Pier"), launcher, "cci"]),
                lambda: timed([self.client, settings, "put-as-image", image, target("Harbor"), launcher]),
                before=lambda side: remove(server.area("games/" + ("Pier" if side == "ours" else "Harbor"))))
            self.table.ours(mine + other)
            folder = server.area("games/Pier")
            parts = sorted(name for name in os.listdir(folder) if name.endswith(".cci"))
            if not parts:
                raise RuntimeError("no .cci parts arrived")
            # The parts decoded by the reader are the .iso parts joined.
            subprocess.run([self.cli_path, "iso", "convert", os.path.join(folder, parts[0]), "--to", "iso"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            decoded = [name for name in os.listdir(folder) if name.endswith(".iso")]
            joined = hashlib.sha256()
            joined_bytes = 0
            for name in sorted(n for n in os.listdir(server.area("games/Harbor")) if n.endswith(".iso")):
                with open(os.path.join(server.area("games/Harbor"), name), "rb") as data:
                    for block in iter(lambda: data.read(1 << 20), b""):
                        joined.update(block)
                        joined_bytes += len(block)
            # A CCI holds whole sectors: an image that ends inside one comes
            # back with that sector filled up with zeros.
            plain = hashlib.sha256()
            decoded_bytes = 0
            tail = b""
            with open(os.path.join(folder, decoded[0]), "rb") as data:
                for block in iter(lambda: data.read(1 << 20), b""):
                    keep = block[:max(0, joined_bytes - decoded_bytes)]
                    plain.update(keep)
                    tail += block[len(keep):]
                    decoded_bytes += len(block)
            remove(os.path.join(folder, decoded[0]))
            if plain.hexdigest() != joined.hexdigest() or len(tail) >= 2048 or tail.strip(b"\0"):
                raise RuntimeError("the .cci parts (%s, %d bytes decoded) do not decode to the .iso parts joined "
                                   "(%d bytes)" % (", ".join(parts), decoded_bytes, joined_bytes))
            as_cci = tree_bytes(folder)
            as_iso = tree_bytes(server.area("games/Harbor"))
            ratio = median([a.wall / b.wall for a, b in zip(mine, other)])
            self.table.add(label, server.name, "the same as .iso parts, by us", seconds(mine), seconds(other),
                           "%.2f" % ratio, "- (for information)", "-", tw)
            cpu_ratio = median([a.cpu / b.cpu if b.cpu > 0 else float("inf") for a, b in zip(mine, other)])
            self.table.add(label + ": CPU s", server.name, "same runs", "%.2f" % median([a.cpu for a in mine]),
                           "%.2f" % median([b.cpu for b in other]), "%.2f" % cpu_ratio, "- (for information)", "-",
                           tw)
            self.table.add(label + ": bytes sent", server.name, "same runs", str(as_cci), str(as_iso),
                           "%.3f" % (as_cci / as_iso), "- (for information)", "-", tw)
            line_rate = 11e6
            share = median([a.cpu / (as_cci / line_rate) for a in mine])
            self.table.add(label + ": its CPU at 11 MB/s", server.name, "one core", "%.3f" % share, "1",
                           "%.3f" % share, "< 0.5", yes(share < 0.5), tw)
        except Exception as error:
            self.table.failed("ascci", server.name, error)
        finally:
            server.stop()
            remove(image)
            remove(launcher)

    # -- CSO and CCI against the plain image, and the decoder against lz4 -d
    def compressed(self):
        mebibytes = 256 if self.options.quick else 1024
        tree = os.path.join(self.work, "mixed")
        image = os.path.join(self.work, "mixed.iso")
        forms = {"cso": os.path.join(self.work, "mixed.cso"), "cci": os.path.join(self.work, "mixed.cci")}
        frame = os.path.join(self.work, "mixed.iso.lz4")
        try:
            timed([self.data, "mixed", tree, image, str(mebibytes)])
            remove(tree)
            for form in forms:
                subprocess.run([self.cli_path, "iso", "convert", image, "--to", form], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["lz4", "-q", "-1", "-f", image, frame], check=True)
            image_bytes = os.path.getsize(image)
            for kind in [Proftpd, Pyftpdlib]:
                self.compressed_on(kind, mebibytes, image, forms)
            label = "reading %d MiB" % mebibytes
            line_rate = 11e6
            for form, path in forms.items():
                tw = conditions()
                mine, other = self.pairs.run(
                    lambda: timed([self.client, "-", "read", path, "-"]),
                    lambda: timed(["sh", "-c", "lz4 -d -c %s > /dev/null" % sh_quote(frame)]))
                self.table.ours(mine)
                ratio = median([a.wall / b.wall for a, b in zip(mine, other)])
                self.table.add("%s: the %s (%d%% of the plain image) decoded" % (
                    label, form.upper(), round(100 * os.path.getsize(path) / image_bytes)), "-",
                    "lz4 -d of the image as an LZ4 frame (%d%%)" % round(100 * os.path.getsize(frame) / image_bytes),
                    seconds(mine), seconds(other), "%.2f" % ratio, "- (for information)", "-", tw)
                share = median([a.cpu / (image_bytes / line_rate) for a in mine])
                self.table.add("%s: the %s's decoding at 11 MB/s" % (label, form.upper()), "-",
                               "one core", "%.3f" % share, "1", "%.3f" % share, "< 0.33", yes(share < 0.33), tw)
        except Exception as error:
            self.table.failed("compressed", "-", error)
        finally:
            for path in [tree, image, frame] + list(forms.values()):
                remove(path)

    def compressed_on(self, kind, mebibytes, image, forms):
        try:
            server = self.start(kind)
        except Exception as error:
            self.table.failed("start", getattr(kind, "name", "server"), error)
            return
        try:
            server.make_area("games")
            settings = self.new_settings(server)
            target = lambda name: server.remote("games/" + name)
            for form, path in forms.items():
                label = "%s of %d MiB streamed" % (form.upper(), mebibytes)
                tw = conditions()
                mine, other = self.pairs.run(
                    lambda: timed([self.client, settings, "put-image", path, target(form)]),
                    lambda: timed([self.client, settings, "put-image", image, target("plain")]),
                    before=lambda side: remove(server.area("games/" + (form if side == "ours" else "plain"))))
                self.table.ours(mine + other)
                if not same_trees(server.area("games/plain"), server.area("games/" + form)):
                    raise RuntimeError("the %s arrived different from the plain image: %s" % (form, tree_difference(
                        server.area("games/plain"), server.area("games/" + form))))
                ratio = median([a.wall / b.wall for a, b in zip(mine, other)])
                self.table.add(label, server.name, "the same image plain", seconds(mine), seconds(other),
                               "%.2f" % ratio, "<= 1.2", yes(ratio <= 1.2), tw)
                gib = mebibytes / 1024
                cpu_ratio = median([a.cpu / b.cpu if b.cpu > 0 else float("inf") for a, b in zip(mine, other)])
                self.table.add(label + ": CPU s per GiB", server.name, "the same image plain, same runs",
                               "%.2f" % median([a.cpu / gib for a in mine]),
                               "%.2f" % median([b.cpu / gib for b in other]), "%.2f" % cpu_ratio, "- (for information)",
                               "-", tw)
        except Exception as error:
            self.table.failed("compressed", server.name, error)
        finally:
            server.stop()

    # -- image folders of many files against the unpacked trees
    def folders(self):
        counts = [1000, 4000] if self.options.quick else [1000, 4000, 12000]
        try:
            server = self.start(Proftpd)
        except Exception as error:
            self.table.failed("start", "proftpd", error)
            return
        try:
            server.make_area("games")
            settings = self.new_settings(server)
            for count in counts:
                tree = os.path.join(self.work, "files%d" % count)
                image = tree + ".iso"
                timed([self.data, "files", tree, image, str(count)])
                # Each side clears only its own tree; both are checked after the pairs.
                clear = lambda side: remove(server.area("games/image" if side == "ours" else "games/tree"))
                tw = conditions()
                try:
                    mine, other = self.pairs.run(
                        lambda: timed([self.client, settings, "put-image", image, server.remote("games/image")]),
                        lambda: timed([self.client, settings, "put-tree", tree, server.remote("games/tree")]),
                        before=clear)
                    self.table.ours(mine + other)
                    for side in ("image", "tree"):
                        if not same_trees(tree, server.area("games/" + side)):
                            raise RuntimeError("the %s arrived different from the tree: %s" % (
                                side, tree_difference(tree, server.area("games/" + side))))
                    ratio = median([a.wall / b.wall for a, b in zip(mine, other)])
                    self.table.add("image folder of %d files" % count, server.name, "same tree unpacked, by us",
                                   seconds(mine), seconds(other), "%.2f" % ratio, "<= 1.1", yes(ratio <= 1.1), tw)
                except Exception as error:
                    self.table.failed("image folder of %d files" % count, server.name, error)
                finally:
                    clear("ours")
                    clear("theirs")
                    remove(tree)
                    remove(image)
        finally:
            server.stop()

    # -- first Update of 1,000 against 4,000 games
    def update(self):
        if not os.access(self.update_tool, os.X_OK):
            self.table.notes.append("update skipped: bench_update was not built (needs the Qt front end)")
            return
        local = {}
        for count in (1000, 4000):
            local[count] = os.path.join(self.work, "local%d" % count)
            timed([self.data, "games", local[count], str(count)])
        for kind in (StandInConsole, Proftpd):
            try:
                server = self.start(kind, self.fresh)
            except Exception as error:
                self.table.failed("start", kind.name, error)
                continue
            try:
                settings = {}
                for count in (1000, 4000):
                    games = server.make_area("xbox%d" % count)
                    timed([self.data, "games", games, str(count)])
                    settings[count] = self.new_settings(server, "xbox%d" % count, local[count])

                def fresh_network(_side):
                    server.restart()
                    for count in (1000, 4000):
                        server.settings(local[count], "xbox%d" % count, settings[count])
                tw = fresh_conditions() if self.fresh else conditions()
                mine, other = self.pairs.run(
                    lambda: timed(server.enter([self.update_tool, settings[4000], "4000", "4000"])),
                    lambda: timed(server.enter([self.update_tool, settings[1000], "1000", "1000"])),
                    before=fresh_network if self.fresh else None)
                ratio = median([a.wall / b.wall for a, b in zip(mine, other)])
                self.table.add("first Update, 4,000 games", server.name, "itself with 1,000 games", seconds(mine),
                               seconds(other), "%.2f" % ratio, "<= 5.0", yes(ratio <= 5.0), tw)
            except Exception as error:
                self.table.failed("first Update", server.name, error)
            finally:
                server.stop()
        for folder in local.values():
            remove(folder)

    # -- 2,000 files of 4 KiB against lftp mirror
    def small(self):
        local = os.path.join(self.work, "small")
        tree = os.path.join(local, "Small")
        for index in range(2000):
            folder = os.path.join(tree, "folder%d" % (index // 100))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "file%d.bin" % index), "wb") as out:
                out.write(os.urandom(4096))
        try:
            for network in self.networks():
                for kind in self.servers():
                    self.small_on(network, kind, local, tree)
        finally:
            remove(local)

    def small_on(self, network, kind, local, tree):
        """Each run gets a network and a server of its own where root can
        make them: the thousands of data connections of a run leave as many
        sockets in TIME_WAIT, which a console keeps on its own side, and the
        next run would start among them."""
        state = {"net": None, "server": None}
        name = getattr(kind, "name", "server")

        def fresh(_side=None):
            if state["server"]:
                state["server"].halt()
            if state["net"]:
                state["net"].close()
            state["net"] = network()
            if state["server"] is None:
                state["server"] = self.start(kind, net=state["net"])
            else:
                state["server"].net = state["net"]
                state["server"].start()
                state["server"].settings(local, "games", state["settings"])
            return state["server"]

        try:
            server = fresh()
        except Exception as error:
            self.table.failed("start", "%s, %s" % (name, network.name), error)
            if state["net"]:
                state["net"].close()
            return
        where = "%s, %s" % (server.name, state["net"].name)
        per_run = not isinstance(state["net"], netpaths.Host)
        ours_back, lftp_back = os.path.join(self.work, "ours-back"), os.path.join(self.work, "lftp-back")
        try:
            server.make_area("games")
            config = self.cli_settings(server, local)
            state["settings"] = os.path.dirname(config)
            lftp = lambda script: timed(server.enter(["lftp", "-c", server.lftp_open() + script]))

            def clear(side):
                remove(server.area("games/Small" if side == "ours" else "games/mirror"))
                if per_run:
                    fresh()
            tw = "a fresh network per run" if per_run else conditions(state["net"])
            mine, other = self.pairs.run(
                lambda: timed(server.enter(self.cli(config, "put", tree))),
                lambda: lftp("mirror -R --parallel=1 %s games/mirror" % sh_quote(tree)), before=clear)
            self.table.ours(mine)
            for side, there in (("us", "games/Small"), ("lftp", "games/mirror")):
                if not same_trees(tree, server.area(there)):
                    raise RuntimeError("the tree uploaded by %s differs from the source: %s" % (
                        side, tree_difference(tree, server.area(there))))
            ratio = median([b.wall / a.wall for a, b in zip(mine, other)])
            self.table.add("2,000 files of 4 KiB up", where, "lftp mirror -R, 1 connection, active",
                           seconds(mine), seconds(other), "%.2f" % ratio, ">= 1.3", yes(ratio >= 1.3), tw)

            def clear(side):
                remove(ours_back if side == "ours" else lftp_back)
                os.makedirs(ours_back, exist_ok=True)
                if per_run:
                    fresh()
            tw = "a fresh network per run" if per_run else conditions(state["net"])
            mine, other = self.pairs.run(
                lambda: timed(server.enter(self.cli(config, "get", "Small", "--to", ours_back))),
                lambda: lftp("mirror --parallel=1 games/Small %s" % sh_quote(lftp_back)), before=clear)
            self.table.ours(mine)
            for side, back in (("us", os.path.join(ours_back, "Small")), ("lftp", lftp_back)):
                if not same_trees(tree, back):
                    raise RuntimeError("the tree downloaded by %s differs from the source: %s" % (
                        side, tree_difference(tree, back)))
            ratio = median([b.wall / a.wall for a, b in zip(mine, other)])
            self.table.add("2,000 files of 4 KiB down", where, "lftp mirror, 1 connection, active",
                           seconds(mine), seconds(other), "%.2f" % ratio, ">= 1.3", yes(ratio >= 1.3), tw)
        except Exception as error:
            self.table.failed("2,000 files", where, error)
        finally:
            state["server"].stop()
            state["net"].close()
            remove(ours_back)
            remove(lftp_back)

    # -- 256 MiB over a console's 100 Mbit port
    def shaped(self):
        if not netpaths.can_make_networks():
            self.table.notes.append("shaped rows skipped: a shaped link needs root")
            return
        size = (64 if self.options.quick else 256) * MiB
        local = os.path.join(self.work, "shaped")
        source = os.path.join(local, "Big", "data.bin")
        os.makedirs(os.path.dirname(source))
        with open(source, "wb") as out:
            for _ in range(size // MiB):
                out.write(os.urandom(MiB))
        digest = file_digest(source)
        vsftpd = find_program("vsftpd", SOURCE, "vsftpd")
        net, server = None, None
        try:
            net = netpaths.Shaped(100 * 1000 * 1000, self.options.shaped_delay, self.delay_line)
            server = self.start(named(lambda work, net=None: Vsftpd(work, vsftpd, net=net), Vsftpd.name)
                                if vsftpd else Proftpd, net=net)
        except Exception as error:
            self.table.failed("start", "shaped link", error)
            if net:
                net.close()
            remove(local)
            return
        where = "%s, %s" % (server.name, net.name)
        back = os.path.join(self.work, "shaped-back")
        try:
            self.table.notes.append("shaped link: %s; delay by %s; line rate %.2f MB/s of TCP payload (1448 "
                                    "bytes in each 1514-byte frame)" % (net.name, net.delay_by, net.line_rate / 1e6))
            games = server.make_area("games")
            down = os.path.join(games, "Down")
            os.makedirs(down)
            shutil.copy(source, os.path.join(down, "data.bin"))
            if server.owner is not None:
                for path in (down, os.path.join(down, "data.bin")):
                    os.chown(path, server.owner, server.owner)
            config = self.cli_settings(server, local)
            curl = ["curl", "-sS", "--ftp-port", "-"]
            os.makedirs(back)
            steps = [
                ("upload", lambda: timed(server.enter(self.cli(config, "put", os.path.join(local, "Big")))),
                 lambda: timed(server.enter(curl + ["-T", source, server.url("games/curl.bin")])),
                 lambda side: remove(server.area("games/Big") if side == "ours" else server.area("games/curl.bin")),
                 [server.area("games/Big/data.bin"), server.area("games/curl.bin")]),
                ("download", lambda: timed(server.enter(self.cli(config, "get", "Down", "--to", back))),
                 lambda: timed(server.enter(curl + ["-o", os.path.join(back, "curl"),
                                                    server.url("games/Down/data.bin")])),
                 lambda side: remove(os.path.join(back, "Down") if side == "ours" else os.path.join(back, "curl")),
                 [os.path.join(back, "Down", "data.bin"), os.path.join(back, "curl")]),
            ]
            for what, ours, theirs, clear, arrived in steps:
                mine, other = self.pairs.run(ours, theirs, before=clear)
                for path in arrived:
                    if file_digest(path) != digest:
                        raise RuntimeError("%s arrived damaged" % path)
                self.table.ours(mine)
                label = "%s %d MiB over the shaped link" % (what, size // MiB)
                rate = median([size / a.wall / net.line_rate for a in mine])
                curl_rate = median([size / b.wall / net.line_rate for b in other])
                self.table.add(label, where, "the line rate (curl: %.3f)" % curl_rate, seconds(mine),
                               "%.2f s" % (size / net.line_rate), "%.3f" % rate, ">= 0.97", yes(rate >= 0.97), "-")
                cpu_ratio = median([a.cpu / b.cpu if b.cpu > 0 else float("inf") for a, b in zip(mine, other)])
                self.table.add(label + ": CPU s", where, "curl, same runs", "%.2f" % median([a.cpu for a in mine]),
                               "%.2f" % median([b.cpu for b in other]), "%.2f" % cpu_ratio, "<= 0.5",
                               yes(cpu_ratio <= 0.5), "-")
        except Exception as error:
            self.table.failed("shaped link", where, error)
        finally:
            server.stop()
            net.close()
            remove(back)
            remove(local)

    # -- the first list of 300 games over a slow link
    def listing(self):
        if not netpaths.can_make_networks():
            self.table.notes.append("listing row skipped: a link with a delay needs root")
            return
        vsftpd = find_program("vsftpd", SOURCE, "vsftpd")
        if not vsftpd:
            self.table.notes.append("listing row skipped: vsftpd not found (tests/harness/fetch-servers.sh)")
            return
        count = 300
        net, server = None, None
        try:
            net = netpaths.Shaped(100 * 1000 * 1000, 30, self.delay_line)
            server = self.start(named(lambda work, net=None: Vsftpd(work, vsftpd, net=net), Vsftpd.name), net=net)
        except Exception as error:
            self.table.failed("start", "slow link", error)
            if net:
                net.close()
            return
        where = "%s, %s" % (server.name, net.name)
        try:
            games = server.make_area("games")
            timed([self.data, "games", games, str(count)])
            subprocess.run(["chown", "-R", "%d:%d" % (server.owner, server.owner), games], check=True)
            config = self.cli_settings(server, self.work)
            mine, other = self.pairs.run(
                lambda: timed(server.enter(self.cli(config, "list"))),
                lambda: timed(server.enter(["lftp", "-c", server.lftp_open() + "cd games && du -s"])))
            self.table.ours(mine)
            ratio = median([b.wall / a.wall for a, b in zip(mine, other)])
            self.table.add("first list of %d games" % count, where, "lftp du -s, active", seconds(mine),
                           seconds(other), "%.2f" % ratio, ">= 2.0", yes(ratio >= 2.0), "-")
        except Exception as error:
            self.table.failed("first list", where, error)
        finally:
            server.stop()
            net.close()

    def finish(self):
        if self.table.peak_kb:
            peak = self.table.peak_kb / 1024
            self.table.add("peak memory of our transfers (quaylift-cli)", "all", "-", "%.1f MB" % peak, "-", "-",
                           "< 16 MB", yes(peak < 16), "-")
        if self.table.window_peak_kb:
            self.table.add("peak memory of the window's copy (Qt, offscreen)", "proftpd", "-",
                           "%.1f MB" % (self.table.window_peak_kb / 1024), "-", "-", "- (for information)", "-", "-")
        self.table.print()
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.disk, ignore_errors=True)


def named(make, name):
    make.name = name
    return make


def sh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


# The rows of one run, in order; those whose our side is bench/table's test
# client (bench_client) rather than quaylift-cli.
ROWS = ["big", "window", "small", "shaped", "listing", "image", "asimage", "ascci", "compressed", "folders",
        "update"]
CLIENT_ROWS = ["image", "asimage", "ascci", "compressed", "folders"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir())
    parser.add_argument("--disk", default=default_disk())
    parser.add_argument("--only", default=",".join(ROWS))
    parser.add_argument("--settle", type=int, default=5000)
    parser.add_argument("--shaped-delay", type=float, default=4.0)
    options = parser.parse_args()
    global SETTLED
    SETTLED = options.settle
    if options.rounds is None:
        options.rounds = 3 if options.quick else 5
    rows = [row for row in options.only.split(",") if row]
    for row in rows:
        if row not in ROWS:
            parser.error("unknown row %s (rows: %s)" % (row, ", ".join(ROWS)))
    bench = Bench(options)
    for tool in [bench.cli_path, bench.data] + ([bench.client] if set(rows) & set(CLIENT_ROWS) else []):
        if not os.access(tool, os.X_OK):
            sys.exit("%s is missing: build with cmake --build %s" % (tool, options.build))
    if not os.access(TIME, os.X_OK):
        sys.exit("%s is missing (Debian's package time; install-deps.sh installs it)" % TIME)
    for program in ("curl", "lftp", "ss") + (("lz4",) if "compressed" in rows else ()):
        if shutil.which(program) is None:
            sys.exit("%s is missing (install-deps.sh installs it)" % program)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    started = time.monotonic()
    print("pairs of runs: %d after one warm-up pair; work folder %s; disk folder %s (%s)%s" % (
        options.rounds, bench.work, bench.disk, bench.disk_kind,
        "; QUICK: a smoke run, not figures to quote" if options.quick else ""), flush=True)
    if "image" in rows and bench.disk_kind in MEMORY_FILE_SYSTEMS:
        print("warning: the disk folder is in memory (%s): the unpack rows do not show what a disk costs" %
              bench.disk_kind, flush=True)
    try:
        for row in rows:
            print("%s ..." % row, flush=True)
            getattr(bench, row)()
    finally:
        bench.table.notes.append("run took %.0f s" % (time.monotonic() - started))
        bench.finish()


if __name__ == "__main__":
    main()
