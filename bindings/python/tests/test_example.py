"""The Python demo program examples/logon.py, run as a user runs it."""
from __future__ import annotations

import subprocess
import sys

from conftest import SOURCE_DIR


def test_logon_example_reads_the_account(sim, env):
    run = subprocess.run([sys.executable, str(SOURCE_DIR / "examples" / "logon.py")],
                         env=env.child_env(), capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == ("Account 1234567890: name 'JOHN Q. PUBLIC', balance 1,234.56,"
                          " opened 2019-04-01\n")
    assert sim.state("A")["screen"] == "logon"  # logged off again
