"""The shipped stubs agree with the module (mypy's stubtest) and type a
framework's use of it under `mypy --strict`, with precise result types; and
the results that the typed use gets at run time are what the stubs say."""
import ast
import collections.abc
import importlib
import os
import pathlib
import runpy
import subprocess
import sys
import sysconfig
import types
import typing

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


# ---- the stubs' result types against the values of real calls ----
#
# stubtest compares signatures, not result types. Here every call and every
# attribute read of tests/typing/usage.py is observed while it runs (its
# syntax tree rewritten so that each goes through a hook); whatever the
# stubs declare (a function's or method's result, a class's construction, a
# property, a class or module attribute) is checked against the value. A
# value whose declared type is a stubbed class has its stubbed properties
# checked in turn, so a parsed template is checked node by node.

STUB_MODULES = ["velmo_core", "velmo_core._ownership", "velmo_core.client_graph", "velmo_core.html_transform",
                "velmo_core.i18n", "velmo_core.safe_eval", "velmo_core.template_formatter",
                "velmo_core.template_parser"]


class Stubs:
    """Each declaration of the stubs, keyed by the runtime object it names:
    functions by the function object, members by (class, name), module
    variables by (module, name). `kinds` tells what each one is."""

    def __init__(self):
        self.results = {}  # key -> evaluated annotation
        self.kinds = {}  # key -> "function", "method", "new", "property", "attribute", "variable"
        self.classes = {}  # runtime class -> stub class name
        self.modules = {}  # a native submodule -> the module that re-exports it
        for name in STUB_MODULES:
            self._read(name)

    def _read(self, module_name):
        module = importlib.import_module(module_name)
        stem = "__init__" if module_name == "velmo_core" else module_name.rpartition(".")[2]
        native = getattr(importlib.import_module("velmo_core._rust"), stem.lstrip("_"), None)
        if isinstance(native, types.ModuleType):
            self.modules[native] = module
        tree = ast.parse((PACKAGE_ROOT / "velmo_core" / f"{stem}.pyi").read_text())
        namespace = {"__builtins__": __builtins__}
        for node in tree.body:
            if isinstance(node, ast.ImportFrom):
                source = importlib.import_module(node.module)
                for alias in node.names:
                    namespace[alias.asname or alias.name] = getattr(source, alias.name)
        runtime = {node.name: getattr(module, node.name) for node in tree.body
                   if isinstance(node, ast.ClassDef) and hasattr(module, node.name)}
        # A variant class is reached as an alias inside its enumeration class.
        for node in tree.body:
            if isinstance(node, ast.ClassDef) and node.name in runtime:
                for item in node.body:
                    if isinstance(item, ast.AnnAssign) and ast.unparse(item.annotation) == "TypeAlias":
                        runtime[item.value.id] = getattr(runtime[node.name], item.target.id)
        namespace.update(runtime)
        for cls_name, cls in runtime.items():
            self.classes[cls] = f"{module_name}.{cls_name}"

        def evaluate(annotation):
            return eval(compile(ast.Expression(annotation), "<stub>", "eval"), namespace)

        for node in tree.body:
            if isinstance(node, ast.Assign):  # a private alias of a type
                namespace[node.targets[0].id] = evaluate(node.value)
        for node in tree.body:
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
                self._add(getattr(module, node.name), "function", evaluate(node.returns))
            elif isinstance(node, ast.AnnAssign):
                self._add((module, node.target.id), "variable", evaluate(node.annotation))
            elif isinstance(node, ast.ClassDef):
                cls = runtime[node.name]
                for item in node.body:
                    if isinstance(item, ast.FunctionDef):
                        decorators = {ast.unparse(d) for d in item.decorator_list}
                        if "staticmethod" in decorators:
                            self._add(getattr(cls, item.name), "function", evaluate(item.returns))
                        else:
                            kind = "property" if "property" in decorators else "new" if item.name == "__new__" else "method"
                            self._add((cls, item.name), kind, evaluate(item.returns))
                    elif isinstance(item, ast.AnnAssign) and not item.target.id.startswith("__"):
                        if ast.unparse(item.annotation) != "TypeAlias":
                            self._add((cls, item.target.id), "attribute", evaluate(item.annotation))

    def _add(self, key, kind, annotation):
        self.results[key] = annotation
        self.kinds[key] = kind

    def member(self, cls, name):
        for base in cls.__mro__:
            if (base, name) in self.results:
                return base, name
        return None

    def name_of(self, key):
        if isinstance(key, tuple):
            owner = key[0].__name__ if isinstance(key[0], types.ModuleType) else self.classes[key[0]]
            return f"{owner}.{key[1]}"
        return f"{key.__module__ or getattr(key.__self__, '__name__', '')}.{key.__qualname__}"


