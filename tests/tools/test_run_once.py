"""The README's demo, `scripts/run --once`, end to end: the real Dorvanelle.exe under
Wine pairs with the demo server by its code, prints every sample job on the virtual
printer, and the command names the folder of one picture per label, after stopping
everything it started."""
# ctest: serial
# (it starts a resident agent under Wine; in a prefix of its own, but one at a time)
import json
import os
import pathlib
import signal
import subprocess
import sys
import uuid

from agent import SOURCE, WINDOWS_BUILD
from fixtures_net import read_png

sys.path.insert(0, str(SOURCE / "tools/demo-server"))
from sample_labels import sample_jobs  # noqa: E402

RUN = SOURCE / "scripts/run"


def marked_processes(marker):
    """Processes whose environment carries the marker: whatever the run started, down
    to the Wine processes (Wine passes the Unix environment on)."""
    needle = f"DORVANELLE_RUN_MARK={marker}".encode()
    found = []
    for proc in pathlib.Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if needle in (proc / "environ").read_bytes().split(b"\0"):
                cmdline = (proc / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
                found.append((int(proc.name), cmdline.strip()))
        except OSError:  # ended meanwhile, or a zombie
            pass
    return found


def test_run_once_prints_every_sample_job_and_stops_everything(tmp_path):
    marker = uuid.uuid4().hex
    env = {**os.environ,
           "DORVANELLE_RUN_MARK": marker,
           # Its own working folder; a prefix of its own that lasts from one test run to
           # the next (made once, about 30 s), apart from a developer's build/run-wine.
           "DORVANELLE_RUN_DIR": str(tmp_path / "run"),
           "DORVANELLE_RUN_WINE": str(WINDOWS_BUILD / "run-once-wine"),
           "DORVANELLE_RUN_TIMEOUT": "120"}
    env.pop("DISPLAY", None)  # no window in --once; nothing should reach a desktop
    env.setdefault("DORVANELLE_JOBS", "6")
    proc = subprocess.Popen([str(RUN), "--once"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=600)
    except subprocess.TimeoutExpired:
        proc.send_signal(signal.SIGTERM)  # the script's own clean-up stops what it started
        out, err = proc.communicate(timeout=60)
        raise AssertionError(f"scripts/run --once did not end in 600 s:\n{err[-4000:]}")
    finally:
        left = marked_processes(marker)
        for pid, _ in left:  # leave nothing behind for the next tests, whatever failed
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    assert proc.returncode == 0, err[-4000:]
    assert not left, f"still running after scripts/run --once: {left}"
    # Standard output is the folder alone.
    assert len(out.splitlines()) == 1, out
    folder = pathlib.Path(out.strip())
    assert folder.parent == tmp_path / "run" and folder.is_dir(), out

    jobs = sample_jobs()
    log = [json.loads(line) for line in (folder / "printer.jsonl").read_text(encoding="utf-8").splitlines()]
    labels = [e for e in log if e["event"] == "label"]
    pictures = sorted(p.name for p in folder.glob("label-*.png"))
    assert pictures == [e["file"] for e in labels] and len(pictures) == len(jobs)
    # Each job's data reached the printer unchanged, one label each, in the order handed out.
    assert [(e["language"], e["bytes"], e["copies"]) for e in labels] == [
        (fmt, len(data), 1) for _, fmt, data, _ in jobs]
    for e in log:
        assert (e["unknown"], e["problems"]) == ([], []), e
    for name in pictures:
        width, height, rows = read_png(folder / name)
        assert (width, height) == (464, 320)
        assert any(v < 128 for row in rows for v in row), f"{name} is blank"
