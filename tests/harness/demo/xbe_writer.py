"""A default.xbe for the demo's sample games: image header, certificate
(title ID, title, region, media, disc, version), a code section of filler
and a title image ("$$XTIMAGE": a 32x32 linear ARGB XPR0 texture of one
colour with a light frame). What quaylift reads of a game's identity, and
nothing that runs. Standard library only.
"""

import struct

BASE = 0x10000
IMAGE_HEADER = 0x178
CERTIFICATE = 0x1D0
SECTION_HEADER = 56
ALIGN = 0x1000


def _align(value, to):
    return (value + to - 1) // to * to


def title_image(colour, side=32):
    """An XPR0 texture, linear ARGB8888 (bytes B, G, R, A), data at 0x800."""
    red, green, blue = colour
    pixels = bytearray()
    for y in range(side):
        for x in range(side):
            edge = x in (0, side - 1) or y in (0, side - 1)
            r, g, b = (240, 240, 240) if edge else (red, green, blue)
            pixels += bytes((b, g, r, 255))
    log = side.bit_length() - 1
    header = bytearray(b"\xad" * 0x800)
    header[0:4] = b"XPR0"
    struct.pack_into("<IIIIII", header, 4, 0x800 + len(pixels), 0x800, 0x00040001, 0, 0,
                     0x01 | (0x12 << 8) | (1 << 16) | (log << 20) | (log << 24))
    struct.pack_into("<I", header, 0x1C, 0)
    return bytes(header) + bytes(pixels)


def make_xbe(title, title_id, length, colour, disc=1, version=1, regions=0x7):
    """A default.xbe of length bytes (of more when that is too short for it)."""
    sections = [(b".text", b"\x90" * max(0, length - 0x4000)), (b"$$XTIMAGE", title_image(colour))]
    certificate_at = IMAGE_HEADER
    sections_at = _align(certificate_at + CERTIFICATE, 4)
    name_at = sections_at + len(sections) * SECTION_HEADER
    names = []
    for name, _ in sections:
        names.append(name_at)
        name_at += len(name) + 1
    headers_size = name_at
    raw = []
    at = _align(headers_size, ALIGN)
    for _, data in sections:
        raw.append(at)
        at = _align(at + len(data), ALIGN)
    out = bytearray(raw[-1] + len(sections[-1][1]))
    out[0:4] = b"XBEH"
    struct.pack_into("<IIIII", out, 0x104, BASE, headers_size, at, IMAGE_HEADER, 0x3C000000)
    struct.pack_into("<III", out, 0x118, BASE + certificate_at, len(sections), BASE + sections_at)
    c = certificate_at
    struct.pack_into("<III", out, c, CERTIFICATE, 0x3C000000, title_id)
    units = title.encode("utf-16-le")[:80]
    out[c + 0x0C:c + 0x0C + len(units)] = units
    struct.pack_into("<IIIII", out, c + 0x9C, 0x80000003, regions, 0, disc, version)
    for i, (name, data) in enumerate(sections):
        h = sections_at + i * SECTION_HEADER
        struct.pack_into("<IIIIII", out, h, 0x6, BASE + raw[i], len(data), raw[i], len(data), BASE + names[i])
        out[names[i]:names[i] + len(name)] = name
        out[raw[i]:raw[i] + len(data)] = data
    return bytes(out) + bytes(max(0, length - len(out)))
