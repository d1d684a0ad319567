"""Barcode labels from real generators (Ghostscript, reportlab, and a code
turned by 90 degrees inside a form XObject) printed from files: every bar of
the printed label has its true width, measured across the bars against
poppler's picture at ten times the printer's resolution, and a scanner
(zbarimg) reads the code off the printed bitmap."""
# ctest: serial
# (the Windows runs show their summary box in the tests' one Wine session)
import subprocess

import pytest

import drop_files
from agent import SOURCE
from printer_listener import STATUS_REQUEST
from test_drop_cli import choose, put, settings

FIXTURES = SOURCE / "tests" / "fixtures" / "render"
LABELS = {
    "barcode-gs-code128.pdf": "CODE-128:DV-0815-A",
    "barcode-gs-ean13.pdf": "EAN-13:4601234567893",
    "barcode-rl-code128.pdf": "CODE-128:DV-0815-A",
    "barcode-rl-ean13.pdf": "EAN-13:4601234567893",
    "barcode-form-code128-turned.pdf": "CODE-128:DV-0815",
}
# Codes whose bars run across the label: measured down a column.
TURNED = {"barcode-form-code128-turned.pdf"}
# Where the module is a whole number of dots (make_barcodes.py); elsewhere it is not.
ON_GRID = {("barcode-gs-code128.pdf", 203), ("barcode-rl-code128.pdf", 300),
           ("barcode-rl-ean13.pdf", 203), ("barcode-form-code128-turned.pdf", 203)}
ZOOM = 10


def gray_rows(pgm):
    """Rows of gray values of a binary PGM."""
    magic, w, h, _, pix = pgm.split(maxsplit=4)
    assert magic == b"P5"
    w, h = int(w), int(h)
    return [pix[y * w:(y + 1) * w] for y in range(h)]


def runs(row):
    """(start, length) of each run of black, over booleans."""
    out, start = [], None
    for x, v in enumerate(list(row) + [False]):
        if v and start is None:
            start = x
        elif not v and start is not None:
            out.append((start, x - start))
            start = None
    return out


