"""scripts/release as the makers run it: a fresh release key, a code-signing
certificate made on the spot, a version the tests' agents never use. The
program it writes says its version, carries signatures that osslsigncode
accepts on itself and on the PDF library inside it, and its manifest verifies
with the key's public half (checked with openssl, not with our own code)."""
import base64
import gzip
import hashlib
import json
import os
import shutil
import struct
import subprocess

import pytest

from agent import EXE, LINUX_BUILD, SOURCE, AgentHome

VERSION = "1.2.3-rc.1"
URL = "/files/Dorvanelle-1.2.3-rc.1.exe"
RT_RCDATA, RT_VERSION, RT_MANIFEST = 10, 16, 24


def resources(pe):
    """{(type, name): bytes} of a PE file's resources (first language of each)."""
    at = struct.unpack_from("<I", pe, 0x3C)[0]
    sections, opt_size = struct.unpack_from("<H", pe, at + 6)[0], struct.unpack_from("<H", pe, at + 20)[0]
    opt = at + 24
    rva = struct.unpack_from("<I", pe, opt + 112 + 2 * 8)[0]  # PE32+: data directory 2
    table = []
    for i in range(sections):
        s = opt + opt_size + 40 * i
        vsize, va, _, raw = struct.unpack_from("<IIII", pe, s + 8)
        table.append((va, max(vsize, 1), raw))

    def offset(r):
        return next(raw + r - va for va, size, raw in table if va <= r < va + size)

    root = offset(rva)

    def entries(d):
        named, ids = struct.unpack_from("<HH", pe, d + 12)
        for i in range(named + ids):
            name, child = struct.unpack_from("<II", pe, d + 16 + 8 * i)
            if name & 0x80000000:
                p = root + (name & 0x7FFFFFFF)
                n = struct.unpack_from("<H", pe, p)[0]
                name = pe[p + 2:p + 2 + 2 * n].decode("utf-16-le")
            yield name, child

    found = {}
    for kind, c1 in entries(root):
        for name, c2 in entries(root + (c1 & 0x7FFFFFFF)):
            _, leaf = next(entries(root + (c2 & 0x7FFFFFFF)))
            data_rva, size = struct.unpack_from("<II", pe, root + leaf)
            found[(kind, name)] = pe[offset(data_rva):offset(data_rva) + size]
    return found


def fixed_versions(block):
    """File and product version of a VS_FIXEDFILEINFO, as four numbers each."""
    at = block.index(struct.pack("<I", 0xFEEF04BD))
    fms, fls, pms, pls = struct.unpack_from("<IIII", block, at + 8)
    four = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)  # noqa: E731
    return four(fms, fls), four(pms, pls)


def string_value(block, name):
    """The text after a version block's string key (UTF-16, aligned to 4 bytes)."""
    key = (name + "\0").encode("utf-16-le")
    at = block.index(key) + len(key)
    at += (-at) % 4
    end = at
    while block[end:end + 2] != b"\0\0":
        end += 2
    return block[at:end].decode("utf-16-le")


def osslsigncode_verify(path, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca), "-in", str(path)],
                          capture_output=True, text=True)


def release_env(**settings):
    env = {k: v for k, v in os.environ.items() if not k.startswith("DORVANELLE_SIGN_")}
    env.update(DORVANELLE_JOBS="2", **settings)
    return env


def run_release(key, version, url, out, env, timeout=1500):
    return subprocess.run([str(SOURCE / "scripts/release"), str(key), version, url, str(out)],
                          env=env, capture_output=True, text=True, timeout=timeout)


@pytest.fixture(scope="module")
def key(tmp_path_factory):
    """A release key made for this test; its public half."""
    path = tmp_path_factory.mktemp("key") / "release.key"
    made = subprocess.run([str(LINUX_BUILD / "release-sign"), "keygen", str(path)],
                          capture_output=True, text=True, check=True)
    return path, made.stdout.strip()


@pytest.fixture(scope="module")
def release(tmp_path_factory, key):
    tmp = tmp_path_factory.mktemp("release")
    cert, cert_key = tmp / "code-signing.pem", tmp / "code-signing.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Dorvanelle test signer", "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", str(cert_key), "-out", str(cert)], capture_output=True, check=True)
    out = tmp / "out"
    run = run_release(key[0], VERSION, URL, out,
                      release_env(DORVANELLE_SIGN_CERT=str(cert), DORVANELLE_SIGN_KEY=str(cert_key)))
    assert run.returncode == 0, run.stdout + run.stderr
    yield {"out": out, "pub": key[1], "ca": cert, "stderr": run.stderr}
    shutil.rmtree(SOURCE / "build" / f"release-{VERSION}", ignore_errors=True)


