"""A tinyproxy of the run's own on 127.0.0.1, in the foreground, that can be
stopped and started again on the same port."""
import pathlib
import shutil
import socket
import subprocess
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class TinyProxy:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.port = free_port()
        self.log = self.folder / "tinyproxy.log"
        self.conf = self.folder / "tinyproxy.conf"
        self.conf.write_text(
            f"Port {self.port}\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\n"
            f"Allow 127.0.0.1\nLogFile \"{self.log}\"\nLogLevel Info\n"
            "ConnectPort 443\nConnectPort 563\n")
        self.proc = None

    @staticmethod
    def available():
        return shutil.which("tinyproxy") is not None

    @property
    def url(self):
        # Another name than the server's 127.0.0.1: with one name for both,
        # WinHTTP under Wine sent an origin-form request line.
        return f"http://localhost:{self.port}"

    def start(self):
        self.proc = subprocess.Popen(["tinyproxy", "-d", "-c", str(self.conf)],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return self
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("tinyproxy did not start")

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def requests_logged(self):
        if not self.log.exists():
            return 0
        return self.log.read_text(errors="replace").count("Request (file descriptor")
