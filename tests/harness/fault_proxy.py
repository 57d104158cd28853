#!/usr/bin/python3
"""A proxy in front of a real FTP server that breaks the link on purpose.

Listens on 127.0.0.1 (--port 0: the system chooses; "PORT <n>" is printed on
standard output once it listens) and passes each control connection on to
--upstream HOST:PORT. Data connections pass through the proxy too, in both
modes: an EPRT/PORT of the client is answered by the proxy's own EPRT to the
server, and the server's PASV/EPSV replies are rewritten to a port of the
proxy. So every byte of every transfer crosses the proxy, which can:

  --drop-after N    once N bytes of file data have crossed (all sessions
                    together), break the link; the count starts again after
                    each break
  --drops M         break it M times (default 1), then pass everything
  --drop data       break only the data connection in transfer (default)
  --drop control    break the control connection too (both ends of both)
  --drop-at LINE    break the control connection (both its ends) instead of
                    passing on the client's command LINE, the
                    --drop-at-count'th time it comes (all sessions together;
                    default the first), once
  --refuse-rest     answer REST with 502 itself (the server never sees it)
  --refuse-size     answer SIZE with 502 itself
  --command-log F   every command line from the client ("PASS ***")
  --rate B          pass at most B bytes of file data a second (all sessions
                    and both directions together; 0: as fast as it goes), e.g.
                    11000000 for the payload of a 100 Mbit port

Control lines are passed on as they come, without Nagle's delay (as the
servers themselves send them): a reply of two lines must not wait for the
client's delayed acknowledgement of the first. In active mode the proxy
connects to the client once the server's connection to it has come, so the
server's replies (even its 226) may reach the client before the data
connection does, as through any relay. The data of a transfer pass only once
the server's preliminary reply for it (150/125) has reached the client, as on
a direct link, where it goes out before the data: so a break always falls
into a transfer the client knows has begun.

A socket is closed only once no thread uses it any more (the control
connection's when the session goes); threads shut it down to end its
traffic. (A socket closed under another thread's send frees its number for
the next connection, which would then get the rest of that send.)

From a shell:
  /usr/bin/python3 fault_proxy.py --upstream 127.0.0.1:2121 --drop-after 1000000 --drops 3
"""

import argparse
import re
import socket
import sys
import threading
import time


