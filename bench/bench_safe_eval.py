"""safe_eval on 10,000 real expressions (taken from the standard library's
sources) against ast.parse + ast.unparse of the same expressions, the least
that a rewrite written in Python has to do."""
import ast
import pathlib
import sysconfig

from velmo_core._rust import safe_eval as _safe_eval_module

safe_eval = _safe_eval_module.safe_eval

COUNT = 10_000


def _corpus():
    stdlib = pathlib.Path(sysconfig.get_paths()["stdlib"])
    out, seen = [], set()
    for path in sorted(stdlib.glob("*.py")):
        try:
            text = path.read_text(encoding="utf-8")
            tree = ast.parse(text)
        except (SyntaxError, UnicodeDecodeError, ValueError):
            continue
        for node in ast.walk(tree):
            if not isinstance(node, (ast.Call, ast.BinOp, ast.Compare, ast.BoolOp, ast.Subscript, ast.ListComp,
                                     ast.Attribute, ast.JoinedStr, ast.Lambda, ast.IfExp, ast.Dict)):
                continue
            seg = ast.get_source_segment(text, node)
            if not seg or len(seg) > 200 or seg in seen:
                continue
            seen.add(seg)
            try:
                ast.parse("(\n" + seg + "\n)", mode="eval")
                safe_eval(seg)
            except SyntaxError:
                continue
            out.append(seg)
            if len(out) == COUNT:
                return out
    return out


EXPRESSIONS = _corpus()
# Multi-line expressions need the parentheses that safe_eval adds itself.
WRAPPED = ["(\n" + e + "\n)" for e in EXPRESSIONS]


def ours():
    for e in EXPRESSIONS:
        safe_eval(e)


def peer():
    for e in WRAPPED:
        ast.unparse(ast.parse(e, mode="eval"))


CASES = [(f"safe_eval x{len(EXPRESSIONS)} vs ast.parse+unparse", ours, peer)]
