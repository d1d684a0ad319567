"""The server side of the long runs: a fake agent server that hands out numbered
jobs to one printer, keeps a job until its result came (so a job whose answer
or result was lost on the way is handed out again, as a real server does),
and answers the chat and notices requests.

Every job's data carries its id ("JOB-17;"), so the printer's bytes tell how
often each job was printed."""
import base64
import re
import threading
import time

from fake_server import FakeServer

MARK = re.compile(rb"JOB-(\d+);")


def label(number):
    return (f"SIZE 58 mm,40 mm\r\nCLS\r\nTEXT 10,10,\"3\",0,1,1,\"JOB-{number};\"\r\n"
            "PRINT 1,1\r\n").encode()


class JobServer:
    def __init__(self, printer_id, jobs=None, poll_every=0.1, support=False, server=None):
        """jobs: how many to hand out (None: until stop_handing()). support: offer
        the chat and notices features, a chat state with a new reply and one new
        notice at each request."""
        self.server = server or FakeServer()
        self.printer_id = printer_id
        self.limit = jobs
        self.poll_every = poll_every
        self.support = support
        self.handed = {}    # job number -> times handed out
        self.results = {}   # job number -> list of result bodies
        self.polls = []     # monotonic times of poll requests
        self.lock = threading.Lock()
        self.next_number = 1
        self.handing = True
        self.chat_mark = 0
        self.notice_mark = 0
        self.server.on("/agent/poll", self._poll)
        self.server.on(re.compile(r"/agent/jobs/(\d+)/result"), self._result)
        self.server.on("/agent/claim", {"token": "soak-token-0001", "device": "soak"})
        self.server.on("/agent/update", {"update": None})
        self.server.on("/agent/backup", {"enabled": False})
        self.server.on("/agent/chat", self._chat_pass)
        self.server.on("/chat/state", self._chat_state)
        self.server.on("/agent/notices", self._notices)

    # -- answers -----------------------------------------------------------------

    def _outstanding(self):
        """The first job handed out whose result has not come, else a new one."""
        for number in sorted(self.handed):
            if number not in self.results:
                return number
        if not self.handing or (self.limit is not None and self.next_number > self.limit):
            return None
        number = self.next_number
        self.next_number += 1
        return number

    def _poll(self, request):
        answer = {"poll_every": self.poll_every}
        if self.support:
            answer["features"] = ["chat", "notices"]
        with self.lock:
            self.polls.append(time.monotonic())
            number = self._outstanding()
            if number is not None:
                self.handed[number] = self.handed.get(number, 0) + 1
                answer["job"] = {"id": str(number), "printer": self.printer_id, "format": "tspl",
                                 "data": base64.b64encode(label(number)).decode(),
                                 "attempt": self.handed[number]}
        return answer

    def _result(self, request):
        number = int(request.path.split("/")[3])
        with self.lock:
            self.results.setdefault(number, []).append(request.json)
        return {}

    def _chat_pass(self, request):
        return {"url": "https://chat.invalid/c", "token": "soak-chat-pass-0001",
                "api": self.server.url + "/chat/", "expires": 4102444800, "name_known": True}

    def _chat_state(self, request):
        with self.lock:
            self.chat_mark += 1
            return {"ok": True, "unread": 1, "last": self.chat_mark}

    def _notices(self, request):
        with self.lock:
            self.notice_mark += 1
            mark = self.notice_mark
        return {"notices": [{"id": mark, "app": "soak", "title": f"Новость {mark}",
                             "text": "Проверка уведомлений", "link": "", "at": 0}],
                "last": mark}

    # -- control -----------------------------------------------------------------

    def stop_handing(self):
        with self.lock:
            self.handing = False

    def done(self):
        """Every job handed out has its result."""
        with self.lock:
            return all(n in self.results for n in self.handed)

    def wait_done(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.done() and (self.limit is None or not self.handing
                                or len(self.results) >= self.limit):
                return True
            time.sleep(0.2)
        return False


def printed_counts(data):
    """job number -> how often the printer got its label."""
    counts = {}
    for m in MARK.finditer(data):
        n = int(m.group(1))
        counts[n] = counts.get(n, 0) + 1
    return counts


def tally(jobs, printer_data):
    """Jobs handed out, duplicates and lost ones, from the server's and the printer's
    view: a job is lost when it was handed out and not printed, or printed
    without a "printed" result; a duplicate is a second label of one job."""
    printed = printed_counts(printer_data)
    with jobs.lock:
        handed = set(jobs.handed)
        results = dict(jobs.results)
    duplicates = sum(c - 1 for c in printed.values() if c > 1)
    lost = sorted(n for n in handed
                  if printed.get(n, 0) == 0
                  or not any(r.get("status") == "printed" for r in results.get(n, [])))
    journal = sum(1 for rs in results.values()
                  for r in rs if r.get("printer_status") == "already printed (journal)")
    return {"jobs": len(handed), "printed": len(printed), "duplicates": duplicates,
            "lost": len(lost), "lost_ids": lost[:10], "answered_from_journal": journal}
