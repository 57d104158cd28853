#!/usr/bin/python3
"""Lays out the sample data of ./demo.sh in one folder:

  FOLDER/xbox/E/Games/<game>/   the stand-in console's disk: a few games,
                                each a default.xbe and media files
  FOLDER/games/<game>/          local games (folders) ...
  FOLDER/games/<game>.iso       ... and one Xbox ISO image

Contents are generated (deterministic bytes, a few hundred KB per game);
nothing is fetched. config.txt is written by demo.sh once the stand-in knows
its port. Standard library only.

  make_demo.py FOLDER
"""

import os
import random
import sys
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xiso_writer  # noqa: E402

KB = 1024

# The games already on the console.
CONSOLE_GAMES = {
    "Harbor Racer": {
        "default.xbe": 96 * KB,
        "media": {"intro.bik": 240 * KB, "music": {"theme.wma": 120 * KB}},
    },
    "Quiet Tundra": {
        "default.xbe": 64 * KB,
        "data": {"levels.dat": 300 * KB},
    },
    "Copper Lanterns": {
        "default.xbe": 80 * KB,
        "media": {"trailer.bik": 200 * KB},
    },
}

# The games on the PC: two folders ...
LOCAL_GAMES = {
    "Skyline Drift": {
        "default.xbe": 112 * KB,
        "media": {"intro.bik": 260 * KB, "cars.pak": 180 * KB},
    },
    "Lantern Keep": {
        "default.xbe": 72 * KB,
        "data": {"world.dat": 350 * KB},
    },
}

# ... and one image, which is uploaded without being unpacked.
IMAGE_NAME = "Tidepool Tactics.iso"
IMAGE_GAME = {
    "default.xbe": 128 * KB,
    "media": {"intro.bik": 300 * KB, "sfx": {"splash.wav": 48 * KB, "gull.wav": 20 * KB}},
    "data": {"maps": {"reef.map": 64 * KB, "lagoon.map": 8 * KB}},
    "readme.txt": "Tidepool Tactics: a sample game image made by quaylift's demo.\n",
}


def content(path, length):
    """Deterministic bytes for a sample file; an XBE starts with its magic."""
    rng = random.Random(zlib.crc32(path.encode("utf-8")))
    data = rng.randbytes(length)
    if path.endswith(".xbe"):
        data = b"XBEH" + data[4:]
    return data


def materialise(layout, path):
    """The layout with sizes replaced by file contents (as xiso_writer takes it)."""
    tree = {}
    for name, value in layout.items():
        inner = path + "/" + name
        if isinstance(value, dict):
            tree[name] = materialise(value, inner)
        elif isinstance(value, str):
            tree[name] = value.encode("utf-8")
        else:
            tree[name] = content(inner, value)
    return tree


def write_tree(folder, tree):
    os.makedirs(folder, exist_ok=True)
    for name, value in tree.items():
        path = os.path.join(folder, name)
        if isinstance(value, dict):
            write_tree(path, value)
        else:
            with open(path, "wb") as f:
                f.write(value)


def main(arguments):
    if len(arguments) != 1:
        sys.stderr.write("usage: make_demo.py FOLDER\n")
        return 2
    folder = arguments[0]
    for name, layout in CONSOLE_GAMES.items():
        write_tree(os.path.join(folder, "xbox", "E", "Games", name), materialise(layout, name))
    games = os.path.join(folder, "games")
    for name, layout in LOCAL_GAMES.items():
        write_tree(os.path.join(games, name), materialise(layout, name))
    xiso_writer.write_image(os.path.join(games, IMAGE_NAME), materialise(IMAGE_GAME, IMAGE_NAME))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
