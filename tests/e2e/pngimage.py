"""Decoding of the PNG screenshots that the end-to-end harness takes (stdlib only)."""

import struct
import zlib


class PngError(AssertionError):
    """The file is no PNG of a kind this module reads."""


class Image:
    """An RGB picture decoded from an 8-bit PNG; pixel(x, y) gives (r, g, b)."""

    def __init__(self, width, height, rows):
        self.width, self.height, self._rows = width, height, rows

    def pixel(self, x, y):
        """The colour at column x, row y as an (r, g, b) tuple of 0..255."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x}, {y}) outside {self.width}x{self.height}")
        row = self._rows[y]
        return tuple(row[3 * x:3 * x + 3])

    def row(self, y):
        """All pixels of row y as a list of (r, g, b)."""
        return [self.pixel(x, y) for x in range(self.width)]

    def column(self, x):
        """All pixels of column x as a list of (r, g, b)."""
        return [self.pixel(x, y) for y in range(self.height)]

    @classmethod
    def from_png(cls, path):
        """Decode a non-interlaced 8-bit grey, RGB, grey+alpha or RGBA PNG (alpha dropped)."""
        with open(path, "rb") as f:
            data = f.read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise PngError(f"{path} is not a PNG")
        pos, idat, header = 8, [], None
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                idat.append(body)
            elif kind == b"IEND":
                break
            pos += 12 + length
        width, height, depth, colour, _, _, interlace = header
        channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
        if depth != 8 or channels is None or interlace:
            raise PngError(f"{path}: unsupported PNG (depth {depth}, colour type {colour})")
        raw = zlib.decompress(b"".join(idat))
        stride = width * channels
        rows, prev = [], bytearray(stride)
        for y in range(height):
            start = y * (stride + 1)
            line = _unfilter(raw[start], bytearray(raw[start + 1:start + 1 + stride]), prev, channels)
            rows.append(_to_rgb(line, channels))
            prev = line
        return cls(width, height, rows)


def _unfilter(kind, line, prev, bpp):
    if kind == 0:
        return line
    if kind == 2:
        return bytearray((a + b) & 0xFF for a, b in zip(line, prev))
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        up = prev[i]
        if kind == 1:
            line[i] = (line[i] + left) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
        elif kind == 4:
            ul = prev[i - bpp] if i >= bpp else 0
            p = left + up - ul
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
            pred = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
            line[i] = (line[i] + pred) & 0xFF
        else:
            raise PngError(f"bad PNG filter {kind}")
    return line


def _to_rgb(line, channels):
    if channels == 3:
        return bytes(line)
    if channels == 4:
        out = bytearray(len(line) // 4 * 3)
        out[0::3], out[1::3], out[2::3] = line[0::4], line[1::4], line[2::4]
        return bytes(out)
    grey = line[0::channels]
    out = bytearray(len(grey) * 3)
    out[0::3] = out[1::3] = out[2::3] = grey
    return bytes(out)
