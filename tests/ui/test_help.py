"""The help button ("Помочь с печатью") of the agent's window under Wine: an
unpaired agent saves the report as a zip on the Desktop, which Python's zipfile
opens; a paired one uploads it to the fake server, whose strict parser reads
the form. Screenshots land in build/windows/artifacts/ui."""
# ctest: serial
import json
import os
import pathlib
import re
import zipfile

from window_parts import IDS, status_is

HELP = 305
SAVED = re.compile(r"Сохранил разбор на рабочем столе: «(Dorvanelle разбор печати "
                   r"\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.zip)»\. ")


def desktop_zip(name):
    """The zip on the Wine user's Desktop (the prefix links it into the tests' home)."""
    root = pathlib.Path(os.environ.get("DORVANELLE_WINE_ROOT", pathlib.Path(__file__).resolve()
                                       .parents[2] / "build" / "wine-test"))
    for p in list((root / "home").glob(f"**/{name}")) + list((root / "wine").glob(f"drive_c/users/*/Desktop/{name}")):
        return p
    raise AssertionError(f"{name} not found under {root}")


def test_help_saves_a_zip_on_the_desktop_when_unpaired(home, fake_server, desk):
    home.write_config({"server": fake_server.url})
    d = desk().start(fake_server)
    d.wait_window()
    d.helper("click", HELP)
    s = d.wait_until(lambda s: SAVED.match(s.text(IDS["status"])), "the saved-report text")
    d.screenshot("help-offline")
    assert fake_server.requests_to("/agent/diag") == []
    path = desktop_zip(SAVED.match(s.text(IDS["status"])).group(1))
    try:
        with zipfile.ZipFile(path) as z:
            assert z.testzip() is None
            assert [i.filename for i in z.infolist()] == ["report.json"]
            assert z.getinfo("report.json").compress_type == zipfile.ZIP_DEFLATED
            text = z.read("report.json").decode("utf-8")
    finally:
        path.unlink()
    assert text.startswith('{\n "at": ')
    report = json.loads(text)
    assert report["paired"] is False
    assert report["version"] == "0.8.0" and report["platform"] == "windows-amd64"
    assert report["os"].startswith("Windows ") and report["os"].endswith(" amd64")
    assert report["summary"].startswith("Dorvanelle 0.8.0, Windows ")


def test_help_uploads_the_report_when_paired(home, fake_server, desk):
    fake_server.on("/agent/poll", {"poll_every": 1, "features": []})
    fake_server.on("/agent/diag", {"ok": True, "id": "R-17"})
    home.write_config({"server": fake_server.url, "token": "tok-help", "device": "dev-help"})
    d = desk().start(fake_server)
    d.wait_window()
    fake_server.wait_for("/agent/poll", timeout=30)
    d.helper("click", HELP)
    d.wait_until(status_is("Отправил разбор, посмотрим и ответим."), "the sent-report text")
    d.screenshot("help-sent")
    upload = fake_server.wait_for("/agent/diag", timeout=30)
    assert upload.header("authorization") == "Bearer tok-help"
    parts = upload.form_parts()
    assert [(p.name, p.filename, p.content_type) for p in parts] == \
        [("report", "report.json", "application/json")]
    assert b"tok-help" not in upload.body
    report = json.loads(parts[0].data)
    assert report["paired"] is True and report["device"] == "dev-help"
    assert report["features"] == []
    assert "разбор печати R-17 отправлен: Dorvanelle 0.8.0" in home.log()
