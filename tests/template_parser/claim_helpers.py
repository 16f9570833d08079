"""Helpers for the tests of parse options, foreign claims and text containers."""
import pytest

import velmo_core._rust as rust
from parse_helpers import needs_python  # noqa: F401  (re-exported)
from spans import span as byte_span

tp = rust.template_parser
FS = tp.ForeignSpan
PO = tp.ParseOptions


def parse(src, *args, **kw):
    return tp.parse_template(src, *args, **kw)


def opts(spans=(), offset=0, root=None):
    return PO(list(spans), offset, root)


def claim(src, needle, provider="j", ordinal=0, nth=0, flag=False):
    s, e = byte_span(src, needle, nth)
    return FS(s, e, provider, ordinal, flag)


def failure(src, *args, exc=SyntaxError, **kw):
    """(own message, diagnostic) of a parse that must fail with `exc`."""
    with pytest.raises(exc) as info:
        parse(src, *args, **kw)
    assert type(info.value) is exc
    d = info.value.diagnostic
    assert str(info.value) == d.message and d.message.startswith("Parse error: ")
    if d.code == "velmo.parse.syntax":
        return d.message.rsplit("\n", 1)[-1].split(" = ", 1)[1], d
    assert d.code == "velmo.parse.value"
    assert (d.start_index, d.end_index, d.start_line, d.start_column, d.end_line, d.end_column) == (None,) * 6
    return d.message[len("Parse error: "):], d


def line_col(root, offset):
    """(line, column) of a byte offset: LF ends a line, columns count characters."""
    before = root.encode()[:offset].decode()
    return before.count("\n") + 1, len(before) - (before.rfind("\n") + 1) + 1


# ---- walking a parsed tree ----

_FIELDS = {
    "Template": ("elements", "comments", "used_variables"),
    "Node_WithBody": ("start_tag", "body", "end_tag", "used_variables", "introduced_variables", "comments"),
    "Node_SelfClosing": ("start_tag", "used_variables", "introduced_variables", "comments"),
    "HtmlStartTag": ("token", "name", "attrs", "comments", "foreign_parts"),
    "HtmlEndTag": ("token", "name", "comments"),
    "HtmlAttr": ("token", "key", "value", "inner_value", "comments", "used_variables", "fill_data_pattern",
                 "foreign_parts"),
    "FillDataPattern": ("token", "whole", "fields", "rest"),
    "FillDataField": ("source", "target"),
    "Expr": ("token", "value", "used_variables", "comments"),
    "Comment": ("token", "value"),
    "Text": ("token",),
    "ForeignSourcePart": ("token",),
}


def walk(template):
    """Every record of the tree, depth first in field order (no recursion)."""
    stack = [template]
    while stack:
        o = stack.pop()
        if o is None:
            continue
        if isinstance(o, list):
            stack.extend(reversed(o))
            continue
        if isinstance(o, tp.TemplateElement):
            stack.append(o[0])
            continue
        yield o
        fields = _FIELDS.get(type(o).__name__, ())
        stack.extend(getattr(o, f) for f in reversed(fields))


def tokens(template):
    """Every token of the tree except the slot names (their content is not source text)."""
    return [o for o in walk(template) if isinstance(o, tp.Token)]


def foreign_parts(template):
    return [o for o in walk(template) if isinstance(o, tp.ForeignSourcePart)]


def kinds(container):
    return [type(e).__name__.split("_", 1)[1] for e in container.elements]
