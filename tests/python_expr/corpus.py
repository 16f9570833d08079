"""Expressions of the standard library, as the differential corpus."""
import ast
import pathlib
import sysconfig
import warnings


def _maximal_expressions(tree, source):
    lines = None
    for node in ast.walk(tree):
        for name, value in ast.iter_fields(node):
            values = value if isinstance(value, list) else [value]
            if isinstance(node, ast.expr):
                continue
            for v in values:
                if isinstance(v, ast.expr):
                    segment = ast.get_source_segment(source, v)
                    if segment:
                        yield segment


def stdlib_expressions(limit=None):
    root = pathlib.Path(sysconfig.get_paths()["stdlib"])
    seen = set()
    out = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for path in sorted(root.rglob("*.py")):
            if "site-packages" in path.parts or "bad" in path.name:
                continue
            try:
                source = path.read_text(encoding="utf-8")
                tree = ast.parse(source)
            except (SyntaxError, UnicodeDecodeError, ValueError):
                continue
            for segment in _maximal_expressions(tree, source):
                if segment not in seen:
                    seen.add(segment)
                    out.append(segment)
    return out
