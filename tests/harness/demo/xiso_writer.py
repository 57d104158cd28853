#!/usr/bin/python3
"""Writes small Xbox ISO images (plain XDVDFS, file system at byte 0).

Used by ./demo.sh for its sample image and by the end-to-end test, which
uploads an image and compares what arrives with what was put in. Standard
library only.

  xiso_writer.py IMAGE FOLDER      packs FOLDER's tree into IMAGE

As a module: write_image(path, tree), where tree maps names to bytes (a file)
or to another such dict (a directory).

Layout, as the common tools write it: 2048-byte sectors; the volume
descriptor in sector 32 (byte 65,536) with "MICROSOFT*XBOX*MEDIA" at its start
and end, the root table's sector and size, and a time stamp; every directory
a table of entries (u16 left, u16 right in 4-byte units from the table's
start, u32 sector, u32 size, u8 attributes, u8 name length, the name, 0xFF up
to the next 4 bytes) linked as a balanced search tree by name, compared with
a-z folded to upper case, written in pre-order, no entry crossing a sector
boundary, the rest of each sector 0xFF. An empty directory is one sector of
0xFF. Little-endian throughout.
"""

import os
import struct
import sys

SECTOR = 2048
MAGIC = b"MICROSOFT*XBOX*MEDIA"
DESCRIPTOR_SECTOR = 32
ATTR_DIRECTORY = 0x10
ATTR_FILE = 0x20
HEADER = 14
# 2004-01-09 07:05 as a FILETIME (100 ns units since 1601).
TIME_STAMP = 127180647000000000


def tree_key(name):
    """The order of a table's tree: ASCII a-z folded to upper case, then bytewise."""
    return bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in name), name


def entry_length(name):
    return (HEADER + len(name) + 3) & ~3


def check_name(name):
    if not 0 < len(name) <= 255:
        raise ValueError("a name must have 1 to 255 bytes: %r" % name)
    if name in (b".", b"..") or b"/" in name or b"\\" in name:
        raise ValueError("not a name an image can hold: %r" % name)


def as_bytes(name):
    return name if isinstance(name, bytes) else name.encode("utf-8")


class Image:
    def __init__(self):
        self.next_sector = DESCRIPTOR_SECTOR + 1
        self.chunks = []  # (sector, bytes)

    def allocate(self, length):
        sector = self.next_sector
        self.next_sector += max(1, (length + SECTOR - 1) // SECTOR)
        return sector

    def lay_out(self, tree):
        """Writes the table of one directory and everything below it; returns (sector, size)."""
        names = {}
        for name, value in tree.items():
            raw = as_bytes(name)
            check_name(raw)
            if raw in names:
                raise ValueError("two entries named %r" % raw)
            names[raw] = value
        if not names:
            sector = self.allocate(SECTOR)
            self.chunks.append((sector, b"\xff" * SECTOR))
            return sector, SECTOR

        # The entries in pre-order of a balanced tree: the middle name first,
        # then the left half's tree, then the right half's.
        ordered = sorted(names, key=tree_key)
        preorder = []  # (name, left index, right index) into preorder

        def place(low, high):
            if low >= high:
                return None
            middle = (low + high) // 2
            index = len(preorder)
            preorder.append([ordered[middle], None, None])
            preorder[index][1] = place(low, middle)
            preorder[index][2] = place(middle + 1, high)
            return index

        place(0, len(ordered))

        offsets = []
        position = 0
        for name, _, _ in preorder:
            length = entry_length(name)
            if position // SECTOR != (position + length - 1) // SECTOR:
                position = (position // SECTOR + 1) * SECTOR
            offsets.append(position)
            position += length
        size = (position + SECTOR - 1) // SECTOR * SECTOR
        if offsets[-1] // 4 > 0xFFFF:
            raise ValueError("a directory table this large cannot be linked")
        sector = self.allocate(size)

        # What the entries point at comes after the table.
        targets = {}
        for name in ordered:
            value = names[name]
            if isinstance(value, dict):
                targets[name] = self.lay_out(value) + (ATTR_DIRECTORY,)
            else:
                data = bytes(value)
                if data:
                    start = self.allocate(len(data))
                    self.chunks.append((start, data))
                else:
                    start = self.next_sector  # a zero-length file: whatever comes next
                targets[name] = (start, len(data), ATTR_FILE)

        def link(index):
            return 0 if index is None else offsets[index] // 4

        table = bytearray(b"\xff" * size)
        for (name, left, right), offset in zip(preorder, offsets):
            start, length, attributes = targets[name]
            entry = struct.pack("<HHIIBB", link(left), link(right), start, length, attributes, len(name)) + name
            entry += b"\xff" * (entry_length(name) - len(entry))
            table[offset:offset + len(entry)] = entry
        self.chunks.append((sector, bytes(table)))
        return sector, size

    def save(self, path, tree):
        root_sector, root_size = self.lay_out(tree)
        descriptor = bytearray(SECTOR)
        descriptor[0:20] = MAGIC
        struct.pack_into("<IIQ", descriptor, 0x14, root_sector, root_size, TIME_STAMP)
        descriptor[0x7EC:0x7EC + 20] = MAGIC
        self.chunks.append((DESCRIPTOR_SECTOR, bytes(descriptor)))
        length = self.next_sector * SECTOR
        with open(path, "wb") as image:
            image.truncate(length)
            for sector, data in sorted(self.chunks):
                image.seek(sector * SECTOR)
                image.write(data)


def write_image(path, tree):
    """Writes tree ({name: bytes or dict}) as an image at path."""
    Image().save(path, tree)


def tree_from_folder(folder):
    tree = {}
    for name in os.listdir(os.fsencode(folder)):
        path = os.path.join(os.fsencode(folder), name)
        if os.path.isdir(path):
            tree[name] = tree_from_folder(path)
        else:
            with open(path, "rb") as f:
                tree[name] = f.read()
    return tree


def main(arguments):
    if len(arguments) != 2:
        sys.stderr.write("usage: xiso_writer.py IMAGE FOLDER\n")
        return 2
    write_image(arguments[0], tree_from_folder(arguments[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
