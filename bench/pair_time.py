#!/usr/bin/python3
"""Times two commands against each other as whole processes, in pairs.

  bench/pair_time.py [-n PAIRS] [--timeout SECONDS] --vs 'B COMMAND LINE' -- A [ARGUMENT...]

A is run as given; B is a shell command line (sh -c). The two run in turn,
A B, then B A, ..., after one warm-up pair that is not counted; PAIRS pairs
(5 unless given) are measured. Each run's wall time is taken from start to
exit; its user and system CPU seconds and its peak resident size come from
the system's accounting of the finished process. Printed: the minimum,
median and maximum of each figure for A and for B, and the ratio A/B of the
wall times pair by pair with its median (below 1.0: A was faster).

A run that exits with a status other than 0, or outlasts --timeout, stops the
whole measurement: its command and the end of what it wrote to standard
error are printed, and the exit status is 1. The output of the runs is
discarded.

Also the module that bench/ratio_table.py times its rows with.
"""

import argparse
import os
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"     # GNU time (Debian's package time)


class Run:
    def __init__(self, wall, user, system, peak_kb, status):
        self.wall, self.user, self.system, self.peak_kb, self.status = wall, user, system, peak_kb, status

    @property
    def cpu(self):
        return self.user + self.system


def timed(command, quiet=True, timeout=None):
    """Runs command (a list) as a whole process; its wall time and the
    system's accounting of it. GNU time starts it and reads its accounting:
    a process started from this Python would carry Python's peak memory into
    its own (the kernel keeps the largest resident size across exec).
    timeout: seconds after which the run and everything it started are
    killed and the run counts as failed (None: no limit)."""
    out = subprocess.DEVNULL if quiet else None
    with tempfile.NamedTemporaryFile("r", prefix="pair-time-") as report:
        start = time.monotonic()
        # With a limit, the run gets a process group of its own, so that a
        # shell's children go with it.
        process = subprocess.Popen([TIME, "-q", "-f", "%U %S %M", "-o", report.name] + command,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                   start_new_session=timeout is not None)
        try:
            _, errors = process.communicate(timeout=timeout)
        except BaseException as error:
            if timeout is not None:
                os.killpg(process.pid, signal.SIGKILL)
            else:
                process.kill()
            process.wait()
            if isinstance(error, subprocess.TimeoutExpired):
                raise RuntimeError("timed out after %g s: %s" % (timeout, " ".join(command))) from None
            raise
        wall = time.monotonic() - start
        if process.returncode != 0:
            raise RuntimeError("failed (%d): %s\n%s" % (process.returncode, " ".join(command),
                                                         errors.decode(errors="replace")[-2000:]))
        user, system, peak_kb = report.read().split()[-3:]
    return Run(wall, float(user), float(system), int(peak_kb), 0)


class Pairs:
    """A against B in pairs: A B, then B A, ..., the first pair a warm-up."""

    def __init__(self, rounds):
        self.rounds = rounds

    def run(self, ours, theirs, before=None):
        """ours, theirs: callables giving a Run; before: a callable run
        (untimed) before each single run, with "ours" or "theirs"."""
        mine, other = [], []
        for pair in range(self.rounds + 1):
            order = [("ours", ours), ("theirs", theirs)]
            if pair % 2:
                order.reverse()
            got = {}
            for name, fn in order:
                if before:
                    before(name)
                got[name] = fn()
            if pair > 0:
                mine.append(got["ours"])
                other.append(got["theirs"])
        return mine, other


def median(values):
    return statistics.median(values)


# ------------------------------------------------------------- command line

FIGURES = [("wall s", lambda run: run.wall, "%.3f"),
           ("user s", lambda run: run.user, "%.2f"),
           ("sys s", lambda run: run.system, "%.2f"),
           ("peak MiB", lambda run: run.peak_kb / 1024, "%.1f")]


def print_side(label, runs):
    for name, figure, style in FIGURES:
        values = [figure(run) for run in runs]
        print("  %s %-9s %10s %10s %10s" % (label, name, style % min(values), style % median(values),
                                             style % max(values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     usage="%(prog)s [-n PAIRS] [--timeout SECONDS] --vs 'B' -- A [ARGUMENT...]")
    parser.add_argument("-n", "--pairs", type=int, default=5, help="measured pairs after the warm-up (5)")
    parser.add_argument("--timeout", type=float, help="seconds one run may take (no limit unless given)")
    parser.add_argument("--vs", required=True, metavar="B", help="the other side: a shell command line")
    parser.add_argument("ours", nargs=argparse.REMAINDER, metavar="A", help="the command measured against B")
    options = parser.parse_args()
    ours = options.ours[1:] if options.ours[:1] == ["--"] else options.ours
    if not ours:
        parser.error("no command A after --")
    if options.pairs < 1:
        parser.error("-n needs at least 1 pair")
    if not os.access(TIME, os.X_OK):
        sys.exit("%s is missing (Debian's package time; install-deps.sh installs it)" % TIME)
    theirs = ["sh", "-c", options.vs]
    try:
        mine, other = Pairs(options.pairs).run(lambda: timed(ours, timeout=options.timeout),
                                               lambda: timed(theirs, timeout=options.timeout))
    except RuntimeError as error:
        print("pair_time: %s" % error, file=sys.stderr)
        return 1
    print("  %d pairs after one warm-up pair, A B then B A in turn" % options.pairs)
    print("  A: %s" % shlex.join(ours))
    print("  B: %s" % options.vs)
    print("  %-11s %10s %10s %10s" % ("", "min", "median", "max"))
    print_side("A", mine)
    print_side("B", other)
    walls = [a.wall / b.wall for a, b in zip(mine, other)]
    print("  A/B wall, pair by pair: %s" % " ".join("%.3f" % value for value in walls))
    print("  A/B wall, median: %.3f" % median(walls))
    if all(b.cpu > 0 for b in other):
        print("  A/B CPU (user + sys), median: %.3f" % median([a.cpu / b.cpu for a, b in zip(mine, other)]))
    else:
        print("  A/B CPU (user + sys): - (B used too little CPU to measure)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
