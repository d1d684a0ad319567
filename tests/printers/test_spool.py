"""Print queues under Wine with real CUPS queues behind them: a RAW job's bytes
reach the queue's backend unchanged, and the queues are listed.

tests/printers/cups-setup starts cupsd (if it is not running) with two raw
queues whose backend writes every job to a file. It runs before any Wine
process of this file: a process that loads winspool while cupsd is down takes
the CUPS queues out of Wine's printer list."""
import os
import subprocess

import pytest

from agent import SOURCE
from printers_wine import TESTS_EXE, wine

QUEUES = ["DorvanelleTest", "Дорванель-тест"]
OUT = "/var/tmp/dorvanelle-cups"


@pytest.fixture(scope="module")
def cups():
    if os.geteuid() != 0:
        pytest.skip("CUPS queues for the tests need root")
    r = subprocess.run([str(SOURCE / "tests/printers/cups-setup")], capture_output=True,
                       encoding="utf-8", errors="replace", timeout=60)
    assert r.returncode == 0, r.stderr
    return QUEUES


def test_raw_jobs_reach_the_queue_unchanged(cups):
    # The Windows side runs in the printers' unit-test program, which checks
    # each job's bytes in the backend's files and what the watch reports.
    r = wine(TESTS_EXE, "--gtest_filter=SpoolCups.*:SpoolQueue.MissingQueueIsNamed",
             env={"DORVANELLE_CUPS_QUEUES": "|".join(cups), "DORVANELLE_CUPS_OUT": OUT},
             timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "[  PASSED  ] 4 tests." in r.stdout, r.stdout
    assert "SKIPPED" not in r.stdout, r.stdout


def test_list_shows_the_queues(cups, home):
    r = home.run(["list"])
    assert r.returncode == 0, r.stderr
    lines = r.stdout.replace("\r\n", "\n").splitlines()
    for q in cups:
        assert f"{'spool:' + q:<50} {'spool':<8} {q}" in lines, r.stdout
