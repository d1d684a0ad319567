"""The program's entry: the version word, unknown words, the data folder."""
import json
import re

import pytest

from agent import AgentHome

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
    line = f'неизвестная команда "{word}"'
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
