"""The drop panel of the agent's window under Wine: status lines that follow a
fake server, the printer and label settings chosen in the panel, dropped files
printing to TCP printers with those settings, bad drops and sizes, and the
hand-over from a second process. Screenshots land in build/windows/artifacts/ui."""
# ctest: serial
import json

import drop_files
from agent import winpath
from window_parts import IDS, LINK_OFFLINE, LINK_ONLINE, TSPL, paired, status_is


def test_online_window_panel_choices_and_dropped_files_print(home, fake_server, printers, desk, tmp_path):
    first, second = printers(), printers(status_delay=1.5)
    fake_server.on("/agent/poll", {"poll_every": 1})
    paired(home, fake_server, first, second)
    home.data_dir.mkdir(parents=True, exist_ok=True)
    home.file("appearance.json").write_text("не JSON")
    d = desk().start(fake_server)
    d.wait_window()

    s = d.wait_until(lambda s: s.text(IDS["link"]) == LINK_ONLINE and "Принтеры:" in s.text(IDS["printers"]),
                     "the online state with the printers")
    assert s.raw["title"] == "Dorvanelle" and s.raw["visible"] and not s.raw["iconic"]
    # The base width, or wider where a text needs it; as high as the content.
    assert s.raw["w"] >= 520, s.raw["w"]
    # The test session's print queues are seen too, ours after them; the serial port with
    # nothing chosen on it is counted at the end.
    titles = [f"Сетевой принтер {first.address}", f"Сетевой принтер {second.address}"]
    assert s.text(IDS["printers"]).startswith("Принтеры: ")
    line = s.text(IDS["printers"])
    assert line.endswith(" и 1 COM-порт без принтера.") and titles[0] in line, line
    assert line.endswith(", ".join(titles) + " и 1 COM-порт без принтера.") or \
        line.endswith(titles[0] + ", ещё 1 и 1 COM-порт без принтера."), line
    assert s[201]["checked"] == 1 and s[202]["checked"] == 0  # broken appearance.json: mode 0
    assert not s.shown(IDS["pair_show"]) and not s.shown(IDS["code"])
    # Nothing chosen yet: the panel asks for a printer and keeps its label controls off.
    assert s.text(IDS["status"]) == "Выберите принтер."
    assert s[IDS["drop"]]["selected"] == -1
    items = s[IDS["drop"]]["items"]
    assert items[-3:] == titles + ["Принтер на порту COM1"]  # the idle port after the printers
    assert not s[IDS["size"]]["enabled"] and not s[IDS["flip"]]["enabled"]
    assert s[IDS["size"]]["items"] == ["58×40", "58×30", "75×120", "100×150", "43×25"]
    assert s[IDS["lang"]]["items"] == ["Авто", "TSPL", "ZPL"]
    d.screenshot("online-two-printers")

    # The second printer, 75×120 from the list, a typed size, ZPL, upside down.
    d.helper("select", IDS["drop"], items.index(titles[1]))
    s = d.wait_until(status_is("Рулон 58×40 мм, TSPL."), "the chosen printer's settings")
    assert s[IDS["size"]]["enabled"] and s[IDS["flip"]]["enabled"]
    assert json.loads(home.read("drop.json"))["printer"] == second.printer_id
    d.helper("select", IDS["size"], 2)
    d.wait_until(status_is("Рулон 75×120 мм, TSPL."), "the size from the list")
    for typed, shown in [("abc", "Размер не понял: нужно ширина×высота в мм, например 58×40."),
                         ("0x0", "Размер вне пределов: ширина от 10 до 120 мм, высота от 10 до 300 мм."),
                         ("1000x1000",
                          "Размер вне пределов: ширина от 10 до 120 мм, высота от 10 до 300 мм."),
                         ("58,5×40", "Рулон 58.5×40 мм, TSPL.")]:
        d.helper("type", IDS["size"], typed, "leave")
        d.wait_until(status_is(shown), f"the answer to {typed!r}")
    local = json.loads(home.read("drop.json"))["local"][second.printer_id]
    assert (local["w"], local["h"]) == (58.5, 40)
    # A size applies while it is typed, without messages on the way.
    d.helper("type", IDS["size"], "100×150")
    d.wait_until(status_is("Рулон 100×150 мм, TSPL."), "the typed size")
    d.helper("select", IDS["lang"], 2)
    d.helper("click", IDS["flip"])
    s = d.wait_until(status_is("Рулон 100×150 мм, ZPL, перевёрнуто."), "language and flip")
    assert s[IDS["flip"]]["checked"] == 1 and s[IDS["lang"]]["selected"] == 2
    local = json.loads(home.read("drop.json"))["local"][second.printer_id]
    assert (local["w"], local["h"], local["flip"], local["protocol"]) == (100, 150, True, "zpl")

    # A PDF and a picture as ZPL, upside down, for a 100×150 label.
    files = {"a.pdf": drop_files.pdf([(100, 150)]), "b.png": drop_files.png(400, 300, (50, 50, 100, 80)),
             "c.prn": TSPL}
    paths = []
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
        paths.append(winpath(tmp_path / name))
    d.helper("drop", *paths[:2])
    s = d.wait_until(lambda s: s.text(IDS["status"]).startswith("Напечатал"), "the first summary", timeout=90)
    second.wait_for_connection(count=2, timeout=30)
    for conn in second.connections:
        # What follows the label is the printer's status query.
        labels = drop_files.zpl_labels(conn.data[:conn.data.rindex(b"^XZ") + 3])
        assert [(pw, ll, flipped) for pw, ll, flipped, _ in labels] == [(100 * 8, 150 * 8, True)]
    assert first.connections == []

    # Three files in TSPL: progress per file (the printer answers its status
    # query late, so the batch takes seconds), a refused second drop, the summary.
    d.helper("select", IDS["lang"], 1)
    d.wait_until(status_is("Рулон 100×150 мм, TSPL, перевёрнуто."), "TSPL")
    d.helper("drop", *paths)
    s = d.wait_until(lambda s: "из 3…" in s.text(IDS["status"]), "the batch's progress")
    assert s.text(IDS["status"]).startswith("Печатаю «")
    d.screenshot("batch-printing")
    d.helper("drop", paths[2])
    d.wait_until(status_is("Ещё печатаю прошлые файлы. Перетащите эти, когда закончу."), "the busy text")
    s = d.wait_until(lambda s: s.text(IDS["status"]).startswith("Напечатал"), "the summary", timeout=90)
    summary = s.text(IDS["status"])
    assert summary == "Напечатал 3 файла: 3 этикетки.", summary
    d.screenshot("summary")
    second.wait_for_connection(count=5, timeout=30)
    got = [c.data for c in second.connections[2:]]
    assert len(got) == 3, summary
    headers = [drop_files.tspl_labels(g[:g.rindex(b"PRINT 1,1\r\n") + 11])[0][0] for g in got[:2]]
    assert all("SIZE 100 mm,150 mm" in h for h in headers), headers
    assert TSPL in got[2]  # a printer file goes as it is
    assert first.connections == []
    history = [e for e in home.history() if e.get("kind") == "drop"]
    assert [e["file"] for e in history] == ["a.pdf", "b.png", "a.pdf", "b.png", "c.prn"]
    assert all(e["mode"] == "window" and e["ok"] for e in history)
    assert s.text(IDS["link"]).startswith(LINK_ONLINE + " Последняя печать сегодня в ")

    # Bad drops: a folder, a file that is gone, 500 files at once; nothing of it prints.
    folder, gone = tmp_path / "folder", tmp_path / "gone.pdf"
    folder.mkdir()
    d.helper("drop", winpath(folder), winpath(gone))
    d.wait_until(status_is("Напечатал 0 из 2. «folder» не напечатался. Это папка. Перетащите сами файлы "
                           "этикеток. И ещё 1 файл не напечатался."), "the failure summary", timeout=60)
    many = tmp_path / "many.txt"
    many.write_text("".join(winpath(tmp_path / f"none-{i}.pdf") + "\n" for i in range(500)))
    assert d.helper("drop", "@" + winpath(many))["dropped"] == 500
    s = d.wait_until(lambda s: s.text(IDS["status"]).startswith("Напечатал 0 из 500. «none-0.pdf» не "
                                                                "напечатался."),
                     "the summary of 500 missing files", timeout=120)
    assert "И ещё 499 файлов не напечатались." in s.text(IDS["status"]), s.text(IDS["status"])
    assert len(second.connections) == 5

    # A file of several labels shows the label the printer is at; the last one
    # stays while the printer answers its status query late.
    long_pdf = tmp_path / "long.pdf"
    long_pdf.write_bytes(drop_files.pdf([(100, 150)] * 3))
    d.helper("drop", winpath(long_pdf))
    s = d.wait_until(lambda s: "этикетка" in s.text(IDS["status"]), "the label progress", timeout=60)
    assert s.text(IDS["status"]) in [f"Печатаю «long.pdf», этикетка {n} из 3…" for n in (1, 2, 3)], \
        s.text(IDS["status"])
    d.screenshot("label-progress")
    d.wait_until(status_is("Напечатал «long.pdf»: 3 этикетки."), "the long file's summary", timeout=60)
    assert len(second.connections) == 6

    # Hand-over from a second process: only our tag and size are taken.
    assert d.helper("copydata", "tag")["answer"] == 0
    assert d.helper("copydata", "big")["answer"] == 0
    assert d.helper("copydata", "empty")["answer"] == 0
    assert d.helper("copydata", "good")["answer"] == 1
    d.wait_until(status_is("Напечатано из второго окна: 2 этикетки."), "the handed-over text")
    assert d.helper("copydata", "utf8")["answer"] == 1
    d.wait_until(status_is("Битый ?? текст"), "the mended text")

    # The server goes away and comes back on its address.
    port = fake_server.port
    fake_server.stop()
    d.wait_until(lambda s: s.text(IDS["link"]) == LINK_OFFLINE, "the offline line", timeout=60)
    fake_server._address = ("127.0.0.1", port)
    fake_server.start()
    d.wait_until(lambda s: s.text(IDS["link"]).startswith(LINK_ONLINE), "the online line again", timeout=60)
