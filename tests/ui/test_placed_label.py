"""A file placed on the roll, dropped on the window under Wine: the summary
says what was done and the picture of the last label shows the label as it
was printed (a landscape page turned onto a portrait roll), not the page.
Screenshots land in build/windows/artifacts/ui."""
# ctest: serial
import drop_files
from agent import winpath
from window_parts import IDS, paired

PICTURE = 109


def test_the_last_label_shows_the_turned_page(home, fake_server, printers, desk, tmp_path):
    printer = printers()
    fake_server.on("/agent/poll", {"poll_every": 1})
    paired(home, fake_server, printer)
    home.data_dir.mkdir(parents=True, exist_ok=True)
    home.file("drop.json").write_text(
        '{"printer": "tcp:%s", "local": {"tcp:%s": {"w": 100, "h": 150, "gap": 2, "dpi": 203, '
        '"flip": false, "protocol": "tspl", "updated": 0}}}' % (printer.address, printer.address))
    d = desk().start(fake_server)
    d.wait_window()
    page = tmp_path / "landscape.pdf"
    page.write_bytes(drop_files.pdf([(150, 100)], rect=(10, 10, 60, 30)))
    d.helper("drop", winpath(page))
    s = d.wait_until(lambda s: s.text(IDS["status"]).startswith("Напечатал") and s.shown(PICTURE),
                     "the summary with the picture", timeout=90)
    assert s.text(IDS["status"]) == ("Напечатал «landscape.pdf»: 1 этикетка. Повернул этикетку, "
                                     "чтобы она легла на рулон.")
    pic = s[PICTURE]
    assert pic["h"] > pic["w"]  # the 150 × 100 page stands on the 100 × 150 roll
    d.screenshot("placed-label")
    d.helper("command", PICTURE)
    s = d.wait_until(lambda s: s.raw["label_full"][0] == 1, "the label at full size")
    # Shown whole on the screen: 100 × 150 mm in its proportions.
    full_w, full_h = s.raw["label_full"][1:3]
    assert abs(full_h / full_w - 1.5) < 0.02, s.raw
    d.screenshot("placed-label-full")
    d.helper("command", PICTURE)

    # A sheet whose ink does not split into labels: the refusal says what to do, and fits its box.
    sheet = tmp_path / "sheet.pdf"
    sheet.write_bytes(drop_files.pdf([(210, 297)], rect=(3, 3, 204, 291)))
    d.helper("drop", winpath(sheet))
    s = d.wait_until(lambda s: s.text(IDS["status"]).startswith("«sheet.pdf»"), "the refusal", timeout=90)
    assert s.text(IDS["status"]) == ("«sheet.pdf» не напечатался. Страница A4 больше рулона 100×150 мм, "
                                     "а отдельных этикеток на ней не нашлось. Вырежьте этикетку из PDF "
                                     "по размеру рулона и перетащите ещё раз.")
    cut = d.helper("cut")
    assert cut["cut"] == [], cut
    d.screenshot("placed-label-refused")