def test_program_is_stripped_signed_and_says_its_version(release):
    exe = release["out"] / "Dorvanelle.exe"
    assert exe.stat().st_size <= 10 * 1024 * 1024
    assert "DORVANELLE_SIGN_TIMESTAMP" in release["stderr"]  # told that nothing stamps the time
    sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", str(exe)], capture_output=True,
                              text=True, check=True).stdout
    assert ".debug_info" not in sections and ".gnu_debuglink" in sections
    debug = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", str(release["out"] / "Dorvanelle.exe.debug")],
                           capture_output=True, text=True, check=True).stdout
    assert ".debug_info" in debug
    verified = osslsigncode_verify(exe, release["ca"])
    assert verified.returncode == 0, verified.stdout + verified.stderr

    res = resources(exe.read_bytes())
    block = res[(RT_VERSION, 1)]
    assert string_value(block, "FileVersion") == VERSION
    assert string_value(block, "ProductVersion") == VERSION
    assert fixed_versions(block) == ((1, 2, 3, 0), (1, 2, 3, 0))
    assert b'name="Dorvanelle.Agent" version="1.2.3.0"' in res[(RT_MANIFEST, 1)]

    home = AgentHome()
    cmd = home.windows_command(["version"])
    cmd[cmd.index(str(EXE))] = str(exe)
    said = subprocess.run(cmd, env=home.environment(), capture_output=True, text=True, timeout=120)
    assert said.stdout.strip() == VERSION, said.stderr


def test_embedded_library_is_signed_and_its_digest_is_of_the_signed_bytes(release, tmp_path):
    exe = (release["out"] / "Dorvanelle.exe").read_bytes()
    dll = tmp_path / "pdfium.dll"
    dll.write_bytes(gzip.decompress(resources(exe)[(RT_RCDATA, "PDFIUM_GZ")]))
    verified = osslsigncode_verify(dll, release["ca"])
    assert verified.returncode == 0, verified.stdout + verified.stderr
    # The digest the agent checks the written-out library against.
    assert hashlib.sha256(dll.read_bytes()).hexdigest().encode() in exe


def test_manifest_is_of_the_signed_program_and_verifies_with_the_public_key(release, tmp_path):
    exe = release["out"] / "Dorvanelle.exe"
    m = json.loads((release["out"] / "manifest.json").read_text())
    data = exe.read_bytes()
    assert (m["platform"], m["version"], m["url"]) == ("windows-amd64", VERSION, URL)
    assert (m["sha256"], m["size"]) == (hashlib.sha256(data).hexdigest(), len(data))
    canonical = tmp_path / "canonical"
    canonical.write_bytes(f"dorvanelle-update-v1\nplatform={m['platform']}\nversion={m['version']}\n"
                          f"sha256={m['sha256'].lower()}\nsize={m['size']}\n".encode())
    sig = tmp_path / "sig"
    sig.write_bytes(base64.b64decode(m["sig"]))
    # The raw Ed25519 key as a SubjectPublicKeyInfo.
    spki = bytes.fromhex("302a300506032b6570032100") + base64.b64decode(release["pub"])
    pub = tmp_path / "pub.pem"
    pub.write_text("-----BEGIN PUBLIC KEY-----\n" + base64.b64encode(spki).decode() +
                   "\n-----END PUBLIC KEY-----\n")
    ok = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", str(pub), "-rawin",
                         "-in", str(canonical), "-sigfile", str(sig)], capture_output=True, text=True)
    assert ok.returncode == 0, ok.stdout + ok.stderr


def text_section_offset(pe):
    """File offset of the .text section's bytes."""
    at = struct.unpack_from("<I", pe, 0x3C)[0]
    sections, opt_size = struct.unpack_from("<H", pe, at + 6)[0], struct.unpack_from("<H", pe, at + 20)[0]
    for i in range(sections):
        s = at + 24 + opt_size + 40 * i
        if pe[s:s + 8].rstrip(b"\0") == b".text":
            return struct.unpack_from("<I", pe, s + 20)[0]
    raise AssertionError("no .text")


