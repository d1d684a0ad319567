"""The list word: the printers this agent sees, one "%-50s %-8s %s" line each."""

NETWORK = ["192.168.1.50", "10.0.0.7:515", "склад-принтер.local", " 10.0.0.8 ", "192.168.1.50"]


def line(pid, kind, name):
    # Padding counts characters, not bytes: Cyrillic names line up too.
    return f"{pid:<50} {kind:<8} {name}"


def tcp_lines(entries):
    return [line("tcp:" + e, "tcp", e) for e in entries]


def listed(home, windows):
    r = home.run(["list"], windows=windows)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "" or r.stdout.endswith("\n")
    return r.stdout.replace("\r\n", "\n").splitlines()


def test_linux_lists_only_the_network_printers(home):
    home.write_config({"network": NETWORK})
    assert listed(home, windows=False) == tcp_lines(NETWORK)


def test_linux_without_printers_lists_nothing(home):
    assert listed(home, windows=False) == []
    home.write_config({"network": None})
    assert listed(home, windows=False) == []


def test_windows_lists_serial_ports_then_network_printers(home, serial_map):
    home.write_config({"network": NETWORK})
    serial_map.add(r"\Device\DorvanelleList41", "COM41")
    serial_map.add(r"\Device\DorvanelleList42", "COM42")
    # Not a string: skipped, the rest still listed.
    serial_map.add(r"\Device\DorvanelleList43", "43", kind="REG_DWORD")
    # An empty string names no port, but is listed as the bare kind.
    serial_map.add(r"\Device\DorvanelleList44", "")
    lines = listed(home, windows=True)

    # The configured network printers come last, in order and as written.
    assert lines[-len(NETWORK):] == tcp_lines(NETWORK)
    local = lines[:-len(NETWORK)]
    # Every serial port of the map is listed, printer or not.
    assert line("com:COM41", "com", "COM41") in local
    assert line("com:COM42", "com", "COM42") in local
    assert not any(l.startswith("com:43") for l in local)
    assert line("com:", "com", "") in local
    for l in local:
        pid, kind, name = l[:50].rstrip(), l[51:59].rstrip(), l[60:]
        assert kind in ("usb", "spool", "com"), l
        assert pid == f"{kind}:{name}", l
        assert l == line(pid, kind, name)


def test_windows_without_network_printers(home):
    lines = listed(home, windows=True)
    assert not any(l.startswith("tcp:") for l in lines)
