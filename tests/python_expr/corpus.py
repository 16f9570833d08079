"""Expressions of the standard library, as the differential corpus."""
import ast
import functools
import pathlib
import sysconfig
import warnings


def _segments(tree, source):
    data = source.encode("utf-8")
    starts = [0]
    for i, b in enumerate(data):
        if b == 0x0A:
            starts.append(i + 1)
    for node in ast.walk(tree):
        if isinstance(node, ast.expr):
            continue
        for _, value in ast.iter_fields(node):
            for v in value if isinstance(value, list) else [value]:
                if isinstance(v, ast.expr) and v.end_lineno is not None:
                    a = starts[v.lineno - 1] + v.col_offset
                    b = starts[v.end_lineno - 1] + v.end_col_offset
                    yield data[a:b].decode("utf-8")


def stdlib_expressions():
    """Every distinct maximal expression of the standard library's Python files."""
    return list(_stdlib_expressions())


@functools.lru_cache(maxsize=1)
def _stdlib_expressions():
    root = pathlib.Path(sysconfig.get_paths()["stdlib"])
    seen = set()
    out = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for path in sorted(root.rglob("*.py")):
            if "site-packages" in path.parts:
                continue
            try:
                source = path.read_text(encoding="utf-8")
                tree = ast.parse(source)
            except (SyntaxError, UnicodeDecodeError, ValueError):
                continue
            if "\r" in source:
                continue
            for segment in _segments(tree, source):
                if segment not in seen:
                    seen.add(segment)
                    out.append(segment)
    return tuple(out)
