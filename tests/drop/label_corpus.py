"""Label files as shop owners drop them, made here by several generators:
reportlab, Ghostscript (PostScript written here), qpdf (page rotation, and
UserUnit through fix-qdf), PIL (EXIF orientation, density), zint (the codes
of the pictures) and ImageMagick (density). Each case names the roll it is
dropped on and what must come out: the labels, each with its size in dots
and the codes a scanner must read off it, and the sentence of the summary."""
import io
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "render"))
from make_barcodes import code128_b  # noqa: E402

MM = 72 / 25.4
A4 = (210, 297)


class Case:
    def __init__(self, name, make, roll, labels, said="", refused=None, dpi=203, lang="tspl"):
        self.name = name          # the file's name, its kind by the extension
        self.make = make          # (folder) -> bytes
        self.roll = roll          # (w, h) mm
        self.labels = labels      # [(W dots, H dots, [codes read])]
        self.said = said          # the sentence the summary ends with
        self.refused = refused    # the refusal's text, begins with (nothing is printed)
        self.dpi = dpi
        self.lang = lang


def dots(mm, dpi=203):
    return int(mm * (12 if dpi == 300 else 8))


# --- PDF generators ---------------------------------------------------------

def reportlab_pdf(pages, labels):
    """pages: [(w mm, h mm)]; labels: per page [(x mm, y mm from the top, w, h, code, frame)]."""
    from reportlab.graphics.barcode import code128
    from reportlab.pdfgen import canvas

    out = io.BytesIO()
    c = canvas.Canvas(out, pagesize=(pages[0][0] * MM, pages[0][1] * MM))
    for (pw, ph), page_labels in zip(pages, labels):
        c.setPageSize((pw * MM, ph * MM))
        for (x, y, w, h, code, frame) in page_labels:
            top = (ph - y) * MM
            if frame:
                c.setLineWidth(0.8)
                c.rect(x * MM, (ph - y - h) * MM, w * MM, h * MM)
            c.setFont("Helvetica-Bold", 14)
            c.drawString((x + 6) * MM, top - 14 * MM, "DV-" + code)
            bc = code128.Code128(code, barWidth=0.38 * MM, barHeight=min(30, h / 3) * MM, quiet=False)
            bc.drawOn(c, (x + 6) * MM, top - (20 + min(30, h / 3)) * MM)
            c.setFont("Helvetica", 9)
            for k in range(3):
                c.drawString((x + 6) * MM, top - (28 + min(30, h / 3) + 5 * k) * MM, "address line %d" % (k + 1))
        c.showPage()
    c.save()
    return out.getvalue()


def gs_pdf(page, code, turned=False):
    """One label of page (w, h) mm in PostScript: a frame, a caption and
    Code 128 of rectfills; turned: the drawing turned by 90 degrees on a page
    of the swapped size, as a driver does it."""
    w, h = page
    bars, x = [], 6 * MM
    for i, m in enumerate(code128_b(code)):
        if i % 2 == 0:
            bars.append(f"{x:.4f} {h * MM * 0.35:.4f} {m * 0.375 * MM:.5f} {h * MM * 0.3:.4f} rectfill")
        x += m * 0.375 * MM
    body = f"""/NimbusSans-Bold findfont 12 scalefont setfont
{6 * MM:.3f} {h * MM * 0.8:.3f} moveto (DV-{code}) show
0.6 setlinewidth 2 2 {w * MM - 4:.3f} {h * MM - 4:.3f} rectstroke
{chr(10).join(bars)}"""
    if turned:
        size = f"[{h * MM:.3f} {w * MM:.3f}]"
        body = f"{h * MM:.3f} 0 translate 90 rotate\n" + body
    else:
        size = f"[{w * MM:.3f} {h * MM:.3f}]"
    ps = f"%!PS\n<< /PageSize {size} >> setpagedevice\n{body}\nshowpage\n"
    return subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                           "-dAutoRotatePages=/None", "-sOutputFile=-", "-"], input=ps.encode(), capture_output=True, check=True).stdout


def qpdf_rotate(pdf, folder, angle):
    src, dst = folder / "in.pdf", folder / "rotated.pdf"
    src.write_bytes(pdf)
    subprocess.run(["qpdf", f"--rotate=+{angle}", str(src), str(dst)], check=True)
    return dst.read_bytes()


def with_user_unit(pdf, folder, unit):
    """The page's dictionary given /UserUnit, through qpdf's QDF form and fix-qdf."""
    src, qdf = folder / "in.pdf", folder / "in.qdf"
    src.write_bytes(pdf)
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(src), str(qdf)], check=True)
    text = re.sub(rb"/Type /Page\n", b"/Type /Page\n  /UserUnit %g\n" % unit, qdf.read_bytes(), count=1)
    return subprocess.run(["fix-qdf"], input=text, capture_output=True, check=True).stdout


# --- picture generators -----------------------------------------------------

