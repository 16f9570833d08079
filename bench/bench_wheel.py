"""Start-up of the module as installed from a wheel: the import, the first
compile of a small catalog, then the first format_number and the first
format_date call (each loads ICU's number or calendar data for "de"), each in
a fresh interpreter, and the wheel's size.

    python bench/bench_wheel.py AFTER.whl [BEFORE.whl]

Each wheel is installed (without dependencies) into its own virtual
environment under build-wheel/bench-venvs; every figure is the median of
RUNS fresh processes. With two wheels, the ratios are AFTER / BEFORE (below
1.0: the new wheel is faster or smaller). The wheel `make wheel` writes to
dist/ is AFTER; BEFORE is a wheel of the module that links the system's
shared ICU, e.g. `pip wheel . --no-deps -w /tmp/before -C
cmake.define.VELMO_STATIC_DEPS=OFF` (it runs only where that ICU is
installed)."""

import json
import os
import pathlib
import statistics
import subprocess
import sys
import venv

ROOT = pathlib.Path(__file__).resolve().parents[1]
RUNS = int(os.environ.get("RUNS", "15"))

PROBE = r"""
import json, sys, time
t0 = time.perf_counter()
import velmo_core._rust as rust
t1 = time.perf_counter()
formats = {"number": {"n": {}}, "date": {"d": {"length": "medium"}}}
request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
           "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]], "formats": formats}
t2 = time.perf_counter()
catalog = rust.i18n.CatalogCompiler().compile(json.dumps(request))
compiled = time.perf_counter() - t2
first = sys.argv[1]
t2 = time.perf_counter()
if first == "number":
    catalog.format_number("de", "n", "1234.5")
else:
    catalog.format_date("de", "d", 2024, 2, 29)
t3 = time.perf_counter()
print(json.dumps({"import": t1 - t0, "compile": compiled, first: t3 - t2}))
"""


def environment(wheel):
    where = ROOT / "build-wheel" / "bench-venvs" / wheel.stem
    python = where / "bin" / "python"
    if not python.exists():
        venv.create(where, with_pip=True)
        subprocess.run([python, "-m", "pip", "install", "-q", "--no-deps", str(wheel)], check=True)
    return python


def measure(wheel):
    python = environment(wheel)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    samples = {"import": [], "compile": [], "number": [], "date": []}
    for i in range(RUNS):
        for first in ("number", "date"):
            out = subprocess.run([python, "-c", PROBE, first], env=env, cwd="/", check=True, capture_output=True,
                                 text=True)
            row = json.loads(out.stdout)
            for key, value in row.items():
                samples[key].append(value)
    row = {key: statistics.median(values) * 1e3 for key, values in samples.items()}
    row["size"] = wheel.stat().st_size / 2**20
    return row


def main():
    wheels = [pathlib.Path(a).resolve() for a in sys.argv[1:3]]
    if not wheels:
        sys.exit(__doc__)
    rows = [measure(w) for w in wheels]
    labels = {"import": "import (ms)", "compile": "first compile (ms)", "number": "first format_number (ms)",
              "date": "first format_date (ms)", "size": "wheel size (MiB)"}
    head = f"{'':28}{'after':>10}" + (f"{'before':>10}{'ratio':>8}" if len(rows) > 1 else "")
    print(head)
    for key, label in labels.items():
        line = f"{label:28}{rows[0][key]:10.2f}"
        if len(rows) > 1:
            line += f"{rows[1][key]:10.2f}{rows[0][key] / rows[1][key]:8.2f}"
        print(line)


if __name__ == "__main__":
    main()
