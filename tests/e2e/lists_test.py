#!/usr/bin/python3
"""The real program under Xvfb, its lists used with real mouse and key
events: after Update a local game dragged onto the Xbox list is uploaded and
an Xbox game dragged onto the local list is downloaded (the files compared
byte for byte); the window made larger by the display keeps its controls
where the program's own layout puts them for that size (Update clicked
there works) and keeps that size for the next start. Then, on a link with
lag, Esc stops an Update that is still measuring and leaves the window open.
Pictures: the grown window with the games' titles, and a stopped Update with
games not measured.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Failure, check, run, same_bytes, wait_for  # noqa: E402

IDC_UPDATE, IDC_XBOX_LIST, IDC_LOCAL_LIST = 1000, 1001, 1002
USER, PASSWORD = "xbox", "e2e secret"
GROWTH = (320, 240)

# Folder name, title, title ID, colour of the title image.
LOCAL_GAMES = [("Alpha Racer", "Alpha Racer Turbo", 0x4D530101, (200, 60, 40)),
               ("Bravo Decoy", "Bravo Decoy", 0x4D530102, (40, 120, 200))]
XBOX_GAMES = [("Kilo Run", "Kilo Run: Night Shift", 0x4D530103, (60, 160, 60))]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_game(folder, title, title_id, colour, xbe_writer, files=2):
    write(os.path.join(folder, "default.xbe"), xbe_writer.make_xbe(title, title_id, 20000, colour))
    for index in range(files):
        write(os.path.join(folder, "media", "part%d.bin" % index), bytes([index % 251]) * (3000 + index))


def game_files(folder):
    found = set()
    for top, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(top, name), folder))
    return found


def same_game(source, copy):
    files = game_files(source)
    return files and files == game_files(copy) and all(
        same_bytes(os.path.join(source, f), os.path.join(copy, f)) for f in files)


def write_config(folder, games, port):
    with open(os.path.join(folder, "config.txt"), "w") as config:
        config.write("%s, /E/Games, %s, %s, 127.0.0.1:%d, 8.000000" % (games, USER, PASSWORD, port))


def start_program(session):
    folder = session.folder
    program = session.start([session.arguments.quaylift], cwd=folder, env=session.env, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(folder, "quaylift.log"), "ab"))
    return program, session.find_main_window()


def close_program(session, program, window):
    session.press(window, "Escape")
    try:
        status = program.wait(15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end when its window closed")
    check(status == 0, "the program ended with status %r" % status)


def listings(command_log):
    if not os.path.exists(command_log):
        return 0
    return sum(1 for line in open(command_log) if line.split()[:1] in (["LIST"], ["MLSD"]))


def test_lists(session):
    sys.path.insert(0, os.path.join(session.arguments.source, "tests", "harness", "demo"))
    import xbe_writer

    folder = session.folder
    games = os.path.join(folder, "games")
    root = os.path.join(folder, "xbox")
    remote_games = os.path.join(root, "E", "Games")
    for name, title, title_id, colour in LOCAL_GAMES:
        make_game(os.path.join(games, name), title, title_id, colour, xbe_writer)
    for name, title, title_id, colour in XBOX_GAMES:
        make_game(os.path.join(remote_games, name), title, title_id, colour, xbe_writer)

    commands = os.path.join(folder, "commands.log")
    server, port = session.start_standin(root, USER, PASSWORD, command_log=commands)
    write_config(folder, games, port)
    session.start_display()
    layout = session.probe_layout()
    program, window = start_program(session)
    check(session.window_size(window) == layout.size,
          "the window is %r, the probe laid it out as %r" % (session.window_size(window), layout.size))

    session.click(window, layout.controls[IDC_UPDATE])
    session.wait_sessions(commands, 1)
    session.wait_idle(window)

    # Alpha Racer (the first local row) dragged onto the Xbox list.
    session.drag(window, layout.row(IDC_LOCAL_LIST, 0), layout.controls[IDC_XBOX_LIST])
    alpha = os.path.join(remote_games, "Alpha Racer")
    wait_for("Alpha Racer on the stand-in's disk",
             lambda: same_game(os.path.join(games, "Alpha Racer"), alpha), 60)
    session.wait_sessions(commands, 2, 60)
    session.wait_idle(window)
    check(not os.path.exists(os.path.join(remote_games, "Bravo Decoy")), "the game not dragged was copied")

    # Kilo Run (now the second Xbox row, after Alpha Racer) dragged onto the local list.
    session.drag(window, layout.row(IDC_XBOX_LIST, 1), layout.controls[IDC_LOCAL_LIST])
    wait_for("Kilo Run in the local games folder",
             lambda: same_game(os.path.join(remote_games, "Kilo Run"), os.path.join(games, "Kilo Run")), 60)
    session.wait_sessions(commands, 3, 60)
    session.wait_idle(window)
    check(session.visible_windows("^quaylift$") == [], "the program showed a message")

    # The display makes the window larger: the controls stand where the
    # program's layout puts them for that size, and Update there works.
    grown = (layout.size[0] + GROWTH[0], layout.size[1] + GROWTH[1])
    session.xdotool("windowsize", window, grown[0], grown[1])
    wait_for("the window to grow", lambda: session.window_size(window) == grown, 20)
    grown_layout = session.probe_layout(size=grown)
    check(grown_layout.size == grown, "the probe laid out %r, not %r" % (grown_layout.size, grown))
    check(grown_layout.controls[IDC_UPDATE][0] > layout.controls[IDC_UPDATE][0], "Update did not move right")
    session.click(window, grown_layout.controls[IDC_UPDATE])
    session.wait_sessions(commands, 4, 60)
    session.wait_idle(window)
    session.window_screenshot(window, "main-window-grown-titles")
    close_program(session, program, window)
    placement = open(os.path.join(folder, "window.txt")).read().split()
    check([int(v) for v in placement[2:4]] == list(grown), "window.txt holds %r" % placement)

    # A link with lag: the next start is as large, and Esc stops its Update
    # while it measures, leaving the window open.
    session.stop(server)
    for index in range(8):
        make_game(os.path.join(remote_games, "Slow Game %d" % (index + 1)), "Slow Game %d" % (index + 1),
                  0x4D530200 + index, (120, 120, 120), xbe_writer)
    slow_commands = os.path.join(folder, "slow-commands.log")
    server, port = session.start_standin(root, USER, PASSWORD, command_log=slow_commands,
                                         extra=["--list-delay", "0.5"])
    write_config(folder, games, port)
    program, window = start_program(session)
    check(session.window_size(window) == grown, "the window opened at %r, not %r" % (session.window_size(window),
                                                                                    grown))
    session.click(window, grown_layout.controls[IDC_UPDATE])
    # The games folder, then two games measured (a folder and its media each): then Esc.
    wait_for("the Update to measure two games", lambda: listings(slow_commands) >= 5, 60)
    session.press(window, "Escape")
    session.wait_idle(window, 60)
    check(session.visible_windows("quaylift {10,}quaylift") == [window], "Esc closed the window during an Update")
    measured = listings(slow_commands)
    check(measured < 1 + 2 * 10, "the Update measured every game (%d listings)" % measured)
    session.window_screenshot(window, "main-window-update-stopped")
    close_program(session, program, window)
    session.stop(server)


if __name__ == "__main__":
    sys.exit(run(test_lists))
