"""Files that do not fit the roll as they are, made by several generators
(label_corpus.py), dropped on the program as a user does: each comes out as
the labels its intent asks for, each label the roll's size with its codes
readable by a scanner off the printed bitmap, and the summary says what was
done; what stays refused says what to do. The Windows program sends the same
bytes as the Linux one."""
# ctest: serial
# (the Windows runs show their summary box in the tests' one Wine session)
import subprocess

import pytest

import drop_files
from label_corpus import CASES
from printer_listener import STATUS_REQUEST
from test_drop_cli import choose, put, settings
from test_pdf_barcodes import pbm

BY_NAME = {c.name: c for c in CASES}


def scanned(rows, path):
    path.write_bytes(pbm(rows))
    r = subprocess.run(["zbarimg", "-q", "--raw", "-Sdisable", "-Scode128.enable", str(path)],
                       capture_output=True, text=True)
    return sorted(r.stdout.split())


def drop(case, home, dropper, printer_listener, tmp_path, windows):
    choose(home, printer_listener.printer_id,
           settings(case.lang, w=case.roll[0], h=case.roll[1], dpi=case.dpi))
    made = tmp_path / "made"
    made.mkdir(exist_ok=True)
    f = put(tmp_path / case.name, case.make(made))
    return dropper.run(home, [f], windows)


@pytest.mark.parametrize("name", list(BY_NAME))
def test_file_is_placed_on_the_roll(home, dropper, printer_listener, tmp_path, name):
    case = BY_NAME[name]
    out = drop(case, home, dropper, printer_listener, tmp_path, False)

    if case.refused:
        assert out.returncode == 1, out.text
        assert f"«{name}» не напечатался. {case.refused}" in out.text
        assert not printer_listener.connections
        return
    assert out.returncode == 0, out.text
    n = len(case.labels)
    want = f"Напечатал «{name}»: {n} {'этикетка' if n == 1 else 'этикетки'}."
    assert out.text == (want + " " + case.said if case.said else want)
    data = printer_listener.wait_for_connection().data
    if case.lang == "zpl":
        labels = [(None, rows) for (_, _, _, rows) in drop_files.zpl_labels(data)]
    else:
        labels = drop_files.tspl_labels(data[:-len(STATUS_REQUEST)])
    assert len(labels) == n
    for i, ((header, rows), (w, h, codes)) in enumerate(zip(labels, case.labels)):
        assert (len(rows[0]), len(rows)) == ((w + 7) // 8 * 8, h), f"label {i + 1}"
        assert scanned(rows, tmp_path / f"label-{i + 1}.pbm") == sorted(codes), f"label {i + 1}"


@pytest.mark.parametrize("name", ["a4-2x2-rl.pdf", "exif-6.jpg", "4x6-300dpi.png", "4x6-gs.pdf"])
def test_windows_program_sends_the_same_bytes(home, dropper, printer_listener, tmp_path, name):
    case = BY_NAME[name]
    linux = drop(case, home, dropper, printer_listener, tmp_path, False)
    assert linux.returncode == 0, linux.text
    exe = drop(case, home, dropper, printer_listener, tmp_path, True)
    assert exe.returncode == 0, exe.stderr
    assert exe.text == linux.text
    first, second = printer_listener.wait_for_connection(1).data, printer_listener.wait_for_connection(2).data
    assert first == second