def true_bars(pdf, dpi, at_dot, column=False):
    """Bars and spaces of the row (or column) at_dot (in the page's dots) as
    poppler draws them at ZOOM times the resolution: (start, width) in dots,
    fractional."""
    at = str(at_dot * ZOOM + ZOOM // 2)
    where = ["-x", at, "-W", "1", "-y", "0", "-H", "100000"] if column else \
        ["-y", at, "-H", "1", "-x", "0", "-W", "100000"]
    pgm = subprocess.run(["pdftoppm", "-r", str(dpi * ZOOM), "-gray", *where, str(pdf)],
                         capture_output=True, check=True).stdout
    line = b"".join(gray_rows(pgm))
    return [(s / ZOOM, n / ZOOM) for s, n in runs(v < 128 for v in line)]


def barcode_runs(runs_):
    """The runs that belong to the barcode: the longest stretch of runs with
    gaps of less than 8 module-ish widths."""
    groups, cur = [], []
    for r in runs_:
        if cur and r[0] - (cur[-1][0] + cur[-1][1]) > 30:
            groups.append(cur)
            cur = []
        cur.append(r)
    groups.append(cur)
    return max(groups, key=len)


def widths(bars):
    """Bar widths and the widths of the spaces between them."""
    out = []
    for i, (s, n) in enumerate(bars):
        out.append(n)
        if i + 1 < len(bars):
            out.append(bars[i + 1][0] - s - n)
    return out


def pbm(rows):
    """A P4 image of rows of booleans (True black), as zbarimg reads it."""
    w = len(rows[0])
    out = bytearray(b"P4\n%d %d\n" % (w, len(rows)))
    for row in rows:
        for b in range(0, w, 8):
            byte = 0
            for k, v in enumerate(row[b:b + 8]):
                if v:
                    byte |= 0x80 >> k
            out.append(byte)
    return bytes(out)


def check_label(rows, pdf, dpi, tmp_path):
    W, H = (464, 320) if dpi == 203 else (696, 480)
    page = (464, 320) if dpi == 203 else (686, 473)
    dx, dy = (W - page[0]) // 2, (H - page[1]) // 2
    assert (len(rows[0]) // 8 * 8, len(rows)) == ((W + 7) // 8 * 8, H)

    if pdf.name in TURNED:
        # The bars span 24 to 40 mm from the page's left: measure down their middle.
        x = int(32 * dpi / 25.4)
        want = barcode_runs(true_bars(pdf, dpi, x, column=True))
        got = barcode_runs(runs(rows[y + dy][dx + x] for y in range(page[1])))
    else:
        # The bars span 14 to 30 mm from the page's bottom: measure across their middle.
        y = page[1] - int(22 * dpi / 25.4)
        want = barcode_runs(true_bars(pdf, dpi, y))
        got = barcode_runs(runs(rows[y + dy][dx:dx + page[0]]))
    assert len(got) == len(want), (got, want)
    want_w, got_w = widths(want), widths(got)
    # No bar or space is a whole dot or more away from its true width. On the
    # dot grid each is exactly its width; a bar whose edge lies within an
    # eighth of a dot from a dot's middle may move by one, once in a code.
    far = [(i, g, round(t, 2)) for i, (g, t) in enumerate(zip(got_w, want_w)) if abs(g - t) > 1.05]
    assert not far, f"{pdf.name} at {dpi} dpi: bars (index, printed, true) {far}"
    if (pdf.name, dpi) in ON_GRID:
        inexact = [(i, g, t) for i, (g, t) in enumerate(zip(got_w, want_w)) if g != round(t)]
        assert len(inexact) <= 1, f"{pdf.name} at {dpi} dpi: bars (index, printed, true) {inexact}"
    # The whole code is where poppler puts it, to the dot.
    assert abs(got[0][0] - want[0][0]) <= 1 and abs(sum(got_w) - sum(want_w)) <= 1

    image = tmp_path / f"{pdf.stem}-{dpi}.pbm"
    image.write_bytes(pbm(rows))
    read = subprocess.run(["zbarimg", "-q", "--raw", "-Sdisable", "-Scode128.enable", "-Sean13.enable",
                           str(image)], capture_output=True, text=True)
    return read.stdout.strip()


@pytest.mark.parametrize("windows,lang,dpi,flip", [
    (False, "tspl", 203, False), (False, "zpl", 300, True),
    (False, "zpl", 203, True), (False, "tspl", 300, False),
    (True, "tspl", 300, True), (True, "zpl", 203, False),
], ids=["linux-tspl-203", "linux-zpl-300-flip", "linux-zpl-203-flip", "linux-tspl-300",
        "exe-tspl-300-flip", "exe-zpl-203"])
def test_bars_print_at_their_true_width(home, dropper, printer_listener, tmp_path, windows, lang, dpi,
                                        flip):
    choose(home, printer_listener.printer_id, settings(lang, dpi=dpi, flip=flip))
    names = list(LABELS)
    files = [put(tmp_path / n, (FIXTURES / n).read_bytes()) for n in names]

    out = dropper.run(home, files, windows)

    assert out.returncode == 0, out.stderr
    assert out.text == "Напечатал 5 файлов: 5 этикеток."
    for i, name in enumerate(names):
        data = printer_listener.wait_for_connection(i + 1).data
        if lang == "tspl":
            [(_, rows)] = drop_files.tspl_labels(data[:-len(STATUS_REQUEST)])
        else:
            [(_, _, flipped, rows)] = drop_files.zpl_labels(data)
            assert flipped == flip
        read = check_label(rows, FIXTURES / name, dpi, tmp_path)
        assert read == LABELS[name].split(":", 1)[1], f"{name} at {dpi} dpi: the scanner read {read!r}"


@pytest.mark.parametrize("lang,dpi,flip", [("tspl", 203, False), ("zpl", 300, True)])
def test_varied_labels_stream_the_same_bytes_from_both_builds(home, dropper, printer_listener, tmp_path,
                                                              lang, dpi, flip):
    """Six varied labels (bench/make_labels.py: barcodes, a QR code and a
    photo on each, carried and uncarried fonts) go to the printer label by
    label: the program under Wine sends exactly the bytes of the Linux one."""
    choose(home, printer_listener.printer_id, settings(lang, w=100, h=150, dpi=dpi, flip=flip))
    pdf = put(tmp_path / "varied.pdf", (FIXTURES / "varied-6.pdf").read_bytes())

    sent = []
    for n, windows in enumerate([True, False]):
        out = dropper.run(home, [pdf], windows)
        assert out.returncode == 0, out.stderr
        assert out.text == "Напечатал «varied.pdf»: 6 этикеток."
        sent.append(printer_listener.wait_for_connection(n + 1).data)
    exe, linux = sent
    assert exe == linux, f"{len(exe)} bytes from the exe, {len(linux)} from the Linux build"
    if lang == "tspl":
        labels = drop_files.tspl_labels(linux[:-len(STATUS_REQUEST)])
    else:
        labels = drop_files.zpl_labels(linux)
    assert len(labels) == 6
    assert [e["bytes"] for e in home.history()] == [len(linux) - (3 if lang == "tspl" else 0)] * 2
