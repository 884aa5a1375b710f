"""A small reader of 8-bit, non-interlaced PNG pictures (greyscale, RGB, RGBA, with or
without alpha) into rows of RGBA tuples, for the comparison scripts."""
import struct
import zlib


def read(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('%s: not a PNG picture' % path)
    pos = 8
    idat = b''
    width = height = depth = kind = interlace = None
    palette = None
    while pos < len(data):
        length, name = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if name == b'IHDR':
            width, height, depth, kind, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif name == b'PLTE':
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif name == b'IDAT':
            idat += body
        elif name == b'IEND':
            break
    if depth != 8 or interlace != 0 or kind not in (0, 2, 3, 4, 6):
        raise ValueError('%s: unsupported PNG format' % path)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[kind]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind_byte = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind_byte == 1:
                line[i] = (line[i] + a) & 0xff
            elif kind_byte == 2:
                line[i] = (line[i] + b) & 0xff
            elif kind_byte == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xff
            elif kind_byte == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xff
        previous = line
        row = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if kind == 0:
                row.append((px[0], px[0], px[0], 255))
            elif kind == 2:
                row.append((px[0], px[1], px[2], 255))
            elif kind == 3:
                r, g, b = palette[px[0]]
                row.append((r, g, b, 255))
            elif kind == 4:
                row.append((px[0], px[0], px[0], px[1]))
            else:
                row.append(tuple(px))
        rows.append(row)
    return width, height, rows
