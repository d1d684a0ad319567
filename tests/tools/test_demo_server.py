"""The demo server pairs by its code, and every sample job prints a clean label."""
import base64
import json
import pathlib
import socket
import sys
import urllib.error
import urllib.request

from fake_server import FakeServer

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools" / "demo-server"))
from demo_server import DEMO_CODE, DemoScenario  # noqa: E402

PAIRING_ALPHABET = set("ABCDEFGHJKLMNPQRSTUVWXYZ23456789")


def post(server, path, body, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request(server.url + path, data=json.dumps(body).encode(),
                                 headers=headers, method="POST")
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, json.loads(r.read() or b"null")
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"null")


def print_on(printer, data, language):
    """As the agent's network transport does: the data, the status request for TSPL."""
    with socket.create_connection(("127.0.0.1", printer.port), timeout=10) as s:
        s.sendall(data + (b"\x1b!?" if language == "tspl" else b""))
        s.shutdown(socket.SHUT_WR)
        return s.recv(1)


def test_demo_code_is_a_valid_pairing_code():
    plain = DEMO_CODE.replace("-", "")
    assert len(plain) == 8 and set(plain) <= PAIRING_ALPHABET
    assert DEMO_CODE == plain[:4] + "-" + plain[4:]


def test_demo_pairs_hands_out_every_job_and_collects_results(virtual_printer, tmp_path):
    done = tmp_path / "done.json"
    scenario = DemoScenario(virtual_printer.printer_id, done_file=done, say=lambda text: None)
    with FakeServer() as server:
        scenario.install(server)
        assert post(server, "/agent/claim", {"code": "ABCD-EF23"})[0] == 403
        assert post(server, "/agent/poll", {"printers": None})[0] == 401
        status, paired = post(server, "/agent/claim", {"code": DEMO_CODE.lower(), "app": "dorvanelle"})
        assert status == 200 and paired["token"] and paired["device"]
        token = paired["token"]

        printers = [{"id": virtual_printer.printer_id, "kind": "tcp", "name": virtual_printer.address}]
        jobs = []
        while True:
            status, answer = post(server, "/agent/poll", {"app": "dorvanelle", "printers": printers,
                                                          "platform": "windows-amd64",
                                                          "version": "0.8.0"}, token)
            assert status == 200
            assert answer["settings"][virtual_printer.printer_id]["w"] == 58
            if not answer.get("job"):
                assert answer["poll_every"] > 0
                break
            job = answer["job"]
            assert job["printer"] == virtual_printer.printer_id and job["attempt"] == 1
            jobs.append(job)
            data = base64.b64decode(job["data"], validate=True)
            assert print_on(virtual_printer, data, job["format"]) == (
                b"\x00" if job["format"] == "tspl" else b"")
            assert post(server, f"/agent/jobs/{job['id']}/result",
                        {"status": "printed", "printer_status": "ready"}, token) == (200, {})

        assert {j["format"] for j in jobs} == {"tspl", "zpl"}
        assert len({j["id"] for j in jobs}) == len(jobs) >= 3
        assert json.loads(done.read_text())["printed"] == len(jobs)
        assert post(server, "/agent/settings", {}, token)[1]["settings"] == answer["settings"]

    labels = virtual_printer.wait_for_labels(len(jobs))
    for label, job in zip(labels, jobs):
        assert label["language"] == job["format"]
        assert (label["width_dots"], label["height_dots"]) == (464, 320)
        assert label["unknown"] == [] and label["problems"] == [] and not label["clipped"]
        assert label["black_dots"] > 2000  # something worth looking at
    assert any(label["turned"] for label in labels)
