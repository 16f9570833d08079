"""The shipped stubs agree with the module (mypy's stubtest) and type a
framework's use of it under `mypy --strict`, with precise result types."""
import os
import pathlib
import runpy
import subprocess
import sys
import sysconfig

import pytest

import velmo_core

HERE = pathlib.Path(__file__).resolve().parent
TYPING = HERE.parent / "typing"
PACKAGE_ROOT = pathlib.Path(velmo_core.__file__).resolve().parent.parent

# The checks read types, not memory: the sanitizer run (its runtime preloaded
# into every child) adds nothing to them and they run in the plain pass.
pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="type checks run in the plain build")


def mypy(*args, cwd):
    env = dict(os.environ, MYPYPATH=str(PACKAGE_ROOT), PYTHONPATH=str(PACKAGE_ROOT))
    if PACKAGE_ROOT == pathlib.Path(sysconfig.get_paths()["platlib"]).resolve():
        # Installed (the wheel check): mypy finds the typed package by itself
        # and refuses site-packages on its search path.
        del env["MYPYPATH"], env["PYTHONPATH"]
    return subprocess.run([sys.executable, "-m", *args], cwd=cwd, env=env, capture_output=True, text=True)


def test_stubs_match_the_runtime_module(tmp_path):
    # Run outside the package root, or mypy meets the package twice.
    done = mypy("mypy.stubtest", "velmo_core", "--allowlist", str(TYPING / "stubtest-allowlist.txt"), cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def test_typed_usage_passes_strict_mypy(tmp_path):
    done = mypy("mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), str(TYPING / "usage.py"), cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def test_misuse_is_caught(tmp_path):
    # Results are typed, not Any: each line below is an error mypy must report.
    misuse = tmp_path / "misuse.py"
    misuse.write_text(
        "from velmo_core._rust import template_parser as tp, i18n\n"
        "tp.parse_template(b'<p>')\n"
        "n: int = tp.compile_template(tp.parse_template('<p></p>'))\n"
        "i18n.CatalogCompiler().compile('{}').format('en')\n"
        "tp.TemplateElement.Text(tp.Token('x', 0, 1, (1, 1)))\n"
    )
    done = mypy("mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), str(misuse), cwd=tmp_path)
    lines = sorted({int(line.split(":")[1]) for line in done.stdout.splitlines() if ": error:" in line})
    assert lines == [2, 3, 4, 5], done.stdout


def test_typed_usage_runs():
    runpy.run_path(str(TYPING / "usage.py"), run_name="__main__")


def test_typing_files_ship_beside_the_module():
    for name in ["py.typed", "_rust.pyi", "template_parser.pyi", "i18n.pyi", "_ownership.pyi"]:
        assert (PACKAGE_ROOT / "velmo_core" / name).is_file()