def _is(value, cls):
    if cls is bool:
        return type(value) is bool
    if cls in (int, float) and type(value) is bool:
        return False
    if cls is float:
        return isinstance(value, (int, float))
    return isinstance(value, cls)


class Checker:
    """Checks values against annotations; the problems found are kept."""

    def __init__(self, stubs):
        self.stubs = stubs
        self.problems = []
        self.checked = set()
        self.seen = {}  # id(value) -> value, each stubbed object's properties checked once

    def check(self, key, value):
        self.checked.add(key)
        where = self.stubs.name_of(key)
        for problem in self.mismatches(value, self.stubs.results[key], where):
            self.problems.append(problem)

    def mismatches(self, value, annotation, where):
        origin, args = typing.get_origin(annotation), typing.get_args(annotation)
        if annotation is typing.Any or annotation is object:
            return []
        if annotation is None or annotation is type(None):
            return [] if value is None else [f"{where}: {value!r} is not None"]
        if origin in (typing.Union, types.UnionType):
            found = [self.mismatches(value, arm, where) for arm in args]
            if any(not f for f in found):
                return []
            # The arm of the value's own type tells what is wrong inside it.
            for arm, problems in zip(args, found):
                outer = typing.get_origin(arm) or arm
                if isinstance(outer, type) and _is(value, outer):
                    return problems
            return [f"{where}: {type(value).__name__} is none of {annotation}"]
        if origin is typing.Literal:
            ok = any(type(value) is type(a) and value == a for a in args)
            return [] if ok else [f"{where}: {value!r} is not {annotation}"]
        if origin is typing.ClassVar:
            return self.mismatches(value, args[0], where)
        if origin is collections.abc.Callable:
            return [] if callable(value) else [f"{where}: {value!r} is not callable"]
        if origin is not None:
            if not isinstance(value, origin):
                return [f"{where}: {type(value).__name__} is not {annotation}"]
            if origin is tuple:
                if len(args) == 2 and args[1] is Ellipsis:
                    args = (args[0],) * len(value)
                if len(args) != len(value):
                    return [f"{where}: {len(value)} items where {annotation} has {len(args)}"]
                return [p for i, (v, a) in enumerate(zip(value, args)) for p in self.mismatches(v, a, f"{where}[{i}]")]
            if isinstance(value, collections.abc.Mapping):
                return [p for k, v in value.items()
                        for p in self.mismatches(k, args[0], f"{where} key") + self.mismatches(v, args[1], f"{where}[{k!r}]")]
            if isinstance(value, (list, tuple, set, frozenset)) and args:
                return [p for i, v in enumerate(value) for p in self.mismatches(v, args[0], f"{where}[{i}]")]
            return []
        if not _is(value, annotation):
            return [f"{where}: {type(value).__name__} {value!r:.60} is not {annotation.__name__}"]
        if annotation in self.stubs.classes and id(value) not in self.seen:
            self.seen[id(value)] = value
            return self.properties(value, where)
        return []

    def properties(self, value, where):
        found = []
        for key, kind in self.stubs.kinds.items():
            if kind == "property" and isinstance(value, key[0]):
                self.checked.add(key)
                found += self.mismatches(getattr(value, key[1]), self.stubs.results[key], f"{where}.{key[1]}")
        return found

    # The hooks the rewritten usage file calls.
    def call(self, function, /, *args, **kwargs):
        result = function(*args, **kwargs)
        owner = getattr(function, "__self__", None)
        if function in SPECIAL_METHODS and args and not isinstance(args[0], type):
            key = self.stubs.member(type(args[0]), SPECIAL_METHODS[function])
        elif isinstance(function, type):
            key = self.stubs.member(function, "__new__")
        elif owner is None or isinstance(owner, types.ModuleType):
            key = function if _hashable(function) and function in self.stubs.results else None
        else:
            key = self.stubs.member(owner if isinstance(owner, type) else type(owner), function.__name__)
        if key is not None:
            self.check(key, result)
        return result

    def item(self, owner, index):
        value = owner[index]
        if not isinstance(owner, type):
            key = self.stubs.member(type(owner), "__getitem__")
            if key is not None:
                self.check(key, value)
        return value

    def attribute(self, owner, name):
        value = getattr(owner, name)
        if isinstance(owner, types.ModuleType):
            owner = self.stubs.modules.get(owner, owner)
            key = (owner, name) if (owner, name) in self.stubs.results else None
        else:
            key = self.stubs.member(owner if isinstance(owner, type) else type(owner), name)
        if key is not None and self.stubs.kinds[key] in ("property", "attribute", "variable"):
            self.check(key, value)
        return value