def zint_png(code, folder, scale=2):
    out = folder / f"code-{code}-{scale}.png"
    subprocess.run(["zint", "-b", "20", "-d", code, f"--scale={scale}", "--notext", "--height=40",
                    "-o", str(out)], check=True, capture_output=True)
    return out


def label_picture(folder, size_px, code, scale):
    """A white picture of size_px with a frame, the code from zint in it."""
    from PIL import Image, ImageDraw

    img = Image.new("L", size_px, 255)
    d = ImageDraw.Draw(img)
    d.rectangle([2, 2, size_px[0] - 3, size_px[1] - 3], outline=0, width=3)
    bc = Image.open(zint_png(code, folder, scale)).convert("L")
    img.paste(bc, ((size_px[0] - bc.width) // 2, size_px[1] // 3))
    return img


# How each EXIF orientation shows the stored picture: what to store so that
# it shows upright (PIL's transpose of the inverse).
def stored_for(img, orientation):
    from PIL import Image

    inverse = {2: Image.Transpose.FLIP_LEFT_RIGHT, 3: Image.Transpose.ROTATE_180,
               4: Image.Transpose.FLIP_TOP_BOTTOM, 5: Image.Transpose.TRANSPOSE,
               6: Image.Transpose.ROTATE_90, 7: Image.Transpose.TRANSVERSE,
               8: Image.Transpose.ROTATE_270}
    return img if orientation == 1 else img.transpose(inverse[orientation])


def exif_jpeg(folder, orientation, code):
    from PIL import Image

    upright = label_picture(folder, (464, 320), code, 2)
    exif = Image.Exif()
    exif[0x0112] = orientation
    out = io.BytesIO()
    stored_for(upright, orientation).save(out, "JPEG", quality=95, exif=exif.tobytes())
    return out.getvalue()


def png_at(folder, size_px, code, scale, dpi=None):
    img = label_picture(folder, size_px, code, scale)
    out = io.BytesIO()
    if dpi:
        img.save(out, "PNG", dpi=(dpi, dpi))
    else:
        img.save(out, "PNG")
    return out.getvalue()


def jpeg_at(folder, size_px, code, scale, dpi):
    img = label_picture(folder, size_px, code, scale)
    out = io.BytesIO()
    img.save(out, "JPEG", quality=95, dpi=(dpi, dpi))
    return out.getvalue()


def magick_density(png, folder, dpi):
    src, dst = folder / "plain.png", folder / "dense.png"
    src.write_bytes(png)
    subprocess.run(["/usr/bin/convert", str(src), "-units", "PixelsPerInch", "-density", str(dpi),
                    str(dst)], check=True)
    return dst.read_bytes()


# --- the cases ---------------------------------------------------------------

ROLL = (100, 150)
FULL = (dots(100), dots(150))
TURNED_SAID = "Повернул этикетку, чтобы она легла на рулон."


def grid(code_of):
    """Four 100x140 labels in 2x2 on A4, 4 and 5 mm apart, framed."""
    return [(3 + 104 * (i % 2), 6 + 145 * (i // 2), 100, 140, code_of(i), True) for i in range(4)]


CASES = [
    Case("landscape-rl.pdf", lambda f: reportlab_pdf([(150, 100)], [[(0, 0, 150, 100, "L150X100", False)]]),
         ROLL, [(*FULL, ["L150X100"])], TURNED_SAID),
    Case("rotate90-qpdf.pdf",
         lambda f: qpdf_rotate(reportlab_pdf([(100, 150)], [[(0, 0, 100, 150, "ROT90", False)]]), f, 90),
         ROLL, [(*FULL, ["ROT90"])], TURNED_SAID),
    Case("sticker-turned-gs.pdf", lambda f: gs_pdf((58, 40), "ST5840", turned=True),
         (58, 40), [(dots(58), dots(40), ["ST5840"])], TURNED_SAID),
    Case("upright-rl.pdf", lambda f: reportlab_pdf([(100, 150)], [[(0, 0, 100, 150, "AS-IS", False)]]),
         ROLL, [(*FULL, ["AS-IS"])]),
    Case("4x6-gs.pdf", lambda f: gs_pdf((101.6, 152.4), "IN4X6"),
         ROLL, [(*FULL, ["IN4X6"])], "Подогнал этикетку 101.6×152.4 мм под рулон 100×150 мм."),
    Case("100x150-on-4x6-gs.pdf", lambda f: gs_pdf((100, 150), "MM100"),
         (101.6, 152.4), [(dots(101.6), dots(152.4), ["MM100"])],
         "Подогнал этикетку 100×150 мм под рулон 101.6×152.4 мм."),
    Case("4x6-landscape-rl.pdf",
         lambda f: reportlab_pdf([(152.4, 101.6)], [[(0, 0, 152.4, 101.6, "IN6X4", False)]]),
         ROLL, [(*FULL, ["IN6X4"])], "Повернул и подогнал этикетку 152.4×101.6 мм под рулон 100×150 мм."),
    Case("userunit2-qpdf.pdf",
         lambda f: with_user_unit(gs_pdf((50, 75), "UU2"), f, 2),
         ROLL, [(*FULL, ["UU2"])]),
    Case("a4-corner-rl.pdf",
         lambda f: reportlab_pdf([A4], [[(5, 5, 100, 150, "CORNER", True)]]),
         ROLL, [(*FULL, ["CORNER"])], "На листе A4 нашёл этикетку и напечатал её."),
    Case("a4-corner-unframed-rl.pdf",
         lambda f: reportlab_pdf([A4], [[(100, 140, 100, 150, "LOOSE", False)]]),
         ROLL, [(*FULL, ["LOOSE"])], "На листе A4 нашёл этикетку и напечатал её."),
    Case("a4-2x2-rl.pdf", lambda f: reportlab_pdf([A4], [grid(lambda i: "GRID%d" % (i + 1))]),
         ROLL, [(*FULL, ["GRID%d" % (i + 1)]) for i in range(4)], "На листе A4 нашёл 4 этикетки."),
    Case("a4-landscape-label-rl.pdf",
         lambda f: reportlab_pdf([A4], [[(10, 10, 150, 100, "WIDE", True)]]),
         ROLL, [(*FULL, ["WIDE"])], "На листе A4 нашёл этикетку и напечатал её."),
    Case("a4-full-page-rl.pdf",
         lambda f: reportlab_pdf([A4], [[(3, 3, 204, 291, "NOSPLIT", True)]]),
         ROLL, [], refused="Страница A4 больше рулона 100×150 мм"),
    Case("small-label-gs.pdf", lambda f: gs_pdf((58, 40), "SMALL"),
         ROLL, [], refused="В принтере рулон 100×150 мм, а этикетки 58×40 мм."),
    # Pictures: EXIF orientations, then resolutions.
    *[Case(f"exif-{o}.jpg", (lambda o: lambda f: exif_jpeg(f, o, "EXIF%d" % o))(o), (58, 40),
           [(dots(58), dots(40), ["EXIF%d" % o])]) for o in range(1, 9)],
    Case("4x6-300dpi.png", lambda f: png_at(f, (1200, 1800), "PX300", 4, dpi=300),
         ROLL, [(*FULL, ["PX300"])], "Подогнал картинку 300 dpi под этикетку 100×150 мм."),
    Case("4x6-72dpi.png", lambda f: png_at(f, (288, 432), "PX72", 1, dpi=72),
         ROLL, [(*FULL, ["PX72"])], "Подогнал картинку 72 dpi под этикетку 100×150 мм."),
    Case("4x6-300dpi.jpg", lambda f: jpeg_at(f, (1200, 1800), "JF300", 4, 300),
         ROLL, [(*FULL, ["JF300"])], "Подогнал картинку 300 dpi под этикетку 100×150 мм."),
    Case("4x6-300dpi-magick.png",
         lambda f: magick_density(png_at(f, (1200, 1800), "IM300", 4), f, 300),
         ROLL, [(*FULL, ["IM300"])], "Подогнал картинку 300 dpi под этикетку 100×150 мм."),
    Case("4x6-no-density.png", lambda f: png_at(f, (1200, 1800), "NODPI", 4),
         ROLL, [(*FULL, ["NODPI"])], "Уменьшил картинку, чтобы она поместилась на этикетку 100×150 мм."),
    Case("landscape-203.png", lambda f: png_at(f, (1200, 800), "LAND", 3),
         ROLL, [(*FULL, ["LAND"])], "Повернул картинку, чтобы она легла на рулон."),
    Case("label-203.png", lambda f: png_at(f, (800, 1200), "ONE2ONE", 3),
         ROLL, [(*FULL, ["ONE2ONE"])]),
    # The same rules for a ZPL printer at 300 dpi.
    Case("a4-2x2-zpl300.pdf", lambda f: reportlab_pdf([A4], [grid(lambda i: "Z%d" % (i + 1))]),
         ROLL, [(1200, 1800, ["Z%d" % (i + 1)]) for i in range(4)], "На листе A4 нашёл 4 этикетки.",
         dpi=300, lang="zpl"),
    Case("4x6-landscape-zpl300.pdf",
         lambda f: reportlab_pdf([(152.4, 101.6)], [[(0, 0, 152.4, 101.6, "Z6X4", False)]]),
         ROLL, [(1200, 1800, ["Z6X4"])], "Повернул и подогнал этикетку 152.4×101.6 мм под рулон 100×150 мм.",
         dpi=300, lang="zpl"),
    # Made for this resolution: one pixel a dot, as it always printed.
    Case("4x6-300dpi-zpl300.png", lambda f: png_at(f, (1200, 1800), "Z300", 4, dpi=300),
         ROLL, [(1200, 1800, ["Z300"])], dpi=300, lang="zpl"),
]


if __name__ == "__main__":
    # label_corpus.py NAME OUT: writes one case's file (the benchmarks use it).
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        data = {c.name: c for c in CASES}[sys.argv[1]].make(pathlib.Path(folder))
    pathlib.Path(sys.argv[2]).write_bytes(data)
