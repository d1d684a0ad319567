"""Files named on the command line (the Desktop shortcut, Send To) are printed
without any server, and the user is told in a message box: the real program
under Wine (and the Linux one, which prints the summary instead), real files,
a TCP listener playing the printer."""
# ctest: serial
# (the message boxes and the stand-in agent window live in the tests' one Wine
# session, where a resident agent of another test would take the hand-over)
import json

import pytest

import drop_files
from agent import winpath
from printer_listener import STATUS_REQUEST

BOTH = pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
NOT_OURS = "Dorvanelle печатает PDF, PNG, JPG и файлы для принтера ZPL или TSPL, а этот файл не из них."
ZPL_FOR_TSPL = ("Это файл для принтера ZPL, а принтер печатает TSPL. Если ваш принтер понимает ZPL, "
                "нажмите «Помочь с печатью» в окне Dorvanelle: переключим.")

TSPL_FILE = (b"\xef\xbb\xbf\r\nSIZE 58 mm,40 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\n"
             b"TEXT 10,10,\"3\",0,1,1,\"\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0\"\r\nPRINT 1,1\r\nCLS\r\nPRINT 1,2\r\n")
ZPL_FILE = b"^XA^FO20,20^A0N,30,30^FDOne^FS^XZ\r\n^xa^fdtwo^fs^xz\r\n"


def settings(lang="", w=58, h=40, dpi=203, flip=False, gap=2, updated=0):
    s = {"w": w, "h": h, "gap": gap, "dpi": dpi, "flip": flip, "updated": updated}
    if lang:
        s["protocol"] = lang
    return s


def choose(home, printer, local=None):
    """What the drop panel stores: the chosen printer and its own label settings."""
    home.data_dir.mkdir(parents=True, exist_ok=True)
    conf = {"printer": printer}
    if local:
        conf["local"] = {printer: local}
    (home.data_dir / "drop.json").write_text(json.dumps(conf, indent=1), encoding="utf-8")


def server_settings(home, printers):
    """What the job loop stores from the web application's settings."""
    home.data_dir.mkdir(parents=True, exist_ok=True)
    (home.data_dir / "printer-settings.json").write_text(json.dumps(printers, indent=1), encoding="utf-8")


