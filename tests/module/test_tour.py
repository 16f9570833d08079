"""The tour that `make demo` runs works, visits every submodule and stays short."""
import os
import pathlib
import subprocess
import sys

import velmo_core
import velmo_core._rust as rust

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_tour_runs_every_submodule():
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(velmo_core.__file__).parent.parent))
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "tour.py")], env=env, capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stderr == ""
    headers = [line for line in out.stdout.splitlines() if line.startswith("== ")]
    for name in rust.__all__:
        assert any(name in h for h in headers), name
    # A person reads it in a minute.
    assert len(out.stdout.splitlines()) < 60
    assert "Bonjour, \u2068Ann\u2069 !" in out.stdout and "(served by en, fallback True)" in out.stdout
