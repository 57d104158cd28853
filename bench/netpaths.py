"""The ways from a client to a server that bench/ratio_table.py measures on:
the server on this machine (loopback), the server in a network of its own
reached over a veth pair (to the kernel another host, as a console is), and
that link shaped to a console's port (tbf) with a delay.

Each network made here lives in namespaces of its own, held open by a
process of this script's (unshare -n sleep), and the programs of a side
enter it with nsenter; nothing is added to the machine's own network. Only
root can make them: without root, Host is the machine's own loopback and
the other ways are not available.

The addresses are those of the range set aside for benchmarks (198.18.0.0/15,
RFC 2544), on links that exist only between these namespaces.

netem is not in every kernel (this machine's has none): where tc cannot add
it, the delay comes from bench_delay_line, a link of two TAP devices whose
frames are held for the delay in both directions; tbf shapes the rate on
the devices either way.
"""

import os
import shutil
import subprocess
import time


def can_make_networks():
    return os.geteuid() == 0 and all(shutil.which(tool) for tool in ("unshare", "nsenter", "ip", "tc"))


class Network:
    """Where a server and its clients run. server_host: the address the
    server listens on and the clients connect to."""

    name = "?"
    server_host = "127.0.0.1"
    # The payload bytes a second the link carries at most (None: no limit).
    line_rate = None

    def client(self, command):
        """command (a list), to run on the clients' side."""
        return command

    def server(self, command):
        """command (a list), to run on the server's side."""
        return command

    def close(self):
        pass


class Host(Network):
    """The machine's own loopback, shared with whatever else runs here."""
    name = "loopback (this machine's)"


class _Holder:
    """A network namespace, held open by a process while it lives."""

    def __init__(self):
        self.process = subprocess.Popen(["unshare", "-n", "sleep", "86400"], stdin=subprocess.DEVNULL)
        path = "/proc/%d/ns/net" % self.process.pid
        # unshare has made the namespace once the process is sleep's.
        mine = os.readlink("/proc/self/ns/net")
        for _ in range(200):
            try:
                if os.readlink(path) != mine:
                    break
            except OSError:
                pass
            time.sleep(0.01)
        self.path = path
        self.run(["ip", "link", "set", "lo", "up"])

    def enter(self, command):
        return ["nsenter", "--net=" + self.path] + command

    def run(self, command):
        subprocess.run(self.enter(command), check=True, stdout=subprocess.DEVNULL)

    def output(self, command):
        return subprocess.run(self.enter(command), check=True, capture_output=True, text=True).stdout

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


class Loopback(Network):
    """Server and clients on one machine: 127.0.0.1 of a network of their
    own, so that no other program's sockets (nor the TIME_WAIT sockets of an
    earlier row) share its ports."""
    name = "loopback"

    def __init__(self):
        self.space = _Holder()

    def client(self, command):
        return self.space.enter(command)

    def server(self, command):
        return self.space.enter(command)

    def close(self):
        self.space.close()


def _mac(holder, device):
    fields = holder.output(["ip", "-o", "link", "show", "dev", device]).split()
    return fields[fields.index("link/ether") + 1]


class _TwoHosts(Network):
    """The clients' network and the server's, linked by two devices; their
    neighbours are set, so that no first packet waits for ARP."""
    client_host = "198.18.0.1"
    server_host = "198.18.0.2"
    prefix = 24
    mtu = 1500

    def __init__(self):
        self.near, self.far = _Holder(), _Holder()
        self.helpers = []

    def _address(self, client_device, server_device, rate_bits=None):
        for holder, device, address in ((self.near, client_device, self.client_host),
                                        (self.far, server_device, self.server_host)):
            holder.run(["ip", "link", "set", device, "mtu", str(self.mtu)])
            holder.run(["ip", "addr", "add", "%s/%d" % (address, self.prefix), "dev", device])
            holder.run(["ip", "link", "set", device, "up"])
            if rate_bits:
                # A queue of about 20 ms at the rate, as a switch port has.
                holder.run(["tc", "qdisc", "add", "dev", device, "root", "handle", "1:", "tbf", "rate",
                            "%dbit" % rate_bits,
                            "burst", "32kb", "latency", "20ms"])
        self.near.run(["ip", "neigh", "replace", self.server_host, "lladdr", _mac(self.far, server_device), "dev",
                       client_device, "nud", "permanent"])
        self.far.run(["ip", "neigh", "replace", self.client_host, "lladdr", _mac(self.near, client_device), "dev",
                      server_device, "nud", "permanent"])

    def client(self, command):
        return self.near.enter(command)

    def server(self, command):
        return self.far.enter(command)

    def close(self):
        for helper in self.helpers:
            if helper.poll() is None:
                helper.terminate()
                helper.wait()
        self.near.close()
        self.far.close()