def put(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return path


def slot(home, name):
    p = home.data_dir / "drop-last" / name
    return p.read_bytes() if p.exists() else None


def near(box, want, slack=1):
    return box is not None and all(abs(a - b) <= slack for a, b in zip(box, want))


@BOTH
@pytest.mark.parametrize("lang", ["tspl", "zpl"])
def test_raw_file_reaches_the_printer_unchanged(home, dropper, printer_listener, tmp_path, windows, lang):
    data, name = (TSPL_FILE, "этикетка.prn") if lang == "tspl" else (ZPL_FILE, "этикетка.zpl")
    printer = printer_listener.printer_id
    choose(home, printer, settings(lang))
    f = put(tmp_path / "Папка Ёлкина" / name, data)

    out = dropper.run(home, [f], windows)

    assert out.returncode == 0, out.stderr
    assert out.text == f"Напечатал «{name}»: 2 этикетки."
    if windows:
        assert out.icon == "information"
    conn = printer_listener.wait_for_connection()
    # The file's own bytes, byte-order mark included; a TSPL printer is then asked for its status.
    assert conn.data == data + (STATUS_REQUEST if lang == "tspl" else b"")
    assert len(printer_listener.connections) == 1

    [h] = home.history()
    assert {k: h.get(k) for k in ("kind", "mode", "file", "type", "pages", "roll", "protocol",
                                  "protocol_from", "dpi", "printer", "bytes", "ok")} == {
        "kind": "drop", "mode": "cli", "file": name, "type": lang, "pages": 2, "roll": "58×40",
        "protocol": lang, "protocol_from": "local", "dpi": 203, "printer": printer,
        "bytes": len(data), "ok": True}
    assert "sizes" not in h and "error" not in h
    assert h.get("printer_status") == ("ready" if lang == "tspl" else None)

    assert slot(home, "printed.data") == data
    desc = json.loads(slot(home, "printed.json"))
    assert (desc["name"], desc["ok"], desc["size"]) == (name, True, len(data))
    assert slot(home, "failed.data") is None
    log = home.log()
    assert "печать перетаскиванием: 1 файлов из командной строки" in log
    assert f'печать перетаскиванием "{name}": {len(data)} байт на {printer}' in log


@BOTH
@pytest.mark.parametrize("lang,dpi,flip", [("tspl", 203, False), ("zpl", 203, False),
                                           ("zpl", 300, True), ("tspl", 300, True)])
def test_pdf_and_picture_are_rendered(home, dropper, printer_listener, tmp_path, windows, lang, dpi, flip):
    printer = printer_listener.printer_id
    server_settings(home, {printer: settings(lang, dpi=dpi, flip=flip, gap=3, updated=5)})
    pdf = put(tmp_path / "box.pdf", drop_files.pdf([(58, 40), (58, 40)], rect=(8, 8, 16, 12)))
    picture = put(tmp_path / "logo.png", drop_files.png(464, 320, black=(64, 64, 128, 96)))

    out = dropper.run(home, [pdf, picture], windows)

    assert out.returncode == 0, out.stderr
    assert out.text == "Напечатал 2 файла: 3 этикетки."
    first = printer_listener.wait_for_connection(1).data
    second = printer_listener.wait_for_connection(2).data
    W, H = (464, 320) if dpi == 203 else (696, 480)
    # The page renders at the printer's resolution (686 × 473 at 300 dpi) and is centred on the label.
    page = (464, 320) if dpi == 203 else (686, 473)
    dx, dy = (W - page[0]) // 2, (H - page[1]) // 2
    px = dpi / 25.4
    pdf_box = (dx + 8 * px, dy + 8 * px, dx + 24 * px - 1, dy + 20 * px - 1)
    png_box = ((W - 464) // 2 + 64, (H - 320) // 2 + 64, (W - 464) // 2 + 191, (H - 320) // 2 + 159)
    if lang == "tspl":
        assert first.endswith(STATUS_REQUEST) and second.endswith(STATUS_REQUEST)
        pages = drop_files.tspl_labels(first[:-len(STATUS_REQUEST)])
        label = drop_files.tspl_labels(second[:-len(STATUS_REQUEST)])
        header = ["SIZE 58 mm,40 mm", "GAP 3 mm,0 mm", f"DIRECTION {0 if flip else 1}", "REFERENCE 0,0"]
        # One header for the run of two equal pages.
        assert first.count(b"SIZE ") == 1
        assert [p[0] for p in pages] == [header, header] and label[0][0] == header
        pages, label = [p[1] for p in pages], [label[0][1]]
    else:
        pages = drop_files.zpl_labels(first)
        label = drop_files.zpl_labels(second)
        assert [(p[0], p[1], p[2]) for p in pages + label] == [(W, H, flip)] * 3
        pages, label = [p[3] for p in pages], [label[0][3]]
    assert len(pages) == 2 and len(label) == 1
    for rows in pages + label:
        assert (len(rows[0]) // 8, len(rows)) == ((W + 7) // 8, H)
    for rows in pages:
        assert near(drop_files.black_box(rows), pdf_box), drop_files.black_box(rows)
    assert drop_files.black_box(label[0]) == png_box

    h = home.history()
    assert [(e["file"], e["type"], e["pages"], e["sizes"], e["protocol_from"], e["dpi"], e.get("flip", False))
            for e in h] == [("box.pdf", "pdf", 2, ["58×40", "58×40"], "server", dpi, flip),
                            ("logo.png", "png", 1, ["58×40"], "server", dpi, flip)]
    assert [e["bytes"] for e in h] == [len(first) - (3 if lang == "tspl" else 0),
                                      len(second) - (3 if lang == "tspl" else 0)]


@BOTH
def test_picture_larger_than_the_label_is_scaled_down_onto_it(home, dropper, printer_listener, tmp_path,
                                                               windows):
    choose(home, printer_listener.printer_id)
    big = put(tmp_path / "big.png", drop_files.png(600, 400, black=(400, 300, 100, 50)))

    out = dropper.run(home, [big], windows)

    said = "Уменьшил картинку, чтобы она поместилась на этикетку 58×40 мм."
    assert out.returncode == 0, out.stderr
    assert out.text == "Напечатал «big.png»: 1 этикетка. " + said
    if windows:
        assert out.icon == "information"
    data = printer_listener.wait_for_connection().data
    [(_, rows)] = drop_files.tspl_labels(data[:-len(STATUS_REQUEST)])
    # The whole picture, 464/600 of its size, centred on the label.
    assert (len(rows[0]), len(rows)) == (464, 320)
    assert near(drop_files.black_box(rows), (309, 237, 386, 275))
    assert home.history()[0].get("warn", "") == ""


@BOTH
def test_refused_files_send_nothing_and_do_not_stop_the_others(home, dropper, printer_listener, tmp_path,
                                                               windows):
    printer = printer_listener.printer_id
    choose(home, printer, settings("tspl"))
    folder = tmp_path / "папка"
    folder.mkdir()
    huge = tmp_path / "huge.prn"
    with open(huge, "wb") as f:
        f.truncate(64 * 1024 * 1024 + 1)
    a4 = drop_files.pdf([(100, 150)])
    files = [
        folder,
        put(tmp_path / "empty.pdf", b""),
        huge,
        put(tmp_path / "good.prn", TSPL_FILE),
        put(tmp_path / "notes.txt", "просто текст\n".encode()),
        put(tmp_path / "label.zpl", ZPL_FILE),
        put(tmp_path / "a4.pdf", a4),
        tmp_path / "missing.pdf",
    ]

    out = dropper.run(home, files, windows)

    assert out.returncode == 1, out.stderr
    assert out.text == ("Напечатал 1 из 8. «папка» не напечатался. Это папка. Перетащите сами файлы "
                        "этикеток. И ещё 6 файлов не напечатались.")
    if windows:
        assert out.icon == "warning"
    # Only the good file reached the printer.
    assert [c.data for c in printer_listener.connections] == [TSPL_FILE + STATUS_REQUEST]

    h = home.history()
    assert [e["file"] for e in h] == ["папка", "empty.pdf", "huge.prn", "good.prn", "notes.txt",
                                      "label.zpl", "a4.pdf", "missing.pdf"]
    assert [e["ok"] for e in h] == [False, False, False, True, False, False, False, False]
    errors = [e.get("error") for e in h]
    assert errors[:7] == [
        "Это папка. Перетащите сами файлы этикеток.",
        "Файл пустой.",
        "Файл больше 64 МБ, это не похоже на этикетки.",
        None,
        NOT_OURS,
        ZPL_FOR_TSPL,
        "В принтере рулон 58×40 мм, а этикетки 100×150 мм. Поменяйте рулон или размер в настройках "
        "принтера.",
    ]
    assert errors[7].startswith("Файл не открывается: ") and len(errors[7]) > 25
    # Refused before reading: no kind. Read files have one; the PDF's size is known.
    assert [e.get("type") for e in h] == [None, None, None, "tspl", "unknown", "zpl", "pdf", None]
    assert (h[6]["pages"], h[6]["sizes"]) == (1, ["100×150"])
    assert all("bytes" not in e for i, e in enumerate(h) if i != 3)

    # The last printed and the last failed file that were read.
    assert slot(home, "printed.data") == TSPL_FILE
    assert slot(home, "failed.data") == a4
    failed = json.loads(slot(home, "failed.json"))
    assert (failed["name"], failed["ok"], failed["size"]) == ("a4.pdf", False, len(a4))
    assert failed["error"] == errors[6]


@BOTH
def test_command_word_first_is_a_command(home, tmp_path, windows):
    f = put(tmp_path / "a.zpl", ZPL_FILE)
    r = home.run(["version", winpath(f) if windows else str(f)], windows=windows)
    assert r.returncode == 0
    assert r.stdout.replace("\r\n", "\n") == "0.8.0\n"
    assert home.history() == []


@BOTH
def test_only_the_first_argument_decides(home, dropper, printer_listener, tmp_path, windows):
    # The first names a file, so "test" is taken for a file too (and is missing).
    choose(home, printer_listener.printer_id, settings("zpl"))
    f = put(tmp_path / "a.zpl", ZPL_FILE)
    out = dropper.run(home, [f, "test"], windows)
    assert out.returncode == 1
    assert out.text.startswith("Напечатал 1 из 2. «test» не напечатался. Файл не открывается: ")
    assert printer_listener.wait_for_connection().data == ZPL_FILE


# -- the hand-over to a running agent (Windows only) ------------------------------

TAG = int.from_bytes(b"PDKV", "little")


def test_running_agent_takes_the_summary(home, dropper, agent_window, printer_listener, tmp_path):
    window = agent_window("1")
    choose(home, printer_listener.printer_id, settings("zpl"))
    out = dropper.run(home, [put(tmp_path / "a.zpl", ZPL_FILE)])
    # The agent shows it in its drop panel: no box of our own.
    assert out.returncode == 0, out.stderr
    assert out.text is None
    [record] = window.records()
    text = "Напечатал «a.zpl»: 2 этикетки."
    assert record == {"wparam": 0, "tag": TAG, "size": len(text.encode()), "payload": text.encode().hex()}


def test_failure_is_shown_in_a_box_even_when_the_agent_took_it(home, dropper, agent_window, tmp_path):
    window = agent_window("1")
    out = dropper.run(home, [put(tmp_path / "notes.txt", b"hello")])
    text = "«notes.txt» не напечатался. Выберите принтер в окне Dorvanelle."
    assert out.returncode == 1
    assert (out.text, out.icon) == (text, "warning")
    assert [bytes.fromhex(r["payload"]).decode() for r in window.records()] == [text]


@pytest.mark.parametrize("answer", ["0", "hang"])
def test_agent_that_does_not_take_it_leaves_the_box_to_us(home, dropper, agent_window, printer_listener,
                                                          tmp_path, answer):
    # "hang": the agent's window thread does not answer; the sender gives up after 3 s.
    window = agent_window(answer)
    choose(home, printer_listener.printer_id, settings("zpl"))
    out = dropper.run(home, [put(tmp_path / "a.zpl", ZPL_FILE)])
    assert out.returncode == 0, out.stderr
    assert (out.text, out.icon) == ("Напечатал «a.zpl»: 2 этикетки.", "information")
    assert len(window.records()) == 1
