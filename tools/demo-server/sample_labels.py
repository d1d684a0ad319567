"""The demo's sample labels, made here as a label server would make them: TSPL and
ZPL commands with text, boxes, an EAN-13 barcode and bitmaps, all for 58 x 40 mm
at 203 dpi (464 x 320 dots)."""
import math

WIDTH, HEIGHT = 464, 320  # dots

# A small label printer, one character per module.
PRINTER_ICON = [
    "....XXXXXXXX....",
    "....X......X....",
    "....X.XXXX.X....",
    "....X......X....",
    ".XXXXXXXXXXXXXX.",
    "X..............X",
    "X..XX..........X",
    "X..XX.....XXXX.X",
    "X..............X",
    "XXXXXXXXXXXXXXXX",
    "...X........X...",
    "...X.XXXXXX.X...",
    "...X........X...",
    "...X.XXXXXX.X...",
    "...X........X...",
    "...XXXXXXXXXX...",
]


def scaled(art, factor):
    """ASCII art (X black) as rows of booleans, each module factor x factor dots."""
    rows = []
    for line in art:
        row = [c == "X" for c in line for _ in range(factor)]
        rows.extend([row] * factor)
    return rows


def pack(rows, black_is_one):
    """Rows of booleans (True black) to bytes, 8 dots a byte, leftmost in the high bit,
    each row padded with white; returns (bytes per row, data)."""
    width = max(len(r) for r in rows)
    per_row = (width + 7) // 8
    out = bytearray()
    for row in rows:
        for i in range(per_row):
            byte = 0
            for k in range(8):
                x = 8 * i + k
                black = x < len(row) and row[x]
                if black == black_is_one:
                    byte |= 0x80 >> k
            out.append(byte)
    return per_row, bytes(out)


# -- EAN-13 -------------------------------------------------------------------

_L = ["0001101", "0011001", "0010011", "0111101", "0100011",
      "0110001", "0101111", "0111011", "0110111", "0001011"]
_G = ["".join("1" if b == "0" else "0" for b in reversed(code)) for code in _L]
_R = ["".join("1" if b == "0" else "0" for b in code) for code in _L]
_PARITY = ["LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
           "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"]


def ean13(twelve_digits):
    """The 13 digits (with check digit) and the 95 modules ("1" bar) of an EAN-13 code."""
    digits = [int(c) for c in twelve_digits]
    check = (10 - sum(d * (3 if i % 2 else 1) for i, d in enumerate(digits)) % 10) % 10
    digits.append(check)
    parity = _PARITY[digits[0]]
    left = "".join((_L if p == "L" else _G)[d] for p, d in zip(parity, digits[1:7]))
    right = "".join(_R[d] for d in digits[7:])
    return "".join(map(str, digits)), "101" + left + "01010" + right + "101"


def bar_runs(modules, module_dots):
    """(offset, width) in dots of each run of bars."""
    runs, start = [], None
    for i, m in enumerate(modules + "0"):
        if m == "1" and start is None:
            start = i
        elif m == "0" and start is not None:
            runs.append((start * module_dots, (i - start) * module_dots))
            start = None
    return runs


# -- the labels -----------------------------------------------------------------

def tspl_product_label():
    """A shop label: frame, name, price, barcode and a bitmap icon."""
    number, modules = ean13("460123456789")
    per_row, bits = pack(scaled(PRINTER_ICON, 5), black_is_one=False)
    lines = [
        "SIZE 58 mm,40 mm", "GAP 2 mm,0 mm", "DIRECTION 1", "REFERENCE 0,0", "CLS",
        "BOX 8,8,456,312,3",
        'TEXT 24,22,"3",0,1,1,"DORVANELLE"',
        'TEXT 24,56,"2",0,1,1,"Demo label 58 x 40 mm"',
        'TEXT 24,84,"2",0,1,1,"Art. 10-2345   Qty 12"',
        'TEXT 24,118,"4",0,1,1,"199.00"',
        "BAR 24,156,300,2",
    ]
    for x, w in bar_runs(modules, 2):
        lines.append(f"BAR {40 + x},172,{w},88")
    lines.append(f'TEXT 48,266,"2",0,1,1,"{number}"')
    head = ("\r\n".join(lines) + "\r\n").encode()
    bitmap = f"BITMAP 360,40,{per_row},{len(bits) // per_row},0,".encode() + bits
    return head + bitmap + b"\r\nPRINT 1,1\r\n"