def parse_arguments():
    parser = argparse.ArgumentParser(description="An FTP proxy that breaks the link on purpose.")
    parser.add_argument("--upstream", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--drop-after", type=int, default=0)
    parser.add_argument("--drops", type=int, default=1)
    parser.add_argument("--drop", choices=["data", "control"], default="data")
    parser.add_argument("--drop-at")
    parser.add_argument("--drop-at-count", type=int, default=1)
    parser.add_argument("--refuse-rest", action="store_true")
    parser.add_argument("--refuse-size", action="store_true")
    parser.add_argument("--command-log")
    parser.add_argument("--rate", type=int, default=0)
    options = parser.parse_args()
    host, _, port = options.upstream.rpartition(":")
    options.upstream = (host, int(port))
    return options


# Commands whose transfer a preliminary reply announces.
TRANSFER_VERBS = {"RETR", "STOR", "APPE", "STOU", "LIST", "NLST", "MLSD"}


class Breaker:
    """Counts data bytes and says where the next break falls."""

    def __init__(self, options):
        self.lock = threading.Lock()
        self.every = options.drop_after
        self.left = options.drops if options.drop_after > 0 else 0
        self.counted = 0

    def allow(self, size):
        """How many of size bytes may pass, and whether the link breaks
        after them (also when they reach the count exactly)."""
        with self.lock:
            if self.left == 0:
                return size, False
            room = self.every - self.counted
            if size < room:
                self.counted += size
                return size, False
            self.counted = 0
            self.left -= 1
            return room, True


class CommandBreak:
    """Says when the client's command is the one the link breaks at."""

    def __init__(self, options):
        self.lock = threading.Lock()
        self.line = options.drop_at
        self.left = options.drop_at_count if options.drop_at else 0

    def hits(self, line):
        with self.lock:
            if self.left == 0 or line != self.line:
                return False
            self.left -= 1
            return self.left == 0


class Throttle:
    """Holds the data back to a rate: each chunk waits until the bytes
    before it would have crossed at that rate."""

    def __init__(self, rate):
        self.lock = threading.Lock()
        self.rate = rate
        self.due = time.monotonic()

    def wait(self, size):
        if self.rate <= 0:
            return
        with self.lock:
            now = time.monotonic()
            self.due = max(self.due, now) + size / self.rate
            pause = self.due - now - size / self.rate
        if pause > 0:
            time.sleep(pause)


def no_delay(sock):
    try:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    except OSError:
        pass


def shut_quietly(sock):
    """Ends a socket's traffic both ways (the peer reads its end); the
    socket stays open until its owner closes it."""
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def close_quietly(sock):
    shut_quietly(sock)
    try:
        sock.close()
    except OSError:
        pass


class Session:
    def __init__(self, options, breaker, command_break, throttle, log_lock, client):
        self.options = options
        self.breaker = breaker
        self.command_break = command_break
        self.throttle = throttle
        self.log_lock = log_lock
        self.client = client
        self.server = socket.create_connection(options.upstream)
        no_delay(self.client)
        no_delay(self.server)
        self.client_lock = threading.Lock()
        self.client_data = None   # (host, port) the client announced
        self.pending = []         # listeners waiting for a data connection
        self.broken = False
        # Set once the preliminary reply of the transfer in hand has passed.
        self.announced = threading.Event()
        self.announced.set()

    def log(self, line):
        if not self.options.command_log:
            return
        with self.log_lock:
            with open(self.options.command_log, "ab") as out:
                out.write(line.encode("utf8", "surrogateescape") + b"\n")

    def to_client(self, data):
        with self.client_lock:
            if self.broken:
                raise OSError("the link is broken")
            self.client.sendall(data)

    def break_link(self, source, sink, to_server, server_done):
        """Cuts the data connection in transfer (source to sink); in control
        mode the control connection too. The order keeps every word about
        the cut transfer from the client: the client's end of the control
        connection first (nothing passes on it from here on, not even a
        reply on its way), then the data, then the server's end. Data on
        their way to the server reach it whole first, as data a link had
        delivered before it broke: the server reads its data's end (and
        closes its side, server_done) before it loses its control
        connection, so it keeps all the bytes that crossed."""
        control = self.options.drop == "control"
        if control:
            with self.client_lock:
                self.broken = True
                shut_quietly(self.client)
        shut_quietly(source)
        if to_server:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            server_done.wait(10)
        shut_quietly(sink)
        if control:
            shut_quietly(self.server)

    # --- data ----------------------------------------------------------

    def relay(self, source, sink, to_server, done, other_done):
        """Passes source's bytes to sink until either ends or the link
        breaks; then shuts both down, which ends the other direction too,
        and sets done."""
        # A throttled link moves small pieces, as a slow one does.
        piece = 65536 if self.throttle.rate > 0 else 262144
        try:
            while True:
                chunk = source.recv(piece)
                if not chunk:
                    break
                self.throttle.wait(len(chunk))
                self.announced.wait(30)
                allowed, breaks = self.breaker.allow(len(chunk))
                if allowed:
                    sink.sendall(chunk[:allowed])
                if breaks:
                    self.break_link(source, sink, to_server, other_done)
                    break
        except OSError:
            pass
        shut_quietly(source)
        shut_quietly(sink)
        done.set()

    def bridge(self, upstream, downstream):
        """Both directions of a data connection (upstream: the server's
        end); closes both sockets once neither direction uses them any more."""
        from_server = threading.Event()  # the server's direction has ended
        to_server = threading.Event()
        back = threading.Thread(target=self.relay, args=(downstream, upstream, True, to_server, from_server),
                                daemon=True)
        back.start()
        self.relay(upstream, downstream, False, from_server, to_server)
        back.join()
        close_quietly(upstream)
        close_quietly(downstream)

    def listen(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        return listener

    def active_bridge(self, listener, client_address):
        """The server connects to the proxy; the proxy connects to the client."""
        try:
            upstream, _ = listener.accept()
        except OSError:
            return
        finally:
            listener.close()
        try:
            downstream = socket.create_connection(client_address, timeout=30)
        except OSError:
            close_quietly(upstream)
            return
        downstream.settimeout(None)  # a quiet direction is no time-out
        self.bridge(upstream, downstream)

    def passive_bridge(self, listener, server_address):
        """The client connects to the proxy; the proxy connects to the server."""
        try:
            downstream, _ = listener.accept()
        except OSError:
            return
        finally:
            listener.close()
        try:
            upstream = socket.create_connection(server_address, timeout=30)
        except OSError:
            close_quietly(downstream)
            return
        upstream.settimeout(None)  # a quiet direction is no time-out
        self.bridge(upstream, downstream)

    # --- control -------------------------------------------------------

    def client_commands(self):
        received = b""
        try:
            while True:
                while b"\n" not in received:
                    chunk = self.client.recv(4096)
                    if not chunk:
                        raise EOFError()
                    received += chunk
                line, received = received.split(b"\n", 1)
                text = line.rstrip(b"\r").decode("utf8", "surrogateescape")
                verb, _, argument = text.partition(" ")
                verb = verb.upper()
                self.log("PASS ***" if verb == "PASS" else text)
                if self.command_break.hits(text):
                    with self.client_lock:
                        self.broken = True
                    shut_quietly(self.server)
                    break
                if verb == "REST" and self.options.refuse_rest:
                    self.to_client(b"502 REST not implemented.\r\n")
                    continue
                if verb == "SIZE" and self.options.refuse_size:
                    self.to_client(b"502 SIZE not implemented.\r\n")
                    continue
                if verb in TRANSFER_VERBS:
                    self.announced.clear()
                if verb in ("EPRT", "PORT"):
                    address = self.parse_active(verb, argument)
                    if address is None:
                        self.to_client(b"501 Illegal command.\r\n")
                        continue
                    listener = self.listen()
                    port = listener.getsockname()[1]
                    threading.Thread(target=self.active_bridge, args=(listener, address), daemon=True).start()
                    self.server.sendall(("EPRT |1|127.0.0.1|%d|\r\n" % port).encode())
                    continue
                self.server.sendall(line + b"\n")
        except (OSError, EOFError):
            pass
        with self.client_lock:
            broken = self.broken
        shut_quietly(self.client)
        # A break in a transfer cuts the server's end itself, once the
        # server has read what crossed before it.
        if not broken:
            shut_quietly(self.server)

    @staticmethod
    def parse_active(verb, argument):
        try:
            if verb == "EPRT":
                _, family, host, port, _ = argument.split(argument[0])
                return (host, int(port)) if family == "1" else None
            parts = [int(p) for p in argument.split(",")]
            return (".".join(str(p) for p in parts[:4]), parts[4] * 256 + parts[5])
        except (ValueError, IndexError):
            return None

    def server_replies(self):
        received = b""
        try:
            while True:
                while b"\n" not in received:
                    chunk = self.server.recv(4096)
                    if not chunk:
                        raise EOFError()
                    received += chunk
                line, received = received.split(b"\n", 1)
                self.to_client(self.rewrite(line) + b"\n")
                if line[:1] == b"1" and line[3:4] == b" ":
                    self.announced.set()
        except (OSError, EOFError):
            pass
        shut_quietly(self.client)
        shut_quietly(self.server)

    def rewrite(self, line):
        text = line.decode("utf8", "surrogateescape")
        if text.startswith("227 "):
            numbers = re.search(r"(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)", text)
            if numbers:
                parts = [int(n) for n in numbers.groups()]
                server_port = parts[4] * 256 + parts[5]
                listener = self.listen()
                port = listener.getsockname()[1]
                threading.Thread(target=self.passive_bridge,
                                 args=(listener, (self.options.upstream[0], server_port)), daemon=True).start()
                return ("227 Entering Passive Mode (127,0,0,1,%d,%d).\r" % (port // 256, port % 256)).encode()
        if text.startswith("229 "):
            found = re.search(r"\(\|\|\|(\d+)\|\)", text)
            if found:
                listener = self.listen()
                port = listener.getsockname()[1]
                threading.Thread(target=self.passive_bridge,
                                 args=(listener, (self.options.upstream[0], int(found.group(1)))),
                                 daemon=True).start()
                return ("229 Entering Extended Passive Mode (|||%d|).\r" % port).encode()
        return line

    def run(self):
        replies = threading.Thread(target=self.server_replies, daemon=True)
        replies.start()
        self.client_commands()
        replies.join()
        # Both control sockets are shut down by now; they are closed when the
        # session goes, once no thread of it holds it (a data relay may
        # still be cutting the link with them).


def main():
    options = parse_arguments()
    breaker = Breaker(options)
    command_break = CommandBreak(options)
    throttle = Throttle(options.rate)
    log_lock = threading.Lock()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", options.port))
    server.listen(16)
    sys.stdout.write("PORT %d\n" % server.getsockname()[1])
    sys.stdout.flush()
    while True:
        try:
            client, _ = server.accept()
        except OSError:
            continue
        try:
            session = Session(options, breaker, command_break, throttle, log_lock, client)
        except OSError:
            close_quietly(client)
            continue
        threading.Thread(target=session.run, daemon=True).start()


if __name__ == "__main__":
    main()
