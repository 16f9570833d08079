"""Token text and positions read back from a parse: every token's content is
its slice of the source and its (line, column) that of its start (lines end at
LF, columns count characters), however the parse holds them; and tokens taken
out of a parse keep their values once the parse is gone."""
import gc

import pytest
from hypothesis import given, settings, strategies as st

from parse_helpers import all_tokens, needs_python, parse, tp
from template_gen import templates


def expected_position(src_bytes, start):
    before = src_bytes[:start].decode()
    return before.count("\n") + 1, len(before) - (before.rfind("\n") + 1) + 1


def assert_tokens_read_from_source(src):
    t = parse(src)
    b = src.encode()
    toks = all_tokens(t)
    for tok in toks:
        assert tok.content.encode() == b[tok.start_index:tok.end_index], tok
        assert tok.line_col == expected_position(b, tok.start_index), tok
    return toks


LINE_ENDS = {"LF": "\n", "CRLF": "\r\n", "CR": "\r"}


@needs_python
@settings(max_examples=300, deadline=None)
@given(templates(), st.sampled_from(sorted(LINE_ENDS)))
def test_generated_templates_with_each_line_end(src, ending):
    # Expressions are left with LF lines: inside them the expression
    # language's own line rules place the variables it reports.
    pieces = src.split("{{")
    head = pieces[0].replace("\n", LINE_ENDS[ending])
    assert_tokens_read_from_source("{{".join([head] + pieces[1:]))


@pytest.mark.parametrize("src", [
    # Long lines of multi-byte text: columns past the index's direct count.
    "<p title='" + "\u00e9" * 700 + "'>" + "\u20ac" * 900 + "<b>x</b></p>",
    "\U0001f600" * 600 + "<i>a</i>\n" + "\u00e9" * 1500 + "<br>",
    # Line ends of every kind between tags and inside attribute values.
    "<div\r\nclass='a\rb'\n>\r\n<span>\r</span>\n\n</div>",
    "<!-- a\r\nb --><p>\u00e9\n\u20ac</p>{# c\n #}",
    # A token at the very end of the text, and a one-character template.
    "<a></a>", "x",
])
def test_fixed_templates(src):
    assert assert_tokens_read_from_source(src)


@needs_python
@pytest.mark.parametrize("src, name, line_col", [
    ("<p>\n  {{ a +\n b }}</p>", "b", (3, 2)),
    ("\u00e9\u00e9{{ x }}", "x", (1, 6)),
    ("<i vl-for=\"q in\n  items\">{{ q }}</i>", "items", (2, 3)),
])
def test_variables_inside_expressions(src, name, line_col):
    t = parse(src)
    found = [v for v in all_tokens(t) if v.content == name]
    assert found and all(v.line_col == line_col for v in found)
    b = src.encode()
    for v in found:
        assert b[v.start_index:v.end_index].decode() == name


def test_tokens_outlive_their_parse():
    # Tokens read from a tree, and records made from them, hold their values
    # once the tree and every other reference to it are gone.
    src = "<div class=\"a\u00e9\">\n  <span>t\u20ac</span>\r\n</div>" * 3
    t = parse(src)
    expected = [(x.content, x.start_index, x.end_index, x.line_col) for x in all_tokens(t)]
    kept = all_tokens(t)
    copies = [tp.Comment(x, x) for x in kept]
    del t
    gc.collect()
    parse("<b>" * 50 + "</b>" * 50)  # takes the released blocks again
    assert [(x.content, x.start_index, x.end_index, x.line_col) for x in kept] == expected
    assert [(c.value.content, c.value.start_index, c.value.end_index, c.value.line_col)
            for c in copies] == expected


def test_equality_by_value_across_parses_and_constructed_tokens():
    a = parse("<p>x</p>\n<b>y</b>")
    b = parse("<p>x</p>\n<b>y</b>")
    assert a == b
    tok = all_tokens(a)[0]
    assert tok == tp.Token(tok.content, tok.start_index, tok.end_index, tok.line_col)
    assert tok != tp.Token(tok.content, tok.start_index, tok.end_index, (9, 9))
    assert parse("<p>x</p>") != parse("<p>y</p>")
