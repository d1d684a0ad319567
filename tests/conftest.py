# Makes tests/support importable from every test folder.
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "support"))

from conftest_common import *  # noqa: E402,F401,F403
from fixtures_net import fake_server, printer_listener, virtual_printer  # noqa: E402,F401
