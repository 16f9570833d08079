"""Every template written out in the parser's and the formatter's tests goes
through format_template: it is formatted or refused as a syntax or
suppression error, never as the formatter's own fault; a result parses and
is a fixed point."""
import ast
import pathlib

from velmo_core._rust import template_formatter as tf
from velmo_core._rust import template_parser as tp

TESTS = pathlib.Path(__file__).resolve().parent.parent


def _templates():
    found = set()
    for folder in ("template_parser", "template_formatter"):
        for path in sorted((TESTS / folder).glob("*.py")):
            for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
                if isinstance(node, ast.Constant) and isinstance(node.value, str) and (
                        "<" in node.value or "{{" in node.value or "{#" in node.value):
                    found.add(node.value)
    out = []
    for src in sorted(found):
        try:
            tp.parse_template(src)
        except Exception:  # noqa: BLE001 - only the templates the parser takes
            continue
        out.append(src)
    return out


TEMPLATES = _templates()


def test_the_suites_hold_templates():
    assert len(TEMPLATES) > 200


def test_every_template_of_the_suites():
    wrong = []
    for src in TEMPLATES:
        try:
            out = tf.format_template(src)
        except tf.TemplateFormatError as e:
            if e.code not in ("velmo.format.syntax", "velmo.format.suppression"):
                wrong.append((src, e.code, e.message[:300]))
            continue
        tp.parse_template(out)
        if tf.format_template(out) != out:
            wrong.append((src, "not a fixed point", out))
    assert wrong == []