# Built-in functions that call a special method of their argument.
SPECIAL_METHODS = {len: "__len__", int: "__int__", iter: "__iter__"}


def _hashable(value):
    try:
        hash(value)
    except TypeError:
        return False
    return True


class _Hooks(ast.NodeTransformer):
    """Sends each call through `__call_hook`, each attribute read through
    `__attribute_hook` and each item read through `__item_hook`; class
    patterns of `match` stay as written."""

    def visit_Call(self, node):
        self.generic_visit(node)
        return ast.Call(ast.Name("__call_hook", ast.Load()), [node.func, *node.args], node.keywords)

    def visit_Attribute(self, node):
        self.generic_visit(node)
        if not isinstance(node.ctx, ast.Load):
            return node
        return ast.Call(ast.Name("__attribute_hook", ast.Load()), [node.value, ast.Constant(node.attr)], [])

    def visit_Subscript(self, node):
        self.generic_visit(node)
        if not isinstance(node.ctx, ast.Load) or isinstance(node.slice, ast.Slice):
            return node
        return ast.Call(ast.Name("__item_hook", ast.Load()), [node.value, node.slice], [])

    def visit_MatchClass(self, node):
        node.patterns = [self.visit(p) for p in node.patterns]
        node.kwd_patterns = [self.visit(p) for p in node.kwd_patterns]
        return node


def observed_usage():
    stubs = Stubs()
    checker = Checker(stubs)
    tree = ast.fix_missing_locations(_Hooks().visit(ast.parse((TYPING / "usage.py").read_text())))
    namespace = {"__name__": "__main__", "__call_hook": checker.call, "__attribute_hook": checker.attribute,
                 "__item_hook": checker.item}
    exec(compile(tree, str(TYPING / "usage.py"), "exec"), namespace)
    return stubs, checker


# Declarations whose result no expression of the usage file can read: item
# assignment and deletion are statements.
UNREAD = {"velmo_core._ownership.RecordTable.__setitem__", "velmo_core._ownership.RecordTable.__delitem__"}


def test_results_have_their_stub_types():
    stubs, checker = observed_usage()
    assert checker.problems == []
    # Every declaration was met, so a stub added without a use in the usage
    # file is noticed here.
    unchecked = {stubs.name_of(key) for key in stubs.results} - {stubs.name_of(key) for key in checker.checked}
    assert unchecked == UNREAD


class _Stubbed:
    pass


@pytest.mark.parametrize("value, annotation, agrees", [
    (("a", "b", False), tuple[str, str, bool], True),
    (("a", "b", False), str, False),
    (("a", "b", 0), tuple[str, str, bool], False),
    (("a", "b"), tuple[str, str, bool], False),
    ((1, 2, 3), tuple[int, ...], True),
    ((1, "2"), tuple[int, ...], False),
    (True, int, False),
    (3, float, True),
    (None, int | None, True),
    ("x", int | None, False),
    ([["a"], None], list[list[str] | None], True),
    ([["a"], [1]], list[list[str] | None], False),
    ({"k": ["v"]}, dict[str, list[str]], True),
    ({"k": "v"}, dict[str, list[str]], False),
    ({1: ["v"]}, collections.abc.Mapping[str, list[str]], False),
    (frozenset({"a"}), frozenset[str], True),
    ({"a"}, frozenset[str], False),
    ("rtl", typing.Literal["ltr", "rtl"], True),
    ("up", typing.Literal["ltr", "rtl"], False),
    (1, typing.Literal[1], True),
    (True, typing.Literal[1], False),
    (len, collections.abc.Callable[..., typing.Any], True),
    (_Stubbed(), _Stubbed, True),
    (object(), _Stubbed, False),
])
def test_the_result_check_tells_values_from_annotations(value, annotation, agrees):
    checker = Checker(types.SimpleNamespace(classes={}))
    assert (checker.mismatches(value, annotation, "r") == []) == agrees
