#!/usr/bin/python3
"""`cpack -G DEB` builds quaylift_VERSION_ARCH.deb: both programs under /usr,
stripped, with a Depends line that covers every library they link and Qt's
platform plugins; the manual pages, the desktop entry naming the installed
launcher, the icons and a metainfo file that appstreamcli accepts with the
entry. As root the package is installed with dpkg -i, both programs are
started from it (the window as the desktop entry starts it, found on an Xvfb
display when there is one, else offscreen) and it is removed again; the
package stays as it is when one is installed already. Without root the
install is skipped, said, and the programs run from the unpacked package.

  package_test.py BUILD_DIR VERSION
"""

import argparse
import fcntl
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import Failure, check, wait_for  # noqa: E402

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
PROGRAMS = ["usr/bin/quaylift", "usr/bin/quaylift-cli"]
FILES = PROGRAMS + [
    "usr/bin/quaylift-launch",
    "usr/share/applications/quaylift.desktop",
    "usr/share/metainfo/org.example.quaylift.metainfo.xml",
    "usr/share/man/man1/quaylift.1",
    "usr/share/man/man1/quaylift-launch.1",
    "usr/share/man/man1/quaylift-cli.1",
] + ["usr/share/icons/hicolor/%dx%d/apps/quaylift.png" % (s, s) for s in SIZES]
# Installs of this package by the tests of other checkouts on the same machine
# wait for each other: each installs, checks and removes its own.
INSTALL_LOCK = os.path.join(tempfile.gettempdir(), "quaylift-package-test.lock")
NOT_INSTALLED = ("", "unknown ok not-installed", "purge ok not-installed")


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    check(result.returncode == 0, "%s failed (%d): %s%s" % (" ".join(command), result.returncode, result.stdout,
                                                            result.stderr))
    return result.stdout


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is not a PNG" % path)
    return struct.unpack(">II", head[16:24])


def depends_names(depends):
    """The package names of a Depends field (alternatives included)."""
    names = set()
    for clause in depends.split(","):
        for alternative in clause.split("|"):
            names.add(alternative.strip().split(" ")[0].split(":")[0])
    return names


def linked_libraries(binary):
    """The libraries a program names (NEEDED) -> their paths, as the dynamic linker finds them."""
    found = {}
    for line in run(["ldd", binary]).splitlines():
        match = re.match(r"\s*(\S+) => (/\S+)", line)
        if match:
            found[match.group(1)] = match.group(2)
    needed = {}
    for line in run(["readelf", "-d", "-W", binary]).splitlines():
        match = re.search(r"\(NEEDED\)\s+Shared library: \[(.+)\]", line)
        if match:
            name = match.group(1)
            check(name in found, "%s links %s, which the dynamic linker does not find" % (binary, name))
            needed[name] = found[name]
    check(needed, "%s links no library" % binary)
    return needed


def owning_package(path):
    """The installed package that holds a file (looked up as given, resolved and across the /usr merge)."""
    candidates = [path, os.path.realpath(path)]
    candidates += [c[4:] if c.startswith("/usr/") else "/usr" + c for c in list(candidates)]
    for candidate in dict.fromkeys(candidates):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0].strip()
    raise Failure("no installed package holds %s" % path)


def check_control(deb, version, binaries):
    fields = {}
    for line in run(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture", "Depends",
                     "Maintainer", "Description"]).splitlines():
        if ":" in line and not line.startswith(" "):
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    arch = run(["dpkg", "--print-architecture"]).strip()
    check(fields.get("Package") == "quaylift" and fields.get("Version") == version, fields)
    check(fields.get("Architecture") == arch, fields)
    check(fields.get("Maintainer") and fields.get("Description"), fields)
    # Every library the programs link, by the package that holds it here, is depended on,
    # and so are the platform plugins that Qt loads at run time.
    depends = depends_names(fields.get("Depends", ""))
    check("qt6-qpa-plugins" in depends, "Depends has no qt6-qpa-plugins: %s" % fields.get("Depends"))
    for binary in binaries:
        for name, path in sorted(linked_libraries(binary).items()):
            package = owning_package(path)
            check(package in depends, "%s links %s of %s, which Depends lacks: %s"
                  % (os.path.basename(binary), name, package, fields.get("Depends")))