def test_a_rebuild_matches_it_without_both_signatures_and_a_changed_byte_does_not(release, tmp_path):
    def verify(exe):
        return subprocess.run([str(SOURCE / "scripts/verify-release"), str(exe)], env=release_env(),
                              capture_output=True, text=True, timeout=1500)
    try:
        run = verify(release["out"] / "Dorvanelle.exe")
        assert run.returncode == 0, run.stdout + run.stderr
        for what in ("pdfium.dll inside it, without its signature,", "Dorvanelle.exe, without its signature,",
                     "Dorvanelle.exe.debug"):
            assert f"verify-release: {what} matches" in run.stdout, run.stdout
        assert f"verify-release: version {VERSION}, update key {release['pub']}" in run.stdout

        changed = bytearray((release["out"] / "Dorvanelle.exe").read_bytes())
        changed[text_section_offset(changed) + 4096] ^= 0x01
        (tmp_path / "Dorvanelle.exe").write_bytes(changed)
        run = verify(tmp_path / "Dorvanelle.exe")
        assert run.returncode == 1, run.stdout + run.stderr
        assert "verify-release: Dorvanelle.exe, without its signature, DIFFERS: " in run.stderr
        assert "verify-release: pdfium.dll inside it, without its signature, matches" in run.stdout
    finally:
        shutil.rmtree(SOURCE / "build" / f"verify-{VERSION}", ignore_errors=True)
        shutil.rmtree(SOURCE / "build" / "verify-work", ignore_errors=True)


def test_without_a_certificate_it_says_so_and_goes_on_unsigned(release, key, tmp_path):
    # After the signed release: the same objects, so only the link is done again.
    version = "1.2.4"
    try:
        run = run_release(key[0], version, "https://downloads.example/Dorvanelle.exe", tmp_path, release_env())
        assert run.returncode == 0, run.stdout + run.stderr
        assert "release: no code-signing certificate (DORVANELLE_SIGN_CERT)" in run.stderr
        assert sorted(p.name for p in tmp_path.iterdir()) == ["Dorvanelle.exe", "Dorvanelle.exe.debug",
                                                               "manifest.json"]
        assert osslsigncode_verify(tmp_path / "Dorvanelle.exe", release["ca"]).returncode != 0
        m = json.loads((tmp_path / "manifest.json").read_text())
        assert m["sha256"] == hashlib.sha256((tmp_path / "Dorvanelle.exe").read_bytes()).hexdigest()
    finally:
        shutil.rmtree(SOURCE / "build" / f"release-{version}", ignore_errors=True)


@pytest.mark.parametrize("version, url, says", [
    ("0.9.x", "/files/a.exe", 'release-sign: версия "0.9.x" не годится'),
    ("7.7.7", "files/a.exe", 'release-sign: адрес "files/a.exe" не годится'),
])
def test_a_bad_version_or_address_stops_it_before_any_build(key, tmp_path, version, url, says):
    run = run_release(key[0], version, url, tmp_path / "out", release_env(), timeout=300)
    assert run.returncode != 0
    assert says in run.stderr
    assert not (tmp_path / "out").exists() and not (SOURCE / "build" / f"release-{version}").exists()


@pytest.mark.parametrize("where, says", [
    ("under a file", "release: cannot make the folder"),
    ("in the build folder", "is inside the build folder"),
])
def test_an_output_folder_it_cannot_use_stops_it_before_any_build(key, tmp_path, where, says):
    version = "7.7.8"
    build = SOURCE / "build" / f"release-{version}"
    if where == "under a file":
        (tmp_path / "file").write_text("")
        out = tmp_path / "file" / "out"
    else:
        out = build / "out"
    run = run_release(key[0], version, "/files/a.exe", out, release_env(), timeout=300)
    assert run.returncode != 0
    assert says in run.stderr
    assert not build.exists()


def test_usage_is_only_the_usage():
    run = subprocess.run([str(SOURCE / "scripts/release")], capture_output=True, text=True)
    assert run.returncode == 2 and run.stdout == ""
    assert run.stderr.startswith("scripts/release KEYFILE VERSION URL [FOLDER]\n")
    assert "build/linux/release-sign keygen" in run.stderr and "set -e" not in run.stderr
