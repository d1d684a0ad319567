"""A TCP listener on 127.0.0.1 that plays a network printer for tests.

It records every byte of every connection and answers the TSPL status request
ESC ! ? (1B 21 3F) the way the test asks:

    with PrinterListener(status=0x05) as printer:      # answers 0x05
        ... agent prints to printer.printer_id (tcp:127.0.0.1:PORT) ...
        conn = printer.wait_for_connection()
        assert conn.data.endswith(b"\\x1b!?")

    PrinterListener(status=None)         never answers (a mute printer)
    PrinterListener(close_after=100)     closes each connection after 100 bytes
    PrinterListener(close_after=0)       closes each connection as soon as it is accepted
    PrinterListener(status_delay=2.0)    answers, but 2 s late
"""
import socket
import threading

STATUS_REQUEST = b"\x1b!?"


class PrinterConnection:
    """What one client sent. `closed` is set once the client has finished (or was cut off)."""

    def __init__(self, number):
        self.number = number
        self.data = b""
        self.status_requests = 0
        self.answered = 0
        self.closed = threading.Event()
        self.cut_off = False  # the listener closed it (close_after)

    def __repr__(self):
        return f"<PrinterConnection {self.number}: {len(self.data)} bytes>"


class PrinterListener:
    def __init__(self, status=0x00, close_after=None, status_delay=0.0, host="127.0.0.1"):
        self.status = status
        self.close_after = close_after
        self.status_delay = status_delay
        self.connections = []
        self._changed = threading.Condition()
        self._stopping = threading.Event()
        self._sock = socket.create_server((host, 0))
        self._threads = []
        self._accepter = None

    # -- life ------------------------------------------------------------------

    def start(self):
        self._accepter = threading.Thread(target=self._accept_loop, daemon=True)
        self._accepter.start()
        return self

    def stop(self):
        self._stopping.set()
        try:
            self._sock.close()
        except OSError:
            pass
        for t in self._threads + [self._accepter]:
            if t is not None:
                t.join(5)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self):
        return self._sock.getsockname()[1]

    @property
    def address(self):
        """The form of the configuration's network list: 127.0.0.1:PORT."""
        return f"127.0.0.1:{self.port}"

    @property
    def printer_id(self):
        return f"tcp:{self.address}"

    # -- what happened -----------------------------------------------------------

    def wait_for_connection(self, count=1, timeout=30):
        """Waits until the count-th connection has ended; returns it."""
        with self._changed:
            if not self._changed.wait_for(lambda: len(self.connections) >= count, timeout):
                raise AssertionError(f"no connection {count} to the printer in {timeout}s "
                                     f"({len(self.connections)} came)")
            conn = self.connections[count - 1]
        if not conn.closed.wait(timeout):
            raise AssertionError(f"connection {count} still open after {timeout}s: {conn}")
        return conn

    def received(self):
        """Everything received, all connections one after the other."""
        with self._changed:
            return b"".join(c.data for c in self.connections)

    # -- work --------------------------------------------------------------------

    def _accept_loop(self):
        self._sock.settimeout(0.1)
        while not self._stopping.is_set():
            try:
                client, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._changed:
                conn = PrinterConnection(len(self.connections) + 1)
                self.connections.append(conn)
                self._changed.notify_all()
            t = threading.Thread(target=self._serve, args=(client, conn), daemon=True)
            self._threads.append(t)
            t.start()

    def _serve(self, client, conn):
        client.settimeout(0.1)
        try:
            while not self._stopping.is_set():
                if self.close_after is not None and len(conn.data) >= self.close_after:
                    conn.cut_off = True
                    return
                try:
                    chunk = client.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    return
                if not chunk:
                    return
                if self.close_after is not None:
                    chunk = chunk[:self.close_after - len(conn.data)]
                before = len(conn.data)
                with self._changed:
                    conn.data += chunk
                # Requests complete in this chunk, also one split across two chunks.
                start = max(0, before - len(STATUS_REQUEST) + 1)
                new = conn.data[start:].count(STATUS_REQUEST)
                for _ in range(new):
                    conn.status_requests += 1
                    if self.status is not None:
                        if self.status_delay and self._stopping.wait(self.status_delay):
                            return
                        try:
                            client.sendall(bytes([self.status]))
                            conn.answered += 1
                        except OSError:
                            return
        finally:
            client.close()
            conn.closed.set()
            with self._changed:
                self._changed.notify_all()