def check_contents(deb, root):
    listing = run(["dpkg-deb", "-c", deb]).splitlines()
    for line in listing:
        words = line.split()
        check(words[1] == "root/root", "not owned by root: %s" % line)
        path = words[5]
        check(path == "./" or path.startswith("./usr/"), "outside /usr: %s" % line)
        check(not path.startswith("./usr/local"), "under /usr/local: %s" % line)
    for name in FILES:
        path = os.path.join(root, name)
        check(os.path.isfile(path), "the package has no /%s" % name)
    for name in PROGRAMS + ["usr/bin/quaylift-launch"]:
        check(os.access(os.path.join(root, name), os.X_OK), "/%s is not executable" % name)
    for name in PROGRAMS:
        sections = run(["readelf", "-S", "-W", os.path.join(root, name)])
        left = sorted(set(re.findall(r"\] (\.symtab|\.debug_\w+)", sections)))
        check(not left, "/%s is not stripped: it has %s" % (name, ", ".join(left)))
    for size in SIZES:
        icon = os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps/quaylift.png" % (size, size))
        check(png_size(icon) == (size, size), "%s is %r" % (icon, png_size(icon)))

    desktop = os.path.join(root, "usr/share/applications/quaylift.desktop")
    with open(desktop, encoding="utf-8") as f:
        exec_lines = [line for line in f.read().splitlines() if line.startswith("Exec=")]
    check(exec_lines == ['Exec="/usr/bin/quaylift-launch"'], "the entry runs %r" % exec_lines)
    if shutil.which("desktop-file-validate"):
        said = run(["desktop-file-validate", desktop])
        check(not said.strip(), said)
    else:
        print("desktop-file-validate not installed (Debian: desktop-file-utils): entry not validated")
    # The metainfo file, and its launchable found among the tree's desktop entries.
    if shutil.which("appstreamcli"):
        run(["appstreamcli", "validate-tree", "--no-net", "--no-color", root])
    else:
        print("appstreamcli not installed (Debian: appstream): metainfo not validated")

    # The pages read without warnings; the launcher's leads to the window's.
    manuals = os.path.join(root, "usr/share/man")
    for page in ("quaylift", "quaylift-cli"):
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z",
                                 os.path.join(manuals, "man1", page + ".1")], capture_output=True, text=True)
        check(result.returncode == 0 and not result.stderr, "%s(1): %s" % (page, result.stderr))
    shown = subprocess.run(["man", "-M", manuals, "-P", "cat", "quaylift-launch"], capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
    check(shown.returncode == 0 and "quaylift, quaylift-launch - copy" in " ".join(shown.stdout.split()),
          "man quaylift-launch: %s%s" % (shown.stdout[:400], shown.stderr))


def check_command_line(bindir, version):
    said = run([os.path.join(bindir, "quaylift-cli"), "--version"])
    check(said.strip().endswith(version), "quaylift-cli --version said %r" % said)
    said = run([os.path.join(bindir, "quaylift-cli"), "--help"])
    check("Usage: quaylift-cli" in said, said)


def check_window(command, program, work, session):
    """Starts the window with command as the desktop does, in a home of its own with settings,
    and waits until it shows its main window (on the session's display) or, offscreen, until
    program runs in the settings folder."""
    home = os.path.join(work, "home")
    settings = os.path.join(home, ".config", "quaylift")
    games = os.path.join(work, "games")
    os.makedirs(settings)
    os.makedirs(games)
    with open(os.path.join(settings, "config.txt"), "w") as config:
        # Nothing listens on the address: the window does not connect before Update.
        config.write("%s, /E/Games, xbox, xbox, 127.0.0.1:9, 8.000000" % games)
    env = {k: v for k, v in (session.env if session.env else os.environ).items() if k != "XDG_CONFIG_HOME"}
    env.update(HOME=home, XDG_RUNTIME_DIR=session.runtime)
    if not session.env:
        env.update(QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
    process = session.start(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(work, "window.log"), "wb"))
    if session.env:
        window = session.find_main_window()
        pid = int(session.xdotool("getwindowpid", window).strip())
        check(pid == process.pid, "the main window is of process %d, not of the one started (%d)" % (pid, process.pid))
    else:
        def running():
            check(process.poll() is None, "the window ended at once (status %r): %s"
                  % (process.returncode, open(os.path.join(work, "window.log"), errors="replace").read()))
            try:
                return os.readlink("/proc/%d/exe" % process.pid) == program
            except OSError:
                return False
        wait_for("the window's program to run", running, 30)
    check(os.readlink("/proc/%d/exe" % process.pid) == program, "the window runs %s"
          % os.readlink("/proc/%d/exe" % process.pid))
    check(os.readlink("/proc/%d/cwd" % process.pid) == settings, "the window runs in %s, not in %s"
          % (os.readlink("/proc/%d/cwd" % process.pid), settings))
    session.stop(process)


def installed_status():
    """dpkg's status of the package here ("" when it has never been installed)."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "quaylift"], capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else ""


def take_install_lock():
    lock = open(INSTALL_LOCK, "a")
    wait_for("the other package tests of this machine to end", lambda: _try_lock(lock), 100)
    return lock


def _try_lock(lock):
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False


def installed_run(deb, version, work, session):
    """dpkg -i, both programs from /usr/bin, dpkg --purge; each step checked."""
    try:
        run(["dpkg", "-i", deb])
        check(installed_status() == "install ok installed", "after dpkg -i: %r" % installed_status())
        owned = set(run(["dpkg", "-L", "quaylift"]).splitlines())
        for name in FILES:
            check("/" + name in owned, "dpkg -L does not list /%s" % name)
        check_command_line("/usr/bin", version)
        found = run(["man", "-w", "quaylift"]).strip()
        check(found.startswith("/usr/share/man/man1/quaylift.1"), "man -w quaylift: %s" % found)
        with open("/usr/share/applications/quaylift.desktop", encoding="utf-8") as f:
            command = [line[len("Exec="):].strip('"') for line in f.read().splitlines() if line.startswith("Exec=")]
        check_window(command, "/usr/bin/quaylift", work, session)
    finally:
        if installed_status() not in NOT_INSTALLED:
            run(["dpkg", "--purge", "quaylift"])
    check(installed_status() in NOT_INSTALLED, "after dpkg --purge: %r" % installed_status())
    for name in FILES:
        check(not os.path.exists("/" + name), "/%s is left after dpkg --purge" % name)
    print("installed with dpkg -i, both programs started from it, removed with dpkg --purge")


def unpacked_run(root, version, work, session):
    """Both programs from the unpacked package, the window by its launcher."""
    bindir = os.path.join(root, "usr", "bin")
    check_command_line(bindir, version)
    check_window([os.path.join(bindir, "quaylift-launch")], os.path.join(bindir, "quaylift"), work, session)


def main(build, version):
    session = e2e_support.Session(argparse.Namespace(screenshots=os.path.join(build, "screenshots")))
    work = os.path.realpath(session.folder)
    try:
        out = os.path.join(work, "out")
        run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out], cwd=work)
        arch = run(["dpkg", "--print-architecture"]).strip()
        deb = os.path.join(out, "quaylift_%s_%s.deb" % (version, arch))
        check(os.path.isfile(deb), "no %s; cpack wrote %s" % (deb, os.listdir(out)))
        root = os.path.join(work, "root")
        run(["dpkg-deb", "-x", deb, root])
        check_contents(deb, root)
        check_control(deb, version, [os.path.join(root, p) for p in PROGRAMS])

        if shutil.which("Xvfb") and shutil.which("xdotool"):
            session.start_display()
        else:
            print("Xvfb or xdotool not installed: the window is started offscreen")
        if os.geteuid() != 0:
            print("not root: the package is not installed; its programs run from the unpacked package")
            unpacked_run(root, version, work, session)
            return 0
        lock = take_install_lock()
        try:
            status = installed_status()
            if status in NOT_INSTALLED:
                installed_run(deb, version, work, session)
            else:
                print("a quaylift package is installed here already (%s): left as it is; its programs "
                      "run from the unpacked package instead" % status)
                unpacked_run(root, version, work, session)
        finally:
            lock.close()
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write("usage: package_test.py BUILD_DIR VERSION\n")
        sys.exit(2)
    try:
        status = main(os.path.abspath(sys.argv[1]), sys.argv[2])
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED: %s" % failure)
        sys.exit(1)
    print("PASSED")
    sys.exit(status)
