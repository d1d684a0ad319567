"""The virtual printer draws hand-made TSPL and ZPL labels dot for dot."""
import socket
import time

import pytest

from fixtures_net import VirtualPrinter

# A 2-byte-wide, 3-row bitmap; as dots (X black), leftmost dot in the high bit:
PATTERN = [
    "X.......XXXXXXXX",
    ".X.X.X.X........",
    "XXXX....X......X",
]
BYTES_PER_ROW = 2


def packed(black_is_one):
    out = bytearray()
    for row in PATTERN:
        for i in range(0, len(row), 8):
            byte = 0
            for k, dot in enumerate(row[i:i + 8]):
                if (dot == "X") == black_is_one:
                    byte |= 0x80 >> k
            out.append(byte)
    return bytes(out)


def expected_black(width, height, x0, y0, turned):
    dots = {(x0 + x, y0 + y) for y, row in enumerate(PATTERN) for x, d in enumerate(row) if d == "X"}
    if turned:
        dots = {(width - 1 - x, height - 1 - y) for x, y in dots}
    return dots


def send(printer, data, expect_status=True):
    """One connection: the data, then the status request; returns the answer bytes."""
    with socket.create_connection(("127.0.0.1", printer.port), timeout=10) as s:
        s.sendall(data + b"\x1b!?")
        s.shutdown(socket.SHUT_WR)
        answer = b""
        while chunk := s.recv(16):
            answer += chunk
    return answer


def black_dots(printer, label):
    width, height, rows = printer.picture(label)
    assert (width, height) == (label["width_dots"], label["height_dots"])
    assert all(v in (0, 255) for row in rows for v in row)
    return {(x, y) for y, row in enumerate(rows) for x, v in enumerate(row) if v == 0}


def tspl_label(direction):
    # 10 x 5 mm at 8 dots per mm: 80 x 40 dots. SPEED is not something it interprets.
    return (b"SIZE 10 mm,5 mm\r\nGAP 2 mm,0 mm\r\nDIRECTION %d\r\nREFERENCE 0,0\r\nSPEED 4\r\n"
            b"CLS\r\nBITMAP 3,2,2,3,0," % direction + packed(black_is_one=False) +
            b"\r\nPRINT 1,1\r\n")


def zpl_label(turned):
    hex_data = packed(black_is_one=True).hex().upper().encode()
    return (b"^XA" + (b"^POI" if turned else b"") + b"^PW80^LL40^CI28^FO3,2^GFA,6,6,2," +
            hex_data + b"^FS^PQ1^XZ")


@pytest.mark.parametrize("language,turned", [("tspl", False), ("tspl", True),
                                             ("zpl", False), ("zpl", True)])
def test_hand_made_bitmap_comes_out_dot_for_dot(virtual_printer, language, turned):
    data = tspl_label(0 if turned else 1) if language == "tspl" else zpl_label(turned)
    answer = send(virtual_printer, data)

    [label] = virtual_printer.wait_for_labels(1)
    assert black_dots(virtual_printer, label) == expected_black(80, 40, 3, 2, turned)
    assert label["language"] == language
    assert (label["width_dots"], label["height_dots"], label["turned"]) == (80, 40, turned)
    assert label["bytes"] == len(data)
    assert label["problems"] == [] and label["clipped"] is False
    # The status request is a TSPL command; it is answered on either kind of connection.
    assert answer == b"\x00"
    if language == "tspl":
        assert (label["width_mm"], label["height_mm"], label["gap_mm"]) == (10, 5, 2)
        assert label["unknown"] == ["SPEED"]
    else:
        assert (label["width_mm"], label["height_mm"], label["gap_mm"]) == (10, 5, None)
        assert label["unknown"] == ["^CI"]
    [conn] = virtual_printer.wait_for_connections(1)
    assert (conn["bytes"], conn["labels"], conn["status_requests"]) == (len(data) + 3, 1, 1)
    assert (virtual_printer.out / conn["raw"]).read_bytes() == data + b"\x1b!?"


@pytest.mark.parametrize("language", ["tspl", "zpl"])
def test_commands_split_across_reads_print_the_same(virtual_printer, language):
    data = (tspl_label(1) if language == "tspl" else zpl_label(False)) + b"\x1b!?"
    raw = virtual_printer.out / "conn-0001.bin"
    with socket.create_connection(("127.0.0.1", virtual_printer.port), timeout=10) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for i in range(0, len(data), 7):  # cuts through words, numbers, bitmap bytes and ESC ! ?
            s.sendall(data[i:i + 7])
            # Each piece is read on its own once the printer has kept it.
            deadline = time.monotonic() + 10
            while (raw.stat().st_size if raw.exists() else 0) < min(i + 7, len(data)):
                assert time.monotonic() < deadline
                time.sleep(0.001)
        s.shutdown(socket.SHUT_WR)
        assert s.recv(4) == b"\x00"
    [label] = virtual_printer.wait_for_labels(1)
    assert black_dots(virtual_printer, label) == expected_black(80, 40, 3, 2, False)
    assert label["bytes"] == len(data) - 3 and label["problems"] == []


def test_bitmap_modes_and_shapes_draw_in_order(virtual_printer):
    # A bar, then an OR bitmap that adds dots, then an XOR bitmap that toggles them.
    one_row = lambda black: bytes([0xFF ^ black])  # noqa: E731 - TSPL: 1 bits are white
    data = (b"SIZE 1 mm,1 mm\r\nCLS\r\nBAR 0,0,4,1\r\n"
            b"BITMAP 0,0,1,1,1," + one_row(0b00001000) + b"\r\n"
            b"BITMAP 0,0,1,1,2," + one_row(0b11000000) + b"\r\n"
            b"PRINT 1\r\n")
    send(virtual_printer, data)
    [label] = virtual_printer.wait_for_labels(1)
    assert black_dots(virtual_printer, label) == {(2, 0), (3, 0), (4, 0)}


def test_dots_outside_the_label_are_reported_as_clipped(virtual_printer):
    send(virtual_printer, b"^XA^PW8^LL8^FO4,4^GB8,8,8^FS^XZ")
    [label] = virtual_printer.wait_for_labels(1)
    assert label["clipped"] is True
    assert len(black_dots(virtual_printer, label)) == 16


@pytest.mark.parametrize("options,answer", [(["--status", "05"], b"\x05"), (["--mute"], b"")])
def test_status_answer_is_configurable(tmp_path, options, answer):
    with VirtualPrinter(tmp_path / "out", *options) as printer:
        assert send(printer, b"") == answer
        [conn] = printer.wait_for_connections(1)
        assert (conn["status_requests"], conn["status_answers"]) == (1, len(answer))


def test_unfinished_label_is_not_printed_but_logged(virtual_printer):
    send(virtual_printer, b"SIZE 10 mm,5 mm\r\nCLS\r\nBAR 0,0,5,5\r\nBITMAP 0,0,2,3,0,\xff")
    [conn] = virtual_printer.wait_for_connections(1)
    assert conn["labels"] == 0
    assert any("PRINT" in p for p in conn["problems"])
    assert virtual_printer.labels() == []
