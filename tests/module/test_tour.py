"""The tour that `make demo` runs keeps working as the module grows."""
import os
import pathlib
import subprocess
import sys

import velmo_core

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_tour_runs():
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(velmo_core.__file__).parent.parent))
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "tour.py")], env=env, capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert "== ownership" in out.stdout and "SyntaxError with ParseDiagnostic(" in out.stdout
