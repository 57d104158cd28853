#!/usr/bin/python3
"""The real program under Xvfb, used from the keyboard alone with real key
events: F5 fills both lists; in the Xbox list Delete asks first ("n" keeps the
game, "y" deletes it on the stand-in's disk); in the local list F2 opens
Rename with the name selected, typing replaces it and Enter renames the
folder; Enter on an Xbox game launches it; Alt+O, Enter opens Setup, which Esc
closes; Esc then closes the window and the program ends.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Failure, check, run, wait_for  # noqa: E402

IDC_LOCAL_LIST, IDC_XBOX_LIST = 1002, 1001
USER, PASSWORD = "xbox", "e2e secret"


def make_game(folder):
    os.makedirs(folder)
    with open(os.path.join(folder, "default.xbe"), "wb") as f:
        f.write(b"XBEH" + bytes(1000))


def test_keyboard(session):
    folder = session.folder
    games = os.path.join(folder, "games")
    remote_games = os.path.join(folder, "xbox", "E", "Games")
    for name in ("Harbor", "Jade"):
        make_game(os.path.join(games, name))
        make_game(os.path.join(remote_games, name))
    executed = os.path.join(folder, "executed.log")
    commands = os.path.join(folder, "commands.log")
    server, port = session.start_standin(os.path.join(folder, "xbox"), USER, PASSWORD, execute_log=executed,
                                         command_log=commands)

    def finished(sessions):
        """The Xbox work that ends the given session count is done, and its worker with it."""
        session.wait_sessions(commands, sessions)
        session.wait_idle(window)
    with open(os.path.join(folder, "config.txt"), "w") as config:
        config.write("%s, /E/Games, %s, %s, 127.0.0.1:%d, 8.000000" % (games, USER, PASSWORD, port))

    session.start_display()
    layout = session.probe_layout()
    program = session.start([session.arguments.quaylift], cwd=folder, env=session.env,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "quaylift.log"), "wb"))
    window = session.find_main_window()

    def question_box():
        return session.visible_windows("^quaylift$")

    session.press(window, "F5")
    finished(1)
    # Rows go by name: Harbor, then Jade, on both sides.
    session.click(window, layout.row(IDC_XBOX_LIST, 1))
    session.press(window, "Delete")
    box = wait_for("the delete question", question_box, 20)[0]
    session.press(box, "n")
    wait_for("the question to close", lambda: not question_box(), 20)
    session.wait_idle(window)   # No: nothing goes to the console, not even a refresh
    check(os.path.isdir(os.path.join(remote_games, "Jade")), "No deleted the game")

    session.press(window, "Delete")
    box = wait_for("the delete question", question_box, 20)[0]
    session.press(box, "y")
    wait_for("Jade deleted on the console", lambda: not os.path.exists(os.path.join(remote_games, "Jade")), 20)
    finished(3)   # the delete and the refresh after it
    check(os.path.isdir(os.path.join(remote_games, "Harbor")), "the other game went as well")

    session.click(window, layout.row(IDC_LOCAL_LIST, 1))                     # Jade
    session.press(window, "F2")
    rename = wait_for("the Rename dialog", lambda: session.visible_windows("^Rename$"), 20)[0]
    session.xdotool("windowfocus", "--sync", rename)
    session.xdotool("type", "--delay", 20, "Jade Empire")
    session.xdotool("key", "Return")
    wait_for("the local folder renamed", lambda: os.path.isdir(os.path.join(games, "Jade Empire")), 20)
    check(not os.path.exists(os.path.join(games, "Jade")), "the old folder is still there")
    check(not os.path.exists(os.path.join(games, "JadeJade Empire")), "typing did not replace the name")

    session.click(window, layout.row(IDC_XBOX_LIST, 0))                      # Harbor
    session.press(window, "Return")
    wait_for("the launch", lambda: os.path.exists(executed) and "Harbor" in open(executed).read(), 20)
    check(program.poll() is None, "Enter on an Xbox game ended the program")

    session.press(window, "alt+o")
    session.xdotool("key", "Return")
    setup = wait_for("the Setup dialog", lambda: session.visible_windows("^Setup$"), 20)[0]
    session.press(setup, "Escape")
    wait_for("Setup to close", lambda: not session.visible_windows("^Setup$"), 20)

    session.press(window, "Escape")
    try:
        status = program.wait(15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end when its window closed")
    check(status == 0, "the program ended with status %r" % status)


if __name__ == "__main__":
    sys.exit(run(test_keyboard))
