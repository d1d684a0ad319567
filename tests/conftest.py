# Makes tests/support and the development tools' fake server importable from
# every test folder.
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "support"))
sys.path.insert(0, str(HERE.parent / "tools" / "fake-server"))

from conftest_common import *  # noqa: E402,F401,F403
from fixtures_net import fake_server, printer_listener, virtual_printer  # noqa: E402,F401
