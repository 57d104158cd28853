"""What the end-to-end tests share: an Xvfb display of their own, the layout
probe, real input through xdotool, the stand-in console, and a clean end for
every process they start (each ended by its own pid). Standard library only.
"""

import argparse
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
# The main window's caption: the short name, blanks, the long name.
MAIN_WINDOW_NAME = "quaylift {10,}quaylift"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quaylift", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--screenshots", required=True)
    arguments = parser.parse_args()
    for name in ("quaylift", "probe", "standin", "source", "screenshots"):
        setattr(arguments, name, os.path.abspath(getattr(arguments, name)))
    return arguments


def skip_unless_display_tools():
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if missing:
        print("SKIP: %s not installed (Debian: xvfb, xdotool)" % ", ".join(missing))
        sys.exit(SKIP)


def wait_for(what, predicate, seconds):
    """Polls predicate until it gives a true value; fails after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %d s waiting for %s" % (seconds, what))
        time.sleep(0.05)


def read_line(stream, seconds, what):
    """One line from a child's pipe, within seconds."""
    ready, _, _ = select.select([stream], [], [], seconds)
    check(ready, "no %s within %d s" % (what, seconds))
    return stream.readline().decode("utf-8", "replace").strip()


class Session:
    """A test's folder, its display and its processes; ends them all on close."""

    def __init__(self, arguments):
        self.arguments = arguments
        self.folder = tempfile.mkdtemp(prefix="quaylift-e2e-")
        self.processes = []
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.display = None
        self.env = None

    # -- processes -----------------------------------------------------------
    def start(self, command, **options):
        process = subprocess.Popen(command, **options)
        self.processes.append(process)
        return process

    def stop(self, process, seconds=10):
        """Ends one of our processes (SIGTERM, then SIGKILL) and reaps it."""
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(seconds)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        return process.returncode

    def close(self):
        for process in reversed(self.processes):
            self.stop(process)
        shutil.rmtree(self.folder, ignore_errors=True)

    # -- the display -----------------------------------------------------------
    def start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset"],
                               pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as numbers:
            number = read_line(numbers, 20, "display number from Xvfb")
        check(number.isdigit(), "Xvfb gave no display number (%r)" % number)
        self.display = ":" + number
        self.env = dict(os.environ)
        self.env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="xcb")
        for name in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_STYLE_OVERRIDE"):
            self.env.pop(name, None)

    def xdotool(self, *words, seconds=20):
        result = subprocess.run(["xdotool"] + [str(w) for w in words], env=self.env, capture_output=True,
                                timeout=seconds)
        check(result.returncode == 0, "xdotool %s failed: %s" % (" ".join(map(str, words)),
                                                                 result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", "replace")

    def visible_windows(self, name):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.env,
                                capture_output=True, timeout=20)
        return result.stdout.decode().split()

    def find_main_window(self, seconds=30):
        try:
            found = self.xdotool("search", "--sync", "--onlyvisible", "--name", MAIN_WINDOW_NAME, seconds=seconds)
        except subprocess.TimeoutExpired:
            raise Failure("the main window did not appear within %d s" % seconds)
        windows = found.split()
        check(len(windows) == 1, "expected one main window, found %r" % windows)
        return windows[0]

    def window_size(self, window):
        fields = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(fields["WIDTH"]), int(fields["HEIGHT"])

    def click(self, window, point, modifier=None, double=False):
        self.xdotool("mousemove", "--window", window, point[0], point[1])
        if modifier:
            self.xdotool("keydown", modifier)
        self.xdotool("click", "--repeat", 2 if double else 1, "--delay", 80, 1)
        if modifier:
            self.xdotool("keyup", modifier)

    def wait_idle(self, window, seconds=30):
        """Waits until the program has no worker threads: the work on the Xbox that has started
        (Update, a copy, a launch) has ended and the window shows its result. Workers are the
        program's own threads besides its main one; Qt's threads carry names of their own."""
        pid = int(self.xdotool("getwindowpid", window).strip())

        def own_threads():
            count = 0
            try:
                for task in os.listdir("/proc/%d/task" % pid):
                    with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                        count += comm.read().strip() == "quaylift"
            except OSError:
                return 0
            return count

        wait_for("the program to finish its work", lambda: own_threads() <= 1, seconds)

    def press(self, window, key):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", key)

    def window_screenshot(self, window, name):
        """A picture of one window for the README (build/screenshots/NAME.png), where ImageMagick is installed."""
        if shutil.which("import") is None:
            print("no screenshot %s.png: ImageMagick's import is not installed" % name)
            return None
        os.makedirs(self.arguments.screenshots, exist_ok=True)
        path = os.path.join(self.arguments.screenshots, name + ".png")
        result = subprocess.run(["import", "-window", window, path], env=self.env, capture_output=True, timeout=30)
        check(result.returncode == 0, "import failed: %s" % result.stderr.decode(errors="replace"))
        return path

    def screenshot(self, name):
        """A picture of the whole display for the test's log, where ImageMagick is installed."""
        if shutil.which("import") is None or self.display is None:
            return None
        os.makedirs(self.arguments.screenshots, exist_ok=True)
        path = os.path.join(self.arguments.screenshots, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True, timeout=30)
        return path

    # -- the layout probe ------------------------------------------------------------
    def probe_layout(self, rows=8, size=None):
        """Where the main window's controls and list rows are, from the program's own view code
        (with the window made size large, when given)."""
        command = [self.arguments.probe, str(rows)] + ([str(size[0]), str(size[1])] if size else [])
        result = subprocess.run(command, env=self.env, capture_output=True, timeout=60)
        check(result.returncode == 0, "the layout probe failed: %s" % result.stderr.decode(errors="replace"))
        layout = Layout()
        for line in result.stdout.decode().splitlines():
            words = line.split()
            if words[0] == "window":
                layout.size = (int(words[1]), int(words[2]))
            elif words[0] == "control":
                layout.controls[int(words[1])] = (int(words[2]), int(words[3]))
            elif words[0] == "row":
                layout.rows[(int(words[1]), int(words[2]))] = (int(words[3]), int(words[4]))
        check(layout.size and layout.controls and layout.rows, "the layout probe printed no layout")
        return layout

    # -- the stand-in console --------------------------------------------------------
    def wait_sessions(self, command_log, count, seconds=30):
        """Waits until the stand-in has seen count sessions end (QUIT lines in its command log)."""
        def ended():
            return os.path.exists(command_log) and open(command_log).read().split("\n").count("QUIT") >= count
        wait_for("%d sessions with the stand-in to end" % count, ended, seconds)

    def drag(self, window, start, end, steps=8):
        """A drag with the left button held, moving in steps from start to end (window coordinates)."""
        self.xdotool("mousemove", "--window", window, start[0], start[1])
        self.xdotool("mousedown", 1)
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step // steps
            y = start[1] + (end[1] - start[1]) * step // steps
            self.xdotool("mousemove", "--window", window, x, y)
            time.sleep(0.05)
        time.sleep(0.2)
        self.xdotool("mouseup", 1)

    def start_standin(self, root, user, password, execute_log=None, command_log=None, extra=()):
        command = ["/usr/bin/python3", self.arguments.standin, "--root", root, "--user", user,
                   "--password", password, "--console", "a", "--execute"]
        if execute_log:
            command += ["--execute-log", execute_log]
        if command_log:
            command += ["--command-log", command_log]
        command += list(extra)
        server = self.start(command, stdout=subprocess.PIPE, stderr=open(os.path.join(self.folder, "standin.log"), "wb"))
        line = read_line(server.stdout, 20, "PORT line from the stand-in")
        check(line.startswith("PORT "), "the stand-in said %r" % line)
        return server, int(line.split()[1])


class Layout:
    def __init__(self):
        self.size = None
        self.controls = {}
        self.rows = {}

    def row(self, list_id, row):
        return self.rows[(list_id, row)]


def port_is_open(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def same_bytes(a, b):
    try:
        with open(a, "rb") as x, open(b, "rb") as y:
            return x.read() == y.read()
    except OSError:
        return False


def run(test):
    """Runs test(session) and turns the outcome into an exit code."""
    arguments = parse_arguments()
    skip_unless_display_tools()
    session = Session(arguments)
    try:
        test(session)
    except (Failure, subprocess.TimeoutExpired) as failure:
        picture = session.screenshot("e2e-failure-" + test.__name__)
        print("FAILED: %s" % failure)
        if picture:
            print("the display at that moment: %s" % picture)
        log = os.path.join(session.folder, "standin.log")
        if os.path.exists(log):
            sys.stdout.write(open(log, errors="replace").read()[-4000:])
        return 1
    finally:
        session.close()
    print("PASSED")
    return 0
