"""The code in the README and in docs/ runs against the module as built: the
Python blocks of each file run in order in one namespace (later blocks use what
earlier ones defined), every JSON block parses, and the packages the README
lists for each command are those the Makefile installs."""
import ast
import contextlib
import io
import json
import pathlib
import re
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCUMENTS = ["README.md", *sorted(str(p.relative_to(ROOT)) for p in (ROOT / "docs").glob("*.md"))]
FENCE = re.compile(r"^```(\w*)\n(.*?)^```", re.S | re.M)


def blocks(name, language):
    text = (ROOT / name).read_text()
    return [(text.count("\n", 0, m.start()) + 2, m.group(2)) for m in FENCE.finditer(text)
            if m.group(1) == language]


@pytest.mark.parametrize("name", DOCUMENTS)
def test_python_blocks_run(name):
    found = blocks(name, "python")
    assert found, f"{name} has no Python example"
    namespace = {"__name__": "__readme__"}
    for line, code in found:
        with contextlib.redirect_stdout(io.StringIO()):
            try:
                # Padded so that a traceback names the document's own line.
                exec(compile("\n" * (line - 1) + code, str(ROOT / name), "exec"), namespace)
            except Exception as error:
                raise AssertionError(f"the block at {name} line {line} failed: {error!r}") from error


@pytest.mark.parametrize("name", DOCUMENTS)
def test_json_blocks_parse(name):
    for line, text in blocks(name, "json"):
        try:
            json.loads(text)
        except ValueError as error:
            raise AssertionError(f"the JSON block at {name} line {line}: {error}") from error


def makefile_list(variable):
    match = re.search(rf"^{variable} :=(.*)$", (ROOT / "Makefile").read_text(), re.M)
    return match.group(1).split()


def readme_row(command):
    for line in (ROOT / "README.md").read_text().splitlines():
        if line.startswith(f"| `{command}`"):
            return [cell.strip() for cell in line.strip("|").split("|")]
    raise AssertionError(f"no README row for {command}")


def bare(packages):
    return [re.split(r"[=<>]", p)[0] for p in packages]


def test_readme_lists_what_each_command_installs():
    _, demo_apt, demo_py = readme_row("make demo")
    _, test_apt, test_py = readme_row("make test")
    _, fuzz_apt, _ = readme_row("make fuzz")
    _, bench_apt, _ = readme_row("make bench")
    _, _, wheel_py = readme_row("make wheel")
    assert demo_apt.split() == makefile_list("APT_BUILD")
    assert demo_py.split() == makefile_list("BUILD_PY_PACKAGES")
    assert test_apt.split(", and ")[1].split() == makefile_list("APT_TEST")
    assert test_py.split(", and ")[1].split() == bare(makefile_list("TEST_PY_PACKAGES"))
    assert fuzz_apt.split(", and ")[1].split() == makefile_list("APT_FUZZ")
    assert bench_apt.split(", and ")[1].split() == makefile_list("APT_BENCH")
    assert wheel_py.split(", and ")[1].split() == bare(makefile_list("WHEEL_PACKAGES"))


def imported_modules(code):
    for node in ast.walk(ast.parse(code)):
        if isinstance(node, ast.Import):
            yield from (alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom):
            yield node.module.split(".")[0]


@pytest.mark.parametrize("name", ["examples/tour.py", *DOCUMENTS])
def test_examples_need_only_the_module(name):
    # `make demo` and `pip install .` give the module and nothing else: an
    # example that imports a test-only package runs here but not for a user.
    path = ROOT / name
    codes = [path.read_text()] if name.endswith(".py") else [code for _, code in blocks(name, "python")]
    for code in codes:
        for module in imported_modules(code):
            assert module == "velmo_core" or module in sys.stdlib_module_names, (name, module)
