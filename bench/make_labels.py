#!/usr/bin/python3
"""Makes a PDF of varied 100 x 150 mm shipping labels for the benchmarks:
every page its own Code 128, EAN-13 and QR code, its own photo, ten lines of
a font the file does not carry (Helvetica) and ten Cyrillic lines of one it
embeds (DejaVu Sans). Needs python3-reportlab and python3-pil and the
fonts-dejavu TrueType files; run with Debian's python3.

Usage: make_labels.py PAGES OUT.pdf
"""
import io
import random
import sys

from PIL import Image, ImageDraw, ImageFilter
from reportlab.graphics import renderPDF
from reportlab.graphics.barcode import code128, eanbc, qr
from reportlab.graphics.shapes import Drawing
from reportlab.lib.units import mm
from reportlab.lib.utils import ImageReader
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
W, H = 100 * mm, 150 * mm

STREETS = ["ул. Ленина", "пр. Мира", "ул. Садовая", "ул. Гагарина", "наб. Фонтанки",
           "ул. Пушкина", "пр. Победы", "ул. Лесная", "пер. Тихий", "ул. Заречная"]
CITIES = ["Москва", "Санкт-Петербург", "Казань", "Новосибирск", "Екатеринбург",
          "Нижний Новгород", "Самара", "Омск", "Ростов-на-Дону", "Уфа"]
NAMES = ["Иванов И. И.", "Петрова А. С.", "Сидоров П. П.", "Кузнецова Е. В.", "Смирнов Д. А.",
         "Попова О. Н.", "Васильев К. М.", "Новикова Т. Р.", "Фёдоров Г. Л.", "Морозова Ю. Б."]
GOODS = ["Чайник электрический", "Набор кастрюль", "Плед шерстяной", "Книга «Война и мир»",
         "Кроссовки беговые", "Фен дорожный", "Лампа настольная", "Рюкзак городской",
         "Термос 0,75 л", "Наушники беспроводные"]


def photo(rnd, w=200, h=150):
    """A picture of its own: soft colour fields, shapes and grain, as JPEG."""
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    top = tuple(rnd.randrange(256) for _ in range(3))
    bottom = tuple(rnd.randrange(256) for _ in range(3))
    for y in range(h):
        t = y / (h - 1)
        d.line([(0, y), (w, y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    for _ in range(12):
        x0, y0 = rnd.randrange(w), rnd.randrange(h)
        r = rnd.randrange(8, 50)
        colour = tuple(rnd.randrange(256) for _ in range(3))
        if rnd.random() < 0.5:
            d.ellipse([x0 - r, y0 - r, x0 + r, y0 + r], fill=colour)
        else:
            d.rectangle([x0 - r, y0 - r // 2, x0 + r, y0 + r // 2], fill=colour)
    img = img.filter(ImageFilter.GaussianBlur(2))
    grain = Image.effect_noise((w, h), 24).convert("RGB")
    img = Image.blend(img, grain, 0.15)
    out = io.BytesIO()
    img.save(out, "JPEG", quality=80)
    return ImageReader(io.BytesIO(out.getvalue()))


def ean13(rnd):
    digits = [rnd.randrange(10) for _ in range(12)]
    return "".join(map(str, digits))


def page(c, n, rnd):
    c.setFont("Helvetica-Bold", 14)
    c.drawString(6 * mm, H - 10 * mm, "PARCEL %06d   ROUTE %02d-%03d" % (n + 1, n % 37, n % 211))
    c.setLineWidth(0.8)
    c.line(5 * mm, H - 13 * mm, W - 5 * mm, H - 13 * mm)

    # Code 128 across the label.
    value = "DV%010d" % (1000003 * (n + 7) % 10**10)
    bc = code128.Code128(value, barWidth=0.375 * mm, barHeight=16 * mm, humanReadable=True)
    bc.drawOn(c, 6 * mm, H - 34 * mm)

    # QR code and the photo side by side.
    q = qr.QrCodeWidget("https://track.example/p/%d/%08x" % (n + 1, rnd.getrandbits(32)))
    x0, y0, x1, y1 = q.getBounds()
    side = 30 * mm
    d = Drawing(side, side, transform=[side / (x1 - x0), 0, 0, side / (y1 - y0), 0, 0])
    d.add(q)
    renderPDF.draw(d, c, 6 * mm, H - 70 * mm)
    c.drawImage(photo(rnd), 44 * mm, H - 70 * mm, width=44 * mm, height=33 * mm)

    # Ten lines of a font the file does not carry.
    c.setFont("Helvetica", 7)
    y = H - 75 * mm
    for k in range(10):
        c.drawString(6 * mm, y, "Line %d: order %d-%04d, box %d of %d, %d.%03d kg, shelf %s%d" %
                     (k + 1, n + 1, rnd.randrange(10000), k + 1, 10, rnd.randrange(30),
                      rnd.randrange(1000), "ABCDEFGH"[k % 8], rnd.randrange(99)))
        y -= 2.9 * mm

    # Ten Cyrillic lines of an embedded font.
    c.setFont("DejaVu", 6.5)
    y -= 1 * mm
    for k in range(10):
        c.drawString(6 * mm, y, "%s, %s, д. %d, кв. %d — %s" %
                     (rnd.choice(CITIES), rnd.choice(STREETS), rnd.randrange(1, 120),
                      rnd.randrange(1, 300), rnd.choice(NAMES if k % 2 else GOODS)))
        y -= 2.9 * mm

    # EAN-13 at the foot.
    e = eanbc.Ean13BarcodeWidget(ean13(rnd), barHeight=10 * mm, barWidth=0.33 * mm)
    ex0, ey0, ex1, ey1 = e.getBounds()
    d = Drawing(ex1 - ex0, ey1 - ey0)
    d.add(e)
    renderPDF.draw(d, c, 6 * mm, 3 * mm)
    c.setFont("Helvetica-Bold", 22)
    c.drawRightString(W - 6 * mm, 6 * mm, "%d/%d" % (n % 9 + 1, 9))


def main():
    pages, out = int(sys.argv[1]), sys.argv[2]
    pdfmetrics.registerFont(TTFont("DejaVu", DEJAVU))
    c = canvas.Canvas(out, pagesize=(W, H), invariant=1)
    for n in range(pages):
        page(c, n, random.Random(n))
        c.showPage()
    c.save()


if __name__ == "__main__":
    main()
