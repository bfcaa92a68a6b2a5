"""PNG files as the tests read and make them: the 4-bit palette pictures
the program writes (to files, and to iTerm2 as inline images) and the
screenshot script writes, and the 8-bit RGB pictures of the colourings."""

import collections
import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

Png = collections.namedtuple("Png", "rows texts header palette")


def chunk(kind, body):
    """One chunk, with its length and checksum."""
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def chunks_of(data):
    """(kind, body) of every chunk of a PNG, in order."""
    at, found = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        found.append((kind, data[at + 8:at + 8 + length]))
        at += 12 + length
    return found


def _unfiltered(kind, line, previous, step=1):
    """A row of bytes with its filter undone, against the row above; step
    is the bytes of a pixel (at least 1)."""
    assert kind <= 4, "filter %d" % kind
    cur = bytearray(line)
    for x in range(len(cur)):
        a = cur[x - step] if x >= step else 0
        b, c = previous[x], previous[x - step] if x >= step else 0
        if kind == 1:
            cur[x] = (cur[x] + a) & 255
        elif kind == 2:
            cur[x] = (cur[x] + b) & 255
        elif kind == 3:
            cur[x] = (cur[x] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            cur[x] = (cur[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    return cur


def rgb_value(colour):
    """A colour (r, g, b) as the decoders give it, 0xRRGGBB."""
    r, g, b = colour
    return r << 16 | g << 8 | b


def decode_png(data, name="PNG"):
    """A 4-bit palette PNG or an 8-bit RGB one, not interlaced, every
    checksum right: its rows of palette indices (of RGB: of colours,
    0xRRGGBB), text chunks, header (the fields of IHDR) and palette (of
    RGB: None)."""
    assert data[:8] == PNG_SIGNATURE, "%s: no PNG signature" % name
    idat, header, texts, palette = b"", None, {}, None
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert zlib.crc32(kind + body) == struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0], \
            "%s: a %r chunk's checksum is wrong" % (name, kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[k:k + 3]) for k in range(0, len(body), 3)]
        elif kind == b"tEXt":
            key, text = body.split(b"\0", 1)
            texts[key.decode("latin-1")] = text.decode("latin-1")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    rgb = (depth, colour_type, interlace) == (8, 2, 0)
    assert rgb or (depth, colour_type, interlace) == (4, 3, 0), "%s: neither 4-bit palette nor 8-bit RGB" % name
    assert (palette is None) == rgb, "%s: a palette where none belongs, or none where one does" % name
    raw = zlib.decompress(idat)
    stride = 3 * width if rgb else (width + 1) // 2
    assert len(raw) == (stride + 1) * height, "%s: image data of the wrong size" % name
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        previous = _unfiltered(line[0], line[1:], previous, 3 if rgb else 1)
        if rgb:
            rows.append([int.from_bytes(previous[x:x + 3], "big") for x in range(0, stride, 3)])
        else:
            rows.append([b >> s & 15 for b in previous for s in (4, 0)][:width])
    return Png(rows, texts, header, palette)


def read_png(path):
    """(rows, texts, header) of the PNG file at path (decode_png)."""
    with open(path, "rb") as f:
        return decode_png(f.read(), path)[:3]