class Veth(_TwoHosts):
    """The server in a network of its own over a veth pair: another host
    to the kernel (the upload's path to a console), at memory speed."""
    name = "veth"

    def __init__(self):
        super().__init__()
        try:
            self.near.run(["ip", "link", "add", "name", "qlc0", "type", "veth", "peer", "name", "qls0", "netns",
                           str(self.far.process.pid)])
            self._address("qlc0", "qls0")
        except BaseException:
            self.close()
            raise


# TCP's payload in a full frame of a 1500-byte MTU with timestamps, against
# what tbf counts of it (the Ethernet header on top of the IP packet).
PAYLOAD_PER_FRAME = 1500 - 20 - 32
FRAME_BYTES = 1500 + 14


class Shaped(_TwoHosts):
    """The two networks over a link of rate_bits a second and a round trip
    of delay_ms: netem where the kernel has it, else bench_delay_line."""
    client_host = "198.18.1.1"
    server_host = "198.18.1.2"

    def __init__(self, rate_bits, delay_ms, delay_line):
        super().__init__()
        try:
            self._link(rate_bits, delay_ms, delay_line)
        except BaseException:
            self.close()
            raise

    def _link(self, rate_bits, delay_ms, delay_line):
        self.rate_bits, self.delay_ms = rate_bits, delay_ms
        self.line_rate = rate_bits / 8 * PAYLOAD_PER_FRAME / FRAME_BYTES
        self.delay_by = "no delay"
        if delay_ms and self._has_netem():
            self.near.run(["ip", "link", "add", "name", "qlc0", "type", "veth", "peer", "name", "qls0", "netns",
                           str(self.far.process.pid)])
            self._address("qlc0", "qls0", self.rate_bits)
            for holder, device in ((self.near, "qlc0"), (self.far, "qls0")):
                holder.run(["tc", "qdisc", "add", "dev", device, "parent", "1:1", "handle", "10:", "netem", "delay",
                            "%gms" % (delay_ms / 2)])
            self.delay_by = "netem, %g ms each way" % (delay_ms / 2)
            self.name = "%d Mbit/s, %g ms round trip" % (rate_bits // 1000000, delay_ms)
            return
        if delay_ms:
            if not (delay_line and os.access(delay_line, os.X_OK)):
                raise RuntimeError("no netem in this kernel and no bench_delay_line built")
            line = subprocess.Popen([delay_line, self.near.path, "qlc0", self.far.path, "qls0", str(delay_ms / 2)],
                                    stdout=subprocess.PIPE, text=True)
            self.helpers.append(line)
            if line.stdout.readline().strip() != "ready":
                raise RuntimeError("bench_delay_line did not start")
            self.delay_by = "bench_delay_line (no netem in this kernel), %g ms each way" % (delay_ms / 2)
        else:
            self.near.run(["ip", "link", "add", "name", "qlc0", "type", "veth", "peer", "name", "qls0", "netns",
                           str(self.far.process.pid)])
        self._address("qlc0", "qls0", rate_bits)
        self.name = "%d Mbit/s (tbf), %g ms round trip" % (rate_bits // 1000000, delay_ms)

    def _has_netem(self):
        probe = subprocess.run(self.near.enter(["sh", "-c", "ip link add name qlp0 type dummy && "
                                                "tc qdisc add dev qlp0 root netem delay 1ms; r=$?; "
                                                "ip link del qlp0; exit $r"]),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return probe.returncode == 0
