"""Reads a multipart body with the fake server's strict parser and prints its
parts as JSON lines: python3 multipart_check.py BODY_FILE CONTENT_TYPE."""
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools" / "fake-server"))
from fake_server import parse_multipart  # noqa: E402

body = pathlib.Path(sys.argv[1]).read_bytes()
try:
    parts = parse_multipart(body, sys.argv[2])
except ValueError as e:
    print("refused:", e)
    sys.exit(2)
for p in parts:
    print(json.dumps({"name": p.name, "filename": p.filename, "type": p.content_type,
                      "data": p.data.hex()}, ensure_ascii=False))
