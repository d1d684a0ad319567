"""The program's entry: the version word, unknown words, the data folder."""
import fcntl
import json
import os
import pathlib
import pty
import re
import select
import struct
import subprocess
import termios
import time

import pytest

from agent import EXE, AgentHome, winpath

STAMP = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "


@pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
def test_version_prints_the_version(home, windows):
    r = home.run(["version"], windows=windows)
    assert r.returncode == 0, r.stderr
    assert r.stdout.replace("\r\n", "\n") == "0.8.0\n"


@pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
@pytest.mark.parametrize("word", ["-x", "setup", "loginitem", "Run", "печать"])
def test_unknown_word_is_fatal(home, windows, word):
    r = home.run([word], windows=windows)
    assert r.returncode == 1
    assert r.stdout == ""
    line = f'неизвестная команда "{word}". Список команд: Dorvanelle.exe help'
    assert re.fullmatch(STAMP + re.escape(line) + r"\r?\n", r.stderr), r.stderr
    # The same line, with its time, goes to agent.log in the data folder.
    assert re.search(STAMP + re.escape(line), home.log())


@pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
def test_cyrillic_profile_folder(tmp_path, fake_server, windows):
    home = AgentHome(tmp_path, name="Пользователь Ёлкин")
    fake_server.on("/agent/claim", {"token": "tok", "device": "dev"})
    r = home.run(["pair", "ABCD-2345"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 0, r.stderr
    folder = home.appdata / "Dorvanelle"
    config = json.loads((folder / "config.json").read_text(encoding="utf-8"))
    assert (config["token"], config["device"]) == ("tok", "dev")
    assert (folder / "agent.log").exists()


def test_unwritable_data_folder_leaves_the_log_on_stderr(tmp_path):
    home = AgentHome(tmp_path)
    # A file where the data folder should be: nothing can be created there.
    (home.appdata / "Dorvanelle").write_text("not a folder")
    r = home.run(["-y"], windows=False)
    assert r.returncode == 1
    assert 'неизвестная команда "-y"' in r.stderr


HELP_WORDS = ["run", "background", "pair КОД", "test ID [ШxВ]", "version", "list", "backup",
              "backup-dir [ПАПКА]", "autostart", "uninstall", "update", "help"]


@pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
@pytest.mark.parametrize("word", ["help", "-h", "--help", "/?"])
def test_help_lists_every_word_with_one_line(home, windows, word):
    r = home.run([word], windows=windows)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.replace("\r\n", "\n").splitlines()
    assert lines[0] == "Dorvanelle 0.8.0 печатает этикетки. Команды (Dorvanelle.exe СЛОВО):"
    # The words, then how to wait for an answer at a prompt.
    assert lines[-1] == "Чтобы дождаться ответа и кода возврата: start /wait Dorvanelle.exe СЛОВО"
    assert "%ERRORLEVEL%" in lines[-2] and lines[-3] == ""
    listed = [l.strip() for l in lines[3:-3]]
    assert len(listed) == len(HELP_WORDS)
    for line, head in zip(listed, HELP_WORDS):
        assert line.startswith(head + " "), line
        assert len(line) > len(head) + 5, line  # and what it does
    assert lines[2].split()[0] == "ФАЙЛ"


def pe_subsystem(path):
    data = pathlib.Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    # The optional header follows the 20-byte file header; Subsystem is at 68 in it.
    return struct.unpack_from("<H", data, pe + 4 + 20 + 68)[0]


def test_the_product_is_a_window_program():
    # 2: IMAGE_SUBSYSTEM_WINDOWS_GUI. A console program (3) would open a console
    # window for a double click, a drop on its shortcut and the sign-in start.
    assert pe_subsystem(EXE) == 2


def in_terminal(cmd, env, timeout=60):
    """Runs `cmd` on a terminal of its own, as a person at cmd.exe would; returns
    what the terminal showed."""
    master, slave = pty.openpty()
    # Wide enough that the console breaks no line.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
    proc = subprocess.Popen(cmd, env=env, stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True)
    os.close(slave)
    text = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                break
            text += chunk
        elif proc.poll() is not None:
            break
    else:
        proc.kill()
    os.close(master)
    proc.wait(timeout=20)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\x1b[=>]", b"", text)
    return text.decode("utf-8", "replace").replace("\r", "")


def test_a_word_typed_in_cmd_prints_in_that_console(home):
    # The window program borrows the console of the shell it was typed in; cmd
    # running a command line (cmd /c, a batch file) waits for it to end.
    line = f'{winpath(EXE)} version & echo готово'
    text = in_terminal(home.windows_command([])[:-1] + ["cmd", "/c", line],
                       home.environment())
    assert "0.8.0\nготово" in text, text


def pe_imports(path):
    """The DLL names of the program's import table (not the delay-loaded ones)."""
    data = pathlib.Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    # PE32+: the data directories start 112 bytes into the optional header; 1 is imports.
    rva = struct.unpack_from("<I", data, pe + 24 + 112 + 8)[0]

    def offset(at):
        table = pe + 24 + optional
        for i in range(sections):
            # Each section header: name (8), virtual size, address, raw size, raw offset.
            size, va, _, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if va <= at < va + size:
                return at - va + raw
        raise AssertionError(f"rva {at:#x} in no section")

    names, at = [], offset(rva)
    while True:
        name_rva = struct.unpack_from("<I", data, at + 12)[0]
        if name_rva == 0:
            return names
        end = data.index(b"\0", offset(name_rva))
        names.append(data[offset(name_rva):end].decode().lower())
        at += 20


def test_dlls_a_download_folder_could_plant_are_not_imported_at_start():
    # Not KnownDLLs: they are bound at their first call, after start-up has
    # limited the DLL search to the system folder.
    imports = pe_imports(EXE)
    assert "kernel32.dll" in imports and "user32.dll" in imports
    for dll in ("winhttp.dll", "winspool.drv", "cfgmgr32.dll"):
        assert dll not in imports
    assert b"winhttp.dll" in EXE.read_bytes()  # the delay-load record names it


def test_no_question_asked_in_a_borrowed_console(home):
    # A shell at its prompt does not wait for a window program: a question read
    # from its console would race the shell for the typing. The size is asked
    # for on the command line instead.
    line = f'{winpath(EXE)} test tcp:127.0.0.1:9 & echo готово'
    text = in_terminal(home.windows_command([])[:-1] + ["cmd", "/c", line], home.environment())
    assert ("размер не указан — допишите его к команде, например: Dorvanelle test ID-принтера "
            "58x40") in text, text
    assert "Какого размера" not in text
