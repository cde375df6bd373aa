#!/usr/bin/env python3
"""Writes a HEIF whose primary picture is a grid of HEVC tiles, each tile a HEIF of its own
(all of one size, as written by any HEIF encoder), the way cameras store large pictures.

usage: heif_grid.py OUT WIDTH HEIGHT ROWS COLUMNS TILE...   (tiles row by row, the last ones
reaching past the picture as the format allows)
"""
import struct
import sys


def boxes(b, start, end):
    i = start
    while i + 8 <= end:
        size, kind = struct.unpack('>I4s', b[i:i + 8])
        if size < 8:
            raise ValueError('box of a size under 8')
        yield kind.decode('latin-1'), i, i + size
        i += size


def child(b, start, end, name, full=False):
    for kind, a, z in boxes(b, start + (12 if full else 8), end):
        if kind == name:
            return a, z
    raise KeyError(name)


def box(kind, body):
    return struct.pack('>I4s', 8 + len(body), kind.encode()) + body


def full_box(kind, version, flags, body):
    return box(kind, struct.pack('>I', (version << 24) | flags) + body)


def tile(path):
    """The coding configuration box, the extent and the coded bytes of a single-picture HEIF."""
    b = open(path, 'rb').read()
    top = {kind: (a, z) for kind, a, z in boxes(b, 0, len(b))}
    meta, mdat = top['meta'], top['mdat']
    iprp = child(b, *meta, 'iprp', True)
    ipco = child(b, *iprp, 'ipco')
    hvcc = child(b, *ipco, 'hvcC')
    ispe = child(b, *ipco, 'ispe')
    extent = struct.unpack('>II', b[ispe[0] + 12:ispe[0] + 20])
    return b[hvcc[0]:hvcc[1]], extent, b[mdat[0] + 8:mdat[1]]


def main():
    out, width, height, rows, columns = sys.argv[1], *map(int, sys.argv[2:6])
    tiles = [tile(p) for p in sys.argv[6:]]
    n = len(tiles)
    if n != rows * columns:
        sys.exit('rows × columns tiles are needed')
    grid = n + 1
    infe = b''.join(full_box('infe', 2, 1, struct.pack('>HH', i + 1, 0) + b'hvc1\0') for i in range(n))
    infe += full_box('infe', 2, 0, struct.pack('>HH', grid, 0) + b'grid\0')
    iinf = full_box('iinf', 0, 0, struct.pack('>H', n + 1) + infe)
    iref = full_box('iref', 0, 0, box('dimg', struct.pack('>HH', grid, n) +
                                      b''.join(struct.pack('>H', i + 1) for i in range(n))))
    tile_w, tile_h = tiles[0][1]
    if any(t[1] != (tile_w, tile_h) for t in tiles) or tile_w * columns < width or tile_h * rows < height:
        sys.exit('the tiles must be of one size and cover the picture')
    ispe = lambda w, h: full_box('ispe', 0, 0, struct.pack('>II', w, h))
    ipco = box('ipco', b''.join(h for h, _, _ in tiles) + ispe(tile_w, tile_h) + ispe(width, height))
    # Each tile: its own configuration (essential) and the tiles' extent; the grid: the canvas.
    assoc = b''.join(struct.pack('>HBBB', i + 1, 2, 0x80 | (i + 1), n + 1) for i in range(n))
    assoc += struct.pack('>HBB', grid, 1, n + 2)
    iprp = box('iprp', ipco + full_box('ipma', 0, 0, struct.pack('>I', n + 1) + assoc))
    description = bytes([0, 0, rows - 1, columns - 1]) + struct.pack('>HH', width, height)
    hdlr = full_box('hdlr', 0, 0, b'\0' * 4 + b'pict' + b'\0' * 13)
    pitm = full_box('pitm', 0, 0, struct.pack('>H', grid))

    def meta(coded_at):
        iloc = bytes([0x44, 0x00]) + struct.pack('>H', n + 1)
        for i, (_, _, data) in enumerate(tiles):
            iloc += struct.pack('>HHHHII', i + 1, 0, 0, 1, coded_at, len(data))
            coded_at += len(data)
        iloc += struct.pack('>HHHHII', grid, 1, 0, 1, 0, len(description))  # in idat
        return full_box('meta', 0, 0, hdlr + pitm + full_box('iloc', 1, 0, iloc) + iinf + iref + iprp +
                        box('idat', description))

    ftyp = box('ftyp', b'heic' + b'\0' * 4 + b'mif1heic')
    coded_at = len(ftyp) + len(meta(0)) + 8
    with open(out, 'wb') as f:
        f.write(ftyp + meta(coded_at) + box('mdat', b''.join(data for _, _, data in tiles)))


if __name__ == '__main__':
    main()
