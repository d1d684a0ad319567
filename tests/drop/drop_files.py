"""Label files for the drop tests, written from scratch, and readers for the
printer data that comes back: PDFs with black rectangles, gray PNGs, and the
TSPL and ZPL bitmaps decoded back into rows of dots."""
import re
import struct
import zlib

MM = 72 / 25.4  # points per millimetre


def pdf(pages, rect=(8, 8, 16, 12)):
    """A PDF with one page per (width, height) in mm, each with a black
    rectangle (x, y from the top left, width, height in mm)."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    kids = []
    for i, (w, h) in enumerate(pages):
        page, content = 3 + 2 * i, 4 + 2 * i
        kids.append(f"{page} 0 R")
        x, y, rw, rh = rect
        stream = (f"0 0 0 rg {x * MM:.4f} {(h - y - rh) * MM:.4f} {rw * MM:.4f} {rh * MM:.4f} re f\n"
                  ).encode()
        objects[page] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {w * MM:.4f} {h * MM:.4f}] "
                         f"/Contents {content} 0 R >>").encode()
        objects[content] = b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"endstream"
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(pages)} >>".encode()
    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for n in sorted(objects):
        out += b"%010d 00000 n \n" % offsets[n]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def png(width, height, black=None):
    """An 8-bit gray PNG, white, with an optional black rectangle (x, y, w, h) in pixels."""
    rows = []
    for y in range(height):
        row = bytearray(b"\xff" * width)
        if black:
            x0, y0, bw, bh = black
            if y0 <= y < y0 + bh:
                row[x0:x0 + bw] = b"\x00" * len(row[x0:x0 + bw])
        rows.append(b"\x00" + bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def _bits(packed, bytes_per_row, height, black_is_one):
    """Rows of booleans, True for a black dot."""
    rows = []
    for y in range(height):
        line = packed[y * bytes_per_row:(y + 1) * bytes_per_row]
        row = []
        for byte in line:
            for k in range(8):
                bit = bool(byte & (0x80 >> k))
                row.append(bit if black_is_one else not bit)
        rows.append(row)
    return rows


def tspl_labels(data):
    """TSPL printer data as a list of (header lines, rows of black dots)."""
    labels, pos, header = [], 0, []
    head = re.compile(rb"(SIZE [^\r]*|GAP [^\r]*|DIRECTION [^\r]*|REFERENCE [^\r]*)\r\n")
    while pos < len(data):
        m = head.match(data, pos)
        if m:
            if m.group(1).startswith(b"SIZE"):
                header = []
            header.append(m.group(1).decode())
            pos = m.end()
            continue
        m = re.compile(rb"CLS\r\nBITMAP 0,0,(\d+),(\d+),0,").match(data, pos)
        assert m, f"unexpected TSPL at {pos}: {data[pos:pos + 40]!r}"
        width, height = int(m.group(1)), int(m.group(2))
        start = m.end()
        end = start + width * height
        assert data[end:end + 13] == b"\r\nPRINT 1,1\r\n", data[end:end + 20]
        labels.append((list(header), _bits(data[start:end], width, height, False)))
        pos = end + 13
    return labels


def zpl_labels(data):
    """ZPL printer data as a list of (^PW, ^LL, flipped, rows of black dots)."""
    labels = []
    pattern = re.compile(rb"\^XA(\^POI)?\^PW(\d+)\^LL(\d+)\^FO0,0\^GFA,(\d+),(\d+),(\d+),([0-9A-F]*)\^FS\^PQ1\^XZ")
    pos = 0
    while pos < len(data):
        m = pattern.match(data, pos)
        assert m, f"unexpected ZPL at {pos}: {data[pos:pos + 60]!r}"
        total, count, per_row = int(m.group(4)), int(m.group(5)), int(m.group(6))
        packed = bytes.fromhex(m.group(7).decode())
        assert total == count == len(packed)
        labels.append((int(m.group(2)), int(m.group(3)), bool(m.group(1)),
                       _bits(packed, per_row, total // per_row, True)))
        pos = m.end()
    return labels


def black_box(rows):
    """The bounding box (x0, y0, x1, y1) of the black dots, or None."""
    ys = [y for y, row in enumerate(rows) if any(row)]
    if not ys:
        return None
    xs = [x for row in rows for x, v in enumerate(row) if v]
    return min(xs), ys[0], max(xs), ys[-1]
