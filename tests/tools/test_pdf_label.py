"""A 58 × 40 mm PDF label printed from the command line by the real program (the exe
under Wine, and the Linux build) comes out of the virtual printer as poppler draws
the same page: the agent's rendering and encoding, checked by a renderer and a
printer that share none of its code."""
# ctest: serial
# (the drop print's message box lives in the tests' one Wine session, where another
# test's agent window would take the summary instead)
import importlib.util
import json
import pathlib
import subprocess

import pytest

from agent import SOURCE
from fixtures_net import read_png

# The drop tests' machinery: the shared display, the stand-in program, and a user who
# answers the message box.
_spec = importlib.util.spec_from_file_location("drop_conftest", SOURCE / "tests/drop/conftest.py")
_drop = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_drop)
helper, display, dropper = _drop.helper, _drop.display, _drop.dropper

# PostScript for the label, distilled by Ghostscript with its fonts embedded, so that
# both renderers draw the same glyphs: text of three sizes, a frame, bars of one to
# four modules, a block with a hole and a thin slanted line.
LABEL_PS = b"""%!PS
/mm { 72 mul 25.4 div } def
0.5 mm setlinewidth
1.5 mm 1.5 mm 55 mm 37 mm rectstroke
/Helvetica-Bold findfont 4.2 mm scalefont setfont
4 mm 32.5 mm moveto (DORVANELLE 58 x 40) show
/Helvetica findfont 3 mm scalefont setfont
4 mm 28 mm moveto (Art. 10-2345   Qty 12   03.2025) show
/Helvetica-Bold findfont 8 mm scalefont setfont
4 mm 19.5 mm moveto (199.00) show
0.3 mm setlinewidth
4 mm 17.5 mm moveto 50 mm 0 rlineto stroke
/x 5 mm def
/bar true def
[1 1 2 3 1 2 2 1 1 3 3 1 1 1 2 2 4 1 1 2 1 3 2 1 1 1 3 2 2 1 1 4 1 1 2 1 1 3 1 2]
{ /w exch 0.33 mm mul def
  bar { x 4 mm w 12 mm rectfill } if
  /x x w add def
  /bar bar not def } forall
40 mm 5 mm 12 mm 10 mm rectfill
1 setgray 43 mm 8 mm 6 mm 4 mm rectfill 0 setgray
0.2 mm setlinewidth 36 mm 4 mm moveto 39 mm 15 mm lineto stroke
showpage
"""
W, H = 464, 320  # 58 × 40 mm at 8 dots per mm
# The two renderers place edges differently (glyphs sit up to a dot apart), so dots may
# differ along edges: a differing dot counts as an edge dot when each picture has a dot
# of the other's colour within EDGE dots of it. Measured here: 2.2 % of the dots differ,
# all but 27 of them edge dots; a picture shifted by one dot has 700 to 1900 others.
EDGE = 1
MOST_DIFFERING = 0.03 * W * H   # at least 97 % of the dots are equal
MOST_OFF_EDGE = 0.0005 * W * H  # 74 dots


def read_pgm(path):
    """A binary 8-bit PGM (what pdftoppm -gray writes) as (width, height, rows)."""
    data = pathlib.Path(path).read_bytes()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    assert (magic, maxval) == (b"P5", 255), f"{path}: not an 8-bit binary PGM"
    pixels = data[pos + 1:]
    return width, height, [pixels[y * width:(y + 1) * width] for y in range(height)]


def black(rows):
    """Rows of gray values as rows of booleans, black below 128."""
    return [[v < 128 for v in row] for row in rows]


def compare(got, want, edge):
    """(dots that differ, dots that differ further than `edge` from a dot of their colour)."""
    height, width = len(want), len(want[0])

    def near(picture, x, y, value):
        return any(picture[j][i] == value
                   for j in range(max(0, y - edge), min(height, y + edge + 1))
                   for i in range(max(0, x - edge), min(width, x + edge + 1)))

    differ, far = 0, []
    for y in range(height):
        for x in range(width):
            if got[y][x] != want[y][x]:
                differ += 1
                if not (near(want, x, y, got[y][x]) and near(got, x, y, want[y][x])):
                    far.append((x, y))
    return differ, far


@pytest.fixture(scope="module")
def label(tmp_path_factory):
    """The label PDF and poppler's picture of it at 203 dpi, as black and white dots."""
    folder = tmp_path_factory.mktemp("pdf")
    (folder / "label.ps").write_bytes(LABEL_PS)
    pdf = folder / "label.pdf"
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                    "-dPDFSETTINGS=/prepress", "-dEmbedAllFonts=true",
                    "-dDEVICEWIDTHPOINTS=164.409", "-dDEVICEHEIGHTPOINTS=113.386", "-dFIXEDMEDIA",
                    f"-sOutputFile={pdf}", str(folder / "label.ps")], check=True, timeout=60)
    fonts = subprocess.run(["pdffonts", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert fonts.count(" yes ") >= 2, f"fonts are not embedded:\n{fonts}"
    subprocess.run(["pdftoppm", "-r", "203", "-gray", "-singlefile", str(pdf), str(folder / "poppler")],
                   check=True, timeout=60)
    width, height, rows = read_pgm(folder / "poppler.pgm")
    assert (width, height) == (W, H)
    return pdf, black(rows)


@pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
@pytest.mark.parametrize("lang", ["tspl", "zpl"])
def test_printed_pdf_label_matches_poppler(home, dropper, virtual_printer, label, windows, lang):
    pdf, want = label
    printer = virtual_printer.printer_id
    home.data_dir.mkdir(parents=True, exist_ok=True)
    (home.data_dir / "drop.json").write_text(json.dumps({
        "printer": printer,
        "local": {printer: {"w": 58, "h": 40, "gap": 2, "dpi": 203, "flip": False,
                            "protocol": lang, "updated": 0}}}), encoding="utf-8")

    out = dropper.run(home, [pdf], windows)

    assert (out.returncode, out.text) == (0, "Напечатал «label.pdf»: 1 этикетка."), out.stderr
    (printed,) = virtual_printer.wait_for_labels(1)
    assert (printed["language"], printed["width_dots"], printed["height_dots"]) == (lang, W, H)
    assert (printed["turned"], printed["clipped"], printed["unknown"], printed["problems"]) == (
        False, False, [], []), printed
    width, height, rows = virtual_printer.picture(printed)
    assert (width, height) == (W, H)
    got = black(rows)
    assert sum(map(sum, got)) > 0.1 * sum(map(sum, want)), "hardly anything printed"

    differ, far = compare(got, want, EDGE)
    assert differ <= MOST_DIFFERING, f"{differ} of {W * H} dots differ"
    assert len(far) <= MOST_OFF_EDGE, f"{len(far)} dots differ off the edges, the first at {far[:10]}"
