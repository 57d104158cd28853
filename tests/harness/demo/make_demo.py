#!/usr/bin/python3
"""Lays out the sample data of ./demo.sh in one folder:

  FOLDER/xbox/E/Games/<game>/   the stand-in console's disk: a few games,
                                each a default.xbe (title, title ID and a
                                title image) and media files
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
import xbe_writer  # noqa: E402
import xiso_writer  # noqa: E402

KB = 1024

# Who each sample game is, in its default.xbe: title, title ID, title image colour.
IDENTITIES = {
    "Harbor Racer": ("Harbor Racer", 0x48520001, (30, 90, 170)),
    "Quiet Tundra": ("Quiet Tundra", 0x51540002, (180, 200, 220)),
    "Copper Lanterns": ("Copper Lanterns", 0x434C0003, (190, 110, 40)),
    "Skyline Drift": ("Skyline Drift", 0x53440004, (120, 40, 160)),
    "Lantern Keep": ("Lantern Keep", 0x4C4B0005, (200, 160, 30)),
    "Tidepool Tactics.iso": ("Tidepool Tactics", 0x54540006, (20, 150, 140)),
}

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
    """Deterministic bytes for a sample file; default.xbe says who its game is."""
    game, _, name = path.partition("/")
    if name == "default.xbe" and game in IDENTITIES:
        title, title_id, colour = IDENTITIES[game]
        return xbe_writer.make_xbe(title, title_id, length, colour)
    rng = random.Random(zlib.crc32(path.encode("utf-8")))
    return rng.randbytes(length)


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
