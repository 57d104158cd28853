#!/usr/bin/python3
"""`cmake --install` into a fresh prefix puts what a Linux desktop looks for
where it looks: the binary, the launcher, the manual pages, the desktop entry
(valid, naming the launcher under that prefix and the icon), the metainfo file
and the icon at every size in the hicolor theme. The launcher, run as the
entry runs it, starts the program in ~/.config/quaylift (or
$XDG_CONFIG_HOME/quaylift), the folder of config.txt.

  install_test.py BUILD_DIR
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is not a PNG" % path
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == "[Desktop Entry]", lines[0]
    for line in lines[1:]:
        if line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key] = value
    return entry


def started_folder(launcher, env):
    """Runs the launcher as the desktop does and tells the folder the program runs in."""
    program = subprocess.Popen([launcher], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        # The launcher execs the program: same pid, its own image once exec'd.
        deadline = time.monotonic() + 30
        while True:
            assert program.poll() is None, "the program ended at once (status %r)" % program.returncode
            try:
                if os.path.basename(os.readlink("/proc/%d/exe" % program.pid)) == "quaylift":
                    return os.readlink("/proc/%d/cwd" % program.pid)
            except OSError:
                pass
            assert time.monotonic() < deadline, "the launcher did not start the program"
            time.sleep(0.05)
    finally:
        program.terminate()
        program.wait(10)


def main(build):
    work = tempfile.mkdtemp(prefix="quaylift-install-")
    try:
        prefix = os.path.join(work, "prefix")
        result = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr

        for name in ("quaylift", "quaylift-launch", "quaylift-cli"):
            path = os.path.join(prefix, "bin", name)
            assert os.access(path, os.X_OK), "%s is not installed as a program" % path
        for page in ("quaylift-cli.1", "quaylift.1", "quaylift-launch.1"):
            manual = os.path.join(prefix, "share", "man", "man1", page)
            assert os.path.isfile(manual), "no manual page at %s" % manual
        metainfo = os.path.join(prefix, "share", "metainfo", "org.example.quaylift.metainfo.xml")
        assert os.path.isfile(metainfo), "no metainfo file at %s" % metainfo
        usage = subprocess.run([os.path.join(prefix, "bin", "quaylift-cli"), "--help"], capture_output=True, text=True)
        assert usage.returncode == 0 and "Usage: quaylift-cli" in usage.stdout, usage.stdout + usage.stderr
        for size in SIZES:
            icon = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", "quaylift.png")
            assert os.path.isfile(icon), "no icon at %s" % icon
            assert png_size(icon) == (size, size), "%s is %r" % (icon, png_size(icon))

        desktop = os.path.join(prefix, "share", "applications", "quaylift.desktop")
        entry = desktop_entry(desktop)
        launcher = os.path.join(prefix, "bin", "quaylift-launch")
        assert entry.get("Type") == "Application" and entry.get("Name") == "quaylift", entry
        assert entry.get("Exec") == '"%s"' % launcher, entry.get("Exec")
        assert entry.get("Icon") == "quaylift" and entry.get("Terminal") == "false", entry
        validator = shutil.which("desktop-file-validate")
        if validator:
            checked = subprocess.run([validator, desktop], capture_output=True, text=True)
            assert checked.returncode == 0 and not checked.stdout.strip(), checked.stdout + checked.stderr
        else:
            print("desktop-file-validate not installed (Debian: desktop-file-utils): entry not validated")

        # Without a display of its own the program runs offscreen; it waits at
        # "Please run Options->Setup" until it is ended.
        home = os.path.join(work, "home")
        os.mkdir(home)
        env = {k: v for k, v in os.environ.items() if k not in ("XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY")}
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        env.update(HOME=home, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
        cases = [
            (dict(env), os.path.join(home, ".config", "quaylift")),
            (dict(env, XDG_CONFIG_HOME=os.path.join(work, "xdg")), os.path.join(work, "xdg", "quaylift")),
            (dict(env, XDG_CONFIG_HOME="relative/not/allowed"), os.path.join(home, ".config", "quaylift")),
        ]
        for case_env, expected in cases:
            folder = started_folder(launcher, case_env)
            assert folder == expected, "started in %s, expected %s" % (folder, expected)
            assert os.path.isdir(expected)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("PASSED")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: install_test.py BUILD_DIR\n")
        sys.exit(2)
    try:
        sys.exit(main(os.path.abspath(sys.argv[1])))
    except AssertionError as failure:
        print("FAILED: %s" % failure)
        sys.exit(1)
