#!/usr/bin/python3
"""The README's screenshots (docs/screenshots/) against the ones the GUI and
end-to-end tests have just made (build/screenshots/): every committed picture
must have a fresh one of the same name and the same size in pixels. Pixels
themselves may differ with the machine's fonts and its free disk space, so
they are not compared. To refresh the README's pictures, copy the fresh ones
over the committed ones.

  check_screenshots.py COMMITTED_DIR FRESH_DIR
"""

import os
import struct
import sys


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main(committed, fresh):
    names = sorted(name for name in os.listdir(committed) if name.endswith(".png"))
    if not names:
        print("FAILED: no screenshots in %s" % committed)
        return 1
    failures = 0
    for name in names:
        old = png_size(os.path.join(committed, name))
        path = os.path.join(fresh, name)
        new = png_size(path) if os.path.exists(path) else None
        if old is None:
            print("%s: the committed file is not a PNG" % name)
            failures += 1
        elif new is None:
            print("%s: no fresh screenshot of this name in %s (did its test run?)" % (name, fresh))
            failures += 1
        elif new != old:
            print("%s: committed %dx%d, now %dx%d: copy %s over it" % (name, old[0], old[1], new[0], new[1], path))
            failures += 1
        else:
            print("%s: %dx%d, as committed" % (name, new[0], new[1]))
    print("%d passed, %d failed" % (len(names) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write("usage: check_screenshots.py COMMITTED_DIR FRESH_DIR\n")
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