def tspl_turned_label():
    """The same printer language with DIRECTION 0: the label comes out turned round."""
    lines = [
        "SIZE 58 mm,40 mm", "GAP 2 mm,0 mm", "DIRECTION 0", "REFERENCE 0,0", "CLS",
        "BOX 8,8,456,312,6",
        'TEXT 32,40,"3",0,1,1,"DIRECTION 0"',
        'TEXT 32,80,"2",0,1,1,"This label was sent"',
        'TEXT 32,108,"2",0,1,1,"upside down, as for a"',
        'TEXT 32,136,"2",0,1,1,"printer set up the other"',
        'TEXT 32,164,"2",0,1,1,"way round."',
        "BAR 32,220,400,16",
        "BAR 32,250,200,16",
        "PRINT 1,1",
    ]
    return ("\r\n".join(lines) + "\r\n").encode()


def zpl_shipping_label():
    """A parcel label in ZPL: fields of text, boxes, a barcode and a graphic field."""
    number, modules = ean13("200000012345")
    per_row, bits = pack(scaled(PRINTER_ICON, 4), black_is_one=True)
    parts = [
        "^XA^PW464^LL320",
        "^FO8,8^GB448,304,3^FS",
        "^FO24,24^A0N,32,22^FDSHIP TO^FS",
        "^FO24,64^A0N,24,16^FDIvan Petrov^FS",
        "^FO24,92^A0N,24,16^FDul. Lesnaya 7, kv. 12^FS",
        "^FO24,120^A0N,24,16^FD620014 Ekaterinburg^FS",
        "^FO8,156^GB448,3,3^FS",
        "^FO24,170^A0N,20,14^FDBox 2 of 3   1.4 kg^FS",
    ]
    for x, w in bar_runs(modules, 2):
        parts.append(f"^FO{40 + x},200^GB{w},80,{w}^FS")
    parts.append(f"^FO56,286^A0N,18,12^FD{number}^FS")
    parts.append(f"^FO380,24^GFA,{len(bits)},{len(bits)},{per_row},{bits.hex().upper()}^FS")
    parts.append("^PQ1^XZ")
    return "".join(parts).encode()


def zpl_picture_label():
    """A whole-label graphic, the way a picture or PDF page reaches a ZPL printer:
    a dithered disc with rings, one ^GFA for all 464 x 320 dots."""
    bayer = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]
    cx, cy = WIDTH / 2, HEIGHT / 2
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            r = math.hypot(x - cx, y - cy)
            if r > 150:  # outside the disc: a frame 6 dots wide, 8 dots in from the edge
                inside = 8 <= x < WIDTH - 8 and 8 <= y < HEIGHT - 8
                black = inside and not (14 <= x < WIDTH - 14 and 14 <= y < HEIGHT - 14)
            elif int(r) % 30 < 4:
                black = True
            else:
                shade = (x - cx + 150) / 300  # darker to the right
                black = shade * 16 > bayer[y % 4][x % 4]
            row.append(black)
        rows.append(row)
    per_row, bits = pack(rows, black_is_one=True)
    return (f"^XA^PW{WIDTH}^LL{HEIGHT}^FO0,0^GFA,{len(bits)},{len(bits)},{per_row},"
            f"{bits.hex().upper()}^FS^PQ1^XZ").encode()


def sample_jobs():
    """(id, format, data, what it shows) of every sample job, in the order they print."""
    return [
        ("demo-1", "tspl", tspl_product_label(), "товарная этикетка TSPL"),
        ("demo-2", "zpl", zpl_shipping_label(), "адресная этикетка ZPL"),
        ("demo-3", "tspl", tspl_turned_label(), "перевёрнутая этикетка TSPL (DIRECTION 0)"),
        ("demo-4", "zpl", zpl_picture_label(), "картинка во всю этикетку ZPL (^GFA)"),
    ]
