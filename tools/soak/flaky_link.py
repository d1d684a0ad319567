"""A slow, lossy link that can be cut, between two network namespaces of the
run's own ("server" and "client"), through a third in the middle:

  server ns: 10.213.0.1 on vs ── vms ┐ bridge brs, tap ts ─ vde_switch
  client ns: 10.213.0.2 on vc ── vmc ┘ bridge brc, tap tc ─ wirefilter (delay)

wirefilter carries every frame between the two taps with a delay (D±J ms each
way); nftables in the middle namespace drops a share of the frames (loss) or
all of them (a partition). The addresses exist only inside these namespaces.
Processes in a namespace are run with `ip netns exec`; sockets of this Python
process are made there by a thread that joined the namespace (in_namespace)."""
import ctypes
import os
import pathlib
import shutil
import subprocess
import threading
import time
import uuid

CLONE_NEWNET = 0x40000000
SERVER_IP, CLIENT_IP = "10.213.0.1", "10.213.0.2"


def available():
    """None when a flaky link can be made here, else why not."""
    if os.geteuid() != 0:
        return "network namespaces need root"
    for tool in ("ip", "nft", "vde_switch", "wirefilter"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed (apt-get install iproute2 nftables vde2)"
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun for the taps"
    name = f"dvprobe{os.getpid()}"
    r = subprocess.run(["ip", "netns", "add", name], capture_output=True, text=True)
    if r.returncode != 0:
        return f"no network namespaces here: {r.stderr.strip()}"
    subprocess.run(["ip", "netns", "del", name], capture_output=True)
    return None


def run(*cmd, ns=None, check=True):
    full = (["ip", "netns", "exec", ns] if ns else []) + [str(c) for c in cmd]
    r = subprocess.run(full, capture_output=True, text=True, timeout=60)
    if check and r.returncode != 0:
        raise RuntimeError(f"{' '.join(full)}: {r.stderr.strip()}")
    return r.stdout


def in_namespace(ns, make):
    """Calls make() on a thread that joined namespace `ns`: the sockets it makes
    live there, whichever thread uses them later."""
    result = {}

    def work():
        libc = ctypes.CDLL(None, use_errno=True)
        fd = os.open(f"/run/netns/{ns}", os.O_RDONLY)
        try:
            if libc.setns(fd, CLONE_NEWNET) != 0:
                result["error"] = OSError(ctypes.get_errno(), "setns")
                return
        finally:
            os.close(fd)
        try:
            result["value"] = make()
        except Exception as e:  # handed to the caller
            result["error"] = e

    t = threading.Thread(target=work)
    t.start()
    t.join()
    if "error" in result:
        raise result["error"]
    return result["value"]


class LinkUnavailable(Exception):
    """The machine would not let the link be made (no bridges, taps or nftables)."""


class FlakyLink:
    def __init__(self, folder, delay_ms=100, jitter_ms=50):
        tag = uuid.uuid4().hex[:6]
        self.server, self.middle, self.client = (f"dv{k}-{tag}" for k in "smc")
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.delay, self.jitter = delay_ms, jitter_ms
        self.loss = 0
        self.cut = False
        self.pids = []
        self.made = False

    def __enter__(self):
        if self.made:
            return self
        self.made = True
        try:
            self._make()
        except Exception as e:
            self.close()
            raise LinkUnavailable(str(e)) from e
        return self

    def __exit__(self, *exc):
        self.close()

    def _make(self):
        for ns in (self.server, self.middle, self.client):
            run("ip", "netns", "add", ns)
            run("ip", "link", "set", "lo", "up", ns=ns)
        for end, mid, ns, ip in (("vs", "vms", self.server, SERVER_IP),
                                 ("vc", "vmc", self.client, CLIENT_IP)):
            run("ip", "link", "add", end, "netns", ns, "type", "veth", "peer", "name", mid,
                "netns", self.middle)
            run("ip", "addr", "add", f"{ip}/24", "dev", end, ns=ns)
            run("ip", "link", "set", end, "up", ns=ns)
        m = self.middle
        for br, port in (("brs", "vms"), ("brc", "vmc")):
            run("ip", "link", "add", br, "type", "bridge", ns=m)
            run("ip", "link", "set", port, "master", br, ns=m)
            run("ip", "link", "set", port, "up", ns=m)
            run("ip", "link", "set", br, "up", ns=m)
        sock = self.folder / "switch"
        run("vde_switch", "--daemon", "--hub", "--tap", "ts", "--sock", sock,
            "--pidfile", self.folder / "switch.pid", ns=m)
        self._wait_pid(self.folder / "switch.pid")
        run("wirefilter", "--daemon", "--pidfile", self.folder / "wirefilter.pid",
            "-v", f"{sock}:tap://tc", "-d", f"{self.delay}+{self.jitter}", ns=m)
        self._wait_pid(self.folder / "wirefilter.pid")
        for tap, br in (("ts", "brs"), ("tc", "brc")):
            self._wait_link(tap)
            run("ip", "link", "set", tap, "master", br, ns=m)
            run("ip", "link", "set", tap, "up", ns=m)
        # Static neighbours: frames held back by a partition would otherwise
        # wait for ARP and arrive late in a burst.
        mac = {ns: self._mac(ns, dev) for ns, dev in ((self.server, "vs"), (self.client, "vc"))}
        run("ip", "neigh", "replace", CLIENT_IP, "lladdr", mac[self.client], "dev", "vs",
            "nud", "permanent", ns=self.server)
        run("ip", "neigh", "replace", SERVER_IP, "lladdr", mac[self.server], "dev", "vc",
            "nud", "permanent", ns=self.client)
        run("nft", "add table bridge dvt", ns=m)
        run("nft", "add chain bridge dvt f { type filter hook forward priority 0 ; }", ns=m)

    def _wait_pid(self, path):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if path.exists() and path.read_text().strip():
                self.pids.append(int(path.read_text().strip()))
                return
            time.sleep(0.05)
        raise RuntimeError(f"{path.name}: the program did not start")

    def _wait_link(self, name):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if run("ip", "link", "show", name, ns=self.middle, check=False):
                return
            time.sleep(0.05)
        raise RuntimeError(f"tap {name} did not appear")

    @staticmethod
    def _mac(ns, dev):
        return run("cat", f"/sys/class/net/{dev}/address", ns=ns).strip()

    def _rules(self):
        run("nft", "flush chain bridge dvt f", ns=self.middle)
        if self.cut:
            run("nft", "add rule bridge dvt f drop", ns=self.middle)
        elif self.loss:
            run("nft", "add rule bridge dvt f iifname { \"vms\", \"vmc\" } "
                f"numgen random mod 100 < {self.loss} drop", ns=self.middle)

    def set_loss(self, percent):
        self.loss = percent
        self._rules()

    def partition(self):
        self.cut = True
        self._rules()

    def heal(self):
        self.cut = False
        self._rules()

    def close(self):
        for pid in self.pids:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        for ns in (self.client, self.middle, self.server):
            # What still runs inside (ip netns del does not end it).
            out = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True)
            for pid in out.stdout.split():
                try:
                    os.kill(int(pid), 9)
                except OSError:
                    pass
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
