"""The backup and backup-dir words of the real programs against a fake server
that offers an archive with Range support."""
import hashlib

import pytest

from agent import winpath
from fake_server import FileAnswer

BOTH = pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
ARCHIVE = bytes(range(256)) * 400


def out(r):
    return r.stdout.replace("\r\n", "\n")


def offer(fake_server, name, data, path="/files/archive", **extra):
    fake_server.on("/agent/backup", {"enabled": True, "name": name, "size": len(data),
                                     "sha256": hashlib.sha256(data).hexdigest(),
                                     "url": fake_server.url + path, **extra})
    fake_server.on("/agent/backup/taken", {})


def shown(path, windows):
    return winpath(path) if windows else str(path)


@BOTH
def test_backup_dir_takes_a_folder_with_cyrillic_letters_and_blanks(home, tmp_path, windows):
    folder = tmp_path / "Мои копии" / "архив 1"
    r = home.run(["backup-dir", shown(folder, windows)], windows=windows)
    assert r.returncode == 0, r.stderr
    assert out(r) == f"Резервные копии кладутся в {shown(folder, windows)}\n"
    assert folder.is_dir()
    assert not (folder / ".dorvanelle-probe").exists()
    assert home.config()["backup_dir"] == shown(folder, windows)

    r = home.run(["backup-dir", "копии"], windows=windows)
    assert r.returncode == 1
    assert r.stderr.rstrip().endswith("папка не подходит: нужен полный путь к папке")
    assert home.config()["backup_dir"] == shown(folder, windows)


@BOTH
def test_the_default_folder_is_in_documents(home, windows):
    r = home.run(["backup-dir"], windows=windows)
    assert r.returncode == 0, r.stderr
    line = out(r).rstrip("\n")
    sep = "\\" if windows else "/"
    assert line.startswith("Резервные копии кладутся в ")
    assert line.endswith(f"{sep}Documents{sep}Резервная копия Тиркалона")
    if windows:
        assert line.startswith("Резервные копии кладутся в C:\\users\\")


@BOTH
def test_backup_resumes_a_broken_download_and_reports_it(home, tmp_path, fake_server, windows):
    folder = tmp_path / "Копии счёта"
    home.write_config({"token": "tok", "device": "dev", "backup_dir": shown(folder, windows)})
    offer(fake_server, "счёт 2026.zip", ARCHIVE)
    fake_server.on("/files/archive", FileAnswer(ARCHIVE, cut_after=30000), FileAnswer(ARCHIVE))
    env = {"FERROWICK_SERVER": fake_server.url}

    r = home.run(["backup"], windows=windows, env=env)
    assert r.returncode == 1
    assert "копия: " in r.stderr
    assert (folder / "счёт 2026.zip.part").stat().st_size == 30000

    # A new process continues from the bytes on disk.
    r = home.run(["backup"], windows=windows, env=env)
    assert r.returncode == 0, r.stderr
    assert out(r) == f"Последняя копия: счёт 2026.zip в папке {shown(folder, windows)}\n"
    assert (folder / "счёт 2026.zip").read_bytes() == ARCHIVE
    downloads = fake_server.requests_to("/files/*")
    assert len(downloads) == 2
    assert downloads[1].header("Range") == "bytes=30000-"
    assert downloads[1].header("Authorization") is None
    taken = fake_server.wait_for("/agent/backup/taken")
    assert taken.json == {"name": "счёт 2026.zip", "ok": True, "error": ""}
    state = home.read("backup.json")
    assert state.startswith('{\n  "files": [\n')
    assert '"enabled": true\n}' in state


@BOTH
def test_backup_that_is_not_enabled_says_so(home, fake_server, windows):
    home.write_config({"token": "tok", "device": "dev"})
    fake_server.on("/agent/backup", {"enabled": False})
    r = home.run(["backup"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 0, r.stderr
    assert out(r) == "Копия на этот компьютер в «Резервной копии» не включена.\n"
    # Off as before: nothing to write.
    assert home.read("backup.json") is None


@BOTH
def test_unsafe_names_are_refused_and_nothing_is_written(home, tmp_path, fake_server, windows):
    folder = tmp_path / "копии"
    home.write_config({"token": "tok", "device": "dev", "backup_dir": shown(folder, windows)})
    for name in ["..\\x.zip", "C:x.zip", ".hidden", "a.zip.part", "NUL.zip", "a.zip."]:
        offer(fake_server, name, b"data")
        r = home.run(["backup"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
        assert r.returncode == 1
        assert "сервер прислал архив без имени, адреса или размера" in r.stderr, name
    assert not folder.exists()
    assert not fake_server.requests_to("/files/*")


@BOTH
def test_backup_on_an_unpaired_agent_says_so(home, fake_server, windows):
    r = home.run(["backup"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 1
    assert "копия: помощник не привязан к аккаунту — сначала Dorvanelle pair КОД" in r.stderr
    assert r.stdout == ""
    assert fake_server.requests == []


@BOTH
def test_the_last_copy_named_is_the_file_written(home, tmp_path, fake_server, windows):
    folder = tmp_path / "Копии"
    folder.mkdir()
    (folder / "Отчёт.xlsx").write_bytes(b"the user's own")
    home.write_config({"token": "tok", "device": "dev", "backup_dir": shown(folder, windows)})
    offer(fake_server, "Отчёт.xlsx", ARCHIVE)
    fake_server.on("/files/archive", FileAnswer(ARCHIVE))
    r = home.run(["backup"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 0, r.stderr
    assert out(r) == f"Последняя копия: Отчёт (2).xlsx в папке {shown(folder, windows)}\n"
    assert (folder / "Отчёт.xlsx").read_bytes() == b"the user's own"
    assert (folder / "Отчёт (2).xlsx").read_bytes() == ARCHIVE


@BOTH
def test_a_full_disk_is_refused_at_once_and_told(home, tmp_path, fake_server, windows):
    """A real full disk: a 64 KiB file system of the test's own (root only)."""
    import json
    import os
    import subprocess

    if os.geteuid() != 0:
        pytest.skip("mounting a small file system needs root")
    folder = tmp_path / "Копии на флешке"
    folder.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(folder)], check=True)
    try:
        home.write_config({"token": "tok", "device": "dev", "backup_dir": shown(folder, windows)})
        offer(fake_server, "копия.zip", ARCHIVE)
        fake_server.on("/files/archive", FileAnswer(ARCHIVE))
        r = home.run(["backup"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
        assert r.returncode == 1
        # Told before the download where the system's free space is right,
        # else when a write finds the disk full (Wine reports the free space of /).
        assert "копия: на диске нет места" in r.stderr
        assert list(folder.iterdir()) == []
        # Reported from the first failure, and waiting in the data folder for the window.
        taken = fake_server.requests_to("/agent/backup/taken")
        assert len(taken) == 1 and taken[0].json["ok"] is False
        told = json.loads((home.data_dir / "told.json").read_text(encoding="utf-8"))
        assert told["backup"]["tip"] == "Копии не сохраняются: на диске нет места"
        assert shown(folder, windows) in told["backup"]["text"]
    finally:
        subprocess.run(["umount", "-l", str(folder)], check=False)
