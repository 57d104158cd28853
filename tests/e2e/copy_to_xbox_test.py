#!/usr/bin/python3
"""The real program under Xvfb, driven by real mouse and key events: Update,
select a folder game and an image in the local list (a click, then a
ctrl+click past a game that stays behind), "Copy ->", and the files that
arrive on the stand-in console's disk are compared byte for byte with their
sources. Then Esc closes the window and the program ends.
"""

import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Failure, check, run, same_bytes, wait_for  # noqa: E402

IDC_UPDATE, IDC_LOCAL_LIST, IDC_COPY_TO_XBOX = 1000, 1002, 1012
USER, PASSWORD = "xbox", "e2e secret"

rng = random.Random(7)

# The local games; sorted by entry text they stand Alpha, Bravo, Charlie.
FOLDER_GAME = "Alpha Racer"
FOLDER_FILES = {
    "default.xbe": b"XBEH" + rng.randbytes(70000),
    "media/intro.bik": rng.randbytes(150000),
    "media/voices/one.wav": rng.randbytes(3 * 8192),
    "media/voices/two.wav": b"x",
}
DECOY_GAME = "Bravo Decoy"
IMAGE_FILE = "Charlie Quest.iso"
IMAGE_GAME = "Charlie Quest"
IMAGE_FILES = {
    "default.xbe": b"XBEH" + rng.randbytes(40000),
    "media/intro.bik": rng.randbytes(90000),
    "data/maps/a.map": rng.randbytes(8192),
    "data/maps/B.map": rng.randbytes(12345),
    "readme.txt": b"made by the end-to-end test\n",
}


def write_files(folder, files):
    for relative, data in files.items():
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def as_tree(files):
    tree = {}
    for relative, data in files.items():
        *folders, name = relative.split("/")
        node = tree
        for folder in folders:
            node = node.setdefault(folder, {})
        node[name] = data
    return tree


def files_below(folder):
    found = set()
    for top, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(top, name), folder))
    return found


def test_copy_to_xbox(session):
    sys.path.insert(0, os.path.join(session.arguments.source, "tests", "harness", "demo"))
    import xiso_writer

    folder = session.folder
    games = os.path.join(folder, "games")
    root = os.path.join(folder, "xbox")
    remote_games = os.path.join(root, "E", "Games")
    os.makedirs(remote_games)
    write_files(os.path.join(games, FOLDER_GAME), FOLDER_FILES)
    write_files(os.path.join(games, DECOY_GAME), {"default.xbe": b"XBEH" + rng.randbytes(5000)})
    xiso_writer.write_image(os.path.join(games, IMAGE_FILE), as_tree(IMAGE_FILES))

    commands = os.path.join(folder, "commands.log")
    server, port = session.start_standin(root, USER, PASSWORD, command_log=commands)
    with open(os.path.join(folder, "config.txt"), "w") as config:
        config.write("%s, /E/Games, %s, %s, 127.0.0.1:%d, 8.000000" % (games, USER, PASSWORD, port))

    session.start_display()
    layout = session.probe_layout()
    program = session.start([session.arguments.quaylift], cwd=folder, env=session.env,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "quaylift.log"), "wb"))
    window = session.find_main_window()
    check(session.window_size(window) == layout.size,
          "the window is %r, the probe laid it out as %r" % (session.window_size(window), layout.size))

    session.click(window, layout.controls[IDC_UPDATE])
    # Update works on a worker: the lists are there once it has ended.
    session.wait_sessions(commands, 1)
    session.wait_idle(window)
    session.click(window, layout.row(IDC_LOCAL_LIST, 0))                      # Alpha Racer
    session.click(window, layout.row(IDC_LOCAL_LIST, 2), modifier="ctrl")     # Charlie Quest.iso
    session.click(window, layout.controls[IDC_COPY_TO_XBOX])

    expected = {}
    for relative in FOLDER_FILES:
        expected[os.path.join(FOLDER_GAME, relative)] = os.path.join(games, FOLDER_GAME, relative)
    for relative, data in IMAGE_FILES.items():
        source = os.path.join(folder, "image-contents", relative)
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(source, "wb") as f:
            f.write(data)
        expected[os.path.join(IMAGE_GAME, relative)] = source

    def arrived():
        return all(same_bytes(os.path.join(remote_games, target), source) for target, source in expected.items())

    wait_for("both games on the stand-in's disk", arrived, 60)
    # Update, the copy job and the list refresh after it each end their session.
    session.wait_sessions(commands, 3, 60)
    check(files_below(remote_games) == set(expected),
          "the console's games folder holds %r" % sorted(files_below(remote_games)))
    check(not os.path.exists(os.path.join(remote_games, DECOY_GAME)), "the unselected game was copied")
    check(session.visible_windows("^quaylift$") == [], "the program showed a message")

    session.press(window, "Escape")
    try:
        status = program.wait(15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end when its window closed")
    check(status == 0, "the program ended with status %r" % status)

    session.stop(server)
    check(server.poll() is not None, "the stand-in is still running")


if __name__ == "__main__":
    sys.exit(run(test_copy_to_xbox))
