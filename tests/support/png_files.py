"""Just enough PNG to make test pictures and to read POV-Ray's renders back:
the one PNG writer of the test scripts and benchmarks.

Only the standard library is used, so the POV-Ray check runs on a bare
machine with nothing but python3 and povray installed.
"""

import struct
import zlib

GREY, RGB, PALETTE, GREY_ALPHA, RGBA = 0, 2, 3, 4, 6
_SAMPLES = {GREY: 1, RGB: 3, PALETTE: 1, GREY_ALPHA: 2, RGBA: 4}


def chunk(kind, body):
    """One chunk: its length, its type, its body and their CRC."""
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def png_from_image_data(width, height, bit_depth, colour_type, data, profile=None):
    """A non-interlaced PNG around image data compressed as the caller chose
    (filter bytes included), for pictures too large to build row by row;
    with `profile`, an ICC profile's bytes, in an iCCP chunk."""
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    iccp = chunk(b"iCCP", b"profile\0\0" + zlib.compress(profile)) if profile else b""
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + iccp + chunk(b"IDAT", data) +
            chunk(b"IEND", b""))


def _s15(value):
    return struct.pack(">i", int(round(value * 65536)))


def rgb_profile(description, red, green, blue, gamma):
    """A version 2 ICC display profile of an RGB space: its primaries as
    D50 XYZ, one gamma for all three curves and a description."""
    text = description.encode("ascii") + b"\0"
    desc = (b"desc\0\0\0\0" + struct.pack(">I", len(text)) + text + b"\0" * 8 + b"\0\0\0" + b"\0" * 67)
    def xyz(point):
        return b"XYZ \0\0\0\0" + b"".join(_s15(v) for v in point)
    curve = b"curv\0\0\0\0" + struct.pack(">IH", 1, int(round(gamma * 256))) + b"\0\0"
    d50 = (0.9642, 1.0, 0.8249)
    tags = [(b"desc", desc), (b"wtpt", xyz(d50)), (b"rXYZ", xyz(red)), (b"gXYZ", xyz(green)),
            (b"bXYZ", xyz(blue)), (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = b"", b""
    for signature, body in tags:
        body += b"\0" * (-len(body) % 4)
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = (struct.pack(">I", size) + b"\0" * 4 + struct.pack(">I", 0x02100000) + b"mntrRGB XYZ " +
              b"\0" * 12 + b"acsp" + b"\0" * 28 + b"".join(_s15(v) for v in d50) + b"\0" * 48)
    return header + struct.pack(">I", len(tags)) + table + data


def png_bytes(width, height, rows, colour_type, bit_depth=8, profile=None):
    """A non-interlaced PNG; rows are lists of sample tuples, one per pixel."""
    sample_bytes = bit_depth // 8
    raw = bytearray()
    for row in rows:
        if len(row) != width:
            raise ValueError("row of %d pixels in a picture %d wide" % (len(row), width))
        raw.append(0)  # filter type None
        for pixel in row:
            if len(pixel) != _SAMPLES[colour_type]:
                raise ValueError("pixel %r does not fit colour type %d" % (pixel, colour_type))
            for sample in pixel:
                raw += sample.to_bytes(sample_bytes, "big")
    if len(rows) != height:
        raise ValueError("%d rows in a picture %d high" % (len(rows), height))
    return png_from_image_data(width, height, bit_depth, colour_type, zlib.compress(bytes(raw), 6), profile)


def _paeth(left, up, up_left):
    estimate = left + up - up_left
    to_left, to_up, to_up_left = abs(estimate - left), abs(estimate - up), abs(estimate - up_left)
    if to_left <= to_up and to_left <= to_up_left:
        return left
    return up if to_up <= to_up_left else up_left


def read_rgb(path):
    """Reads an 8-bit RGB or RGBA non-interlaced PNG, as POV-Ray writes them.

    Gives (width, height, rows), each row a list of (red, green, blue).
    """
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG file" % path)
    position, header, compressed = 8, None, bytearray()
    while position + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        position += 12 + length
    if header is None:
        raise ValueError("%s has no IHDR chunk" % path)
    width, height, bit_depth, colour_type, _, _, interlace = header
    if bit_depth != 8 or colour_type not in (RGB, RGBA) or interlace != 0:
        raise ValueError("%s: only 8-bit RGB or RGBA without interlacing is read here "
                         "(depth %d, colour type %d, interlace %d)"
                         % (path, bit_depth, colour_type, interlace))
    pixel_bytes = _SAMPLES[colour_type]
    stride = width * pixel_bytes
    raw = zlib.decompress(bytes(compressed))
    if len(raw) < height * (stride + 1):
        raise ValueError("%s: image data ends early" % path)
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        filter_type = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - pixel_bytes] if i >= pixel_bytes else 0
            up = previous[i]
            up_left = previous[i - pixel_bytes] if i >= pixel_bytes else 0
            if filter_type == 1:
                line[i] = (line[i] + left) & 255
            elif filter_type == 2:
                line[i] = (line[i] + up) & 255
            elif filter_type == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif filter_type == 4:
                line[i] = (line[i] + _paeth(left, up, up_left)) & 255
            elif filter_type != 0:
                raise ValueError("%s: unknown filter type %d in row %d" % (path, filter_type, y))
        rows.append([tuple(line[x * pixel_bytes:x * pixel_bytes + 3]) for x in range(width)])
        previous = line
    return width, height, rows
