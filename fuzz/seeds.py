"""Gathers seed inputs for the fuzz targets from the test suites' literals.

    python fuzz/seeds.py OUT_DIR

writes OUT_DIR/<target>/<n> files; `make fuzz-corpus` then keeps the ones that
add coverage (libFuzzer's merge) as the committed corpus under fuzz/corpus/.
"""
import ast
import codecs
import json
import pathlib
import re
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTS = ROOT / "tests"

# Targets whose first byte picks a mode: seeds go out once per mode.
MODES = {
    "template_grammar": 2, "template_parse": 6, "python_format": 12, "js_analysis": 4,
    "html_transform": 8, "number_input": 10,
}
# Where each target's seeds come from: Python test folders, C++ test files, a filter.
SOURCES = {
    "template_grammar": (["template_parser", "template_formatter"], ["test_grammar", "test_parser_text", "test_ast", "test_compiler", "test_template_formatter"], lambda b: b"<" in b or b"{" in b),
    "template_parse": (["template_parser"], ["test_parser_text", "test_ast", "test_compiler", "test_tree_memory"], lambda b: b"<" in b or b"{" in b),
    "template_foreign": (["template_parser"], ["test_foreign_spans"], lambda b: b"<" in b or b"{" in b),
    "template_format": (["template_formatter", "template_parser"], ["test_template_formatter"], lambda b: b"<" in b or b"{" in b),
    "python_expr": (["python_expr", "safe_eval"], ["test_python_expr"], lambda b: True),
    "python_format": (["python_format"], [], lambda b: True),
    "safe_eval": (["safe_eval", "python_expr"], ["test_safe_eval"], lambda b: True),
    "js_analysis": (["browser_analysis"], ["test_js_parser"], lambda b: True),
    "html_transform": (["html_transform"], ["test_html_marker"], lambda b: b"<" in b),
    "json_reader": (["i18n", "client_graph"], ["test_json"], lambda b: b[:1] in (b"{", b"[", b'"', b"n", b"t", b"f") or b[:1].isdigit()),
    "artifact": ([], ["test_i18n_artifact"], lambda b: b.startswith(b"{")),
    "fluent": (["i18n"], ["test_fluent_parser", "test_i18n_catalog"], lambda b: b"=" in b),
    "locale": (["i18n"], ["test_locale_format", "test_i18n_request"], lambda b: re.fullmatch(rb"[A-Za-z0-9_-]{1,60}", b) is not None),
    "number_input": (["i18n"], ["test_number_input"], lambda b: len(b) < 40 and re.search(rb"\d", b) is not None),
}

CPP_LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)


def python_literals(folder):
    for path in sorted((TESTS / folder).glob("*.py")):
        try:
            tree = ast.parse(path.read_text())
        except (SyntaxError, UnicodeDecodeError):
            continue
        for node in ast.walk(tree):
            if isinstance(node, ast.Constant) and isinstance(node.value, (str, bytes)):
                v = node.value
                yield v if isinstance(v, bytes) else v.encode("utf-8", "surrogatepass")


def cpp_literals(stem):
    for path in sorted((TESTS / "cpp").glob(stem + "*.cpp")):
        text = path.read_text()
        # Adjacent literals join, as the compiler joins them.
        pending, last_end = b"", None
        for m in CPP_LITERAL.finditer(text):
            if m.group(2) is not None:
                value = m.group(2).encode("utf-8")
            else:
                try:
                    value = codecs.escape_decode(m.group(3).encode("utf-8"))[0]
                except ValueError:
                    continue
            if last_end is not None and text[last_end:m.start()].strip() == "":
                pending += value
            else:
                if pending:
                    yield pending
                pending = value
            last_end = m.end()
        if pending:
            yield pending


def golden_texts():
    path = TESTS / "python_format" / "golden.json"
    if path.exists():
        for case in json.loads(path.read_text())["cases"]:
            yield case["text"].encode("utf-8")


def main(out):
    for target, (folders, stems, keep) in SOURCES.items():
        seen = set()
        values = [v for f in folders for v in python_literals(f)] + [v for s in stems for v in cpp_literals(s)]
        if target in ("python_format", "python_expr"):
            values += list(golden_texts())
        for v in values:
            if v and len(v) <= 4096 and keep(v):
                seen.add(v)
        d = pathlib.Path(out) / target
        d.mkdir(parents=True, exist_ok=True)
        n = 0
        for v in sorted(seen):
            for mode in range(MODES.get(target, 1)):
                data = v if target not in MODES else bytes([mode]) + v
                if target == "template_foreign":
                    data = b"\x00\x00\x00" + v  # no claims, no window
                (d / str(n)).write_bytes(data)
                n += 1
        print(f"{target}: {n}")


if __name__ == "__main__":
    main(sys.argv[1])
