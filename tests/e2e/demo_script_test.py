#!/usr/bin/python3
"""./demo.sh as a newcomer runs it (less the install and the build): it makes
one folder with the stand-in's disk, local sample games with one valid image
and a config.txt, starts the stand-in, and opens the window there. Real input
presses Update and double-clicks the first game on the right, which the
stand-in is told to run; closing the window ends the script and its server.
"""

import os
import stat
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Failure, check, port_is_open, run, wait_for  # noqa: E402

IDC_UPDATE, IDC_XBOX_LIST = 1000, 1001
MAGIC = b"MICROSOFT*XBOX*MEDIA"


class Lines:
    """Collects a child's output lines as they come."""

    def __init__(self, stream):
        self.lines = []
        self.thread = threading.Thread(target=self.collect, args=(stream,), daemon=True)
        self.thread.start()

    def collect(self, stream):
        for raw in iter(stream.readline, b""):
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def find(self, text):
        return next((line for line in self.lines if text in line), None)


def is_game_folder(path):
    return os.path.isdir(path) and os.path.isfile(os.path.join(path, "default.xbe"))


def test_demo_script(session):
    session.start_display()
    layout = session.probe_layout()
    env = dict(session.env, QUAYLIFT_DEMO_BINARY=session.arguments.quaylift, TMPDIR=session.folder)
    demo = session.start(["bash", os.path.join(session.arguments.source, "demo.sh")], env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = Lines(demo.stdout)

    said = wait_for("the demo to name its folder", lambda: output.find("everything it makes is in "), 30)
    folder = said.split("everything it makes is in ", 1)[1]
    check(os.path.dirname(folder) == session.folder, "the demo's folder is %r" % folder)
    window = session.find_main_window()

    # One folder holds it all: the console's disk, the local games, config.txt.
    check(sorted(os.listdir(session.folder)) == sorted(["runtime", os.path.basename(folder)]),
          "the demo made %r" % os.listdir(session.folder))
    config = open(os.path.join(folder, "config.txt")).read()
    fields = config.split(", ")
    check(len(fields) == 6, "config.txt reads %r" % config)
    games, xbox_directory, user, password, address, gigs = fields
    check(games == os.path.join(folder, "games") and xbox_directory == "/E/Games", "config.txt reads %r" % config)
    check(address.startswith("127.0.0.1:") and float(gigs) > 0, "config.txt reads %r" % config)
    check(stat.S_IMODE(os.stat(os.path.join(folder, "config.txt")).st_mode) == 0o600, "config.txt is readable by others")
    port = int(address.split(":")[1])
    check(port_is_open(port), "nothing listens at %s" % address)

    console_games = os.path.join(folder, "xbox", "E", "Games")
    on_console = sorted(os.listdir(console_games), key=str.upper)
    check(len(on_console) >= 2 and all(is_game_folder(os.path.join(console_games, g)) for g in on_console),
          "the console's disk holds %r" % on_console)
    local = os.listdir(games)
    images = [name for name in local if name.lower().endswith(".iso")]
    check(len(images) == 1, "the local games folder holds %r" % local)
    with open(os.path.join(games, images[0]), "rb") as image:
        image.seek(65536)
        check(image.read(20) == MAGIC, "the sample image has no volume descriptor")
    check(any(is_game_folder(os.path.join(games, name)) for name in local), "no local folder game")

    # Update, then double-click the first game on the console's side.
    # Update works on a worker; a double-click before its lists are there does nothing, and is
    # made again once the program has finished what it was doing.
    session.click(window, layout.controls[IDC_UPDATE])
    launched = os.path.join(folder, "launched.log")
    expected = "/E/Games/%s\tdefault.xbe" % on_console[0]
    for attempt in range(5):
        session.wait_idle(window)
        session.click(window, layout.row(IDC_XBOX_LIST, 0), double=True)
        try:
            wait_for("the stand-in to be told to run %s" % on_console[0],
                     lambda: expected in open(launched).read().splitlines(), 5)
            break
        except Failure:
            if attempt == 4:
                raise
    wait_for("the demo to report the launch", lambda: output.find("run default.xbe in /E/Games/" + on_console[0]), 30)
    time.sleep(0.5)  # lets the window paint the selection before its picture is taken
    session.window_screenshot(window, "demo-main-window")

    server = int(open(os.path.join(folder, "xbox-server.pid")).read())
    session.press(window, "Escape")
    try:
        status = demo.wait(20)
    except subprocess.TimeoutExpired:
        raise Failure("demo.sh did not end when the window closed")
    check(status == 0, "demo.sh ended with status %r" % status)
    try:
        os.kill(server, 0)
        raise Failure("the stand-in (pid %d) still runs after the window closed" % server)
    except ProcessLookupError:
        pass
    wait_for("the demo to say the server stopped", lambda: output.find("stand-in console has stopped"), 10)


if __name__ == "__main__":
    sys.exit(run(test_demo_script))
