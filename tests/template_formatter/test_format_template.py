"""format_template: argument rules, the refusals and their attributes, and the
self-consistency of what it returns (parses, fixed point, same non-whitespace)."""
import re

import pytest
from hypothesis import given, settings, strategies as st

from velmo_core._rust import template_formatter as tf
from velmo_core._rust import template_parser as tp

import sys, pathlib  # noqa: E401

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "template_parser"))
import template_gen  # noqa: E402

format_template = tf.format_template
TemplateFormatError = tf.TemplateFormatError


def test_exception_class():
    assert TemplateFormatError.__bases__ == (ValueError,)
    assert f"{TemplateFormatError.__module__}.{TemplateFormatError.__qualname__}" == (
        "velmo_core.template_formatter.TemplateFormatError")
    assert TemplateFormatError.__doc__ is None


def test_signature_and_docstring():
    assert format_template.__text_signature__ == "(source, *, options=None)"
    assert format_template.__doc__.startswith("Format authored Velmo template text without app discovery")


@pytest.mark.parametrize("options", [None, tp.ParseOptions(), "omitted"])
def test_default_options_are_equivalent(options):
    src = "<div>\n  <p>a</p>\n</div>\n"
    out = format_template(src) if options == "omitted" else format_template(src, options=options)
    assert out == format_template(src)


@pytest.mark.parametrize("call, fragment", [
    (lambda: format_template(), "source"),
    (lambda: format_template("a", None), "positional"),
    (lambda: format_template("a", opts=None), "opts"),
    (lambda: format_template(b"a"), "source"),
    (lambda: format_template(1), "source"),
    (lambda: format_template("a", options={}), "ParseOptions"),
    (lambda: format_template("a", options=tp.ForeignSpan(0, 1, "p")), "ParseOptions"),
])
def test_argument_type_errors(call, fragment):
    with pytest.raises(TypeError, match=fragment):
        call()


def test_lone_surrogate_is_not_a_format_error():
    with pytest.raises(UnicodeEncodeError):
        format_template("\ud800")


@pytest.mark.parametrize("src", ["<div", "<p>{{ x + }}</p>", "<div></span>", "<p>{{ x y }}</p>"])
def test_grammar_error(src):
    with pytest.raises(TemplateFormatError) as info:
        format_template(src)
    e = info.value
    assert isinstance(e, ValueError)
    assert e.code == "velmo.format.syntax"
    assert e.message.startswith("Parse error: ")
    assert str(e) == e.message and e.args == (e.message,)
    d = e.diagnostic
    assert isinstance(d, tp.ParseDiagnostic)
    assert d.message == e.message
    if d.code == "velmo.parse.syntax":
        assert e.range == (d.start_index, d.end_index)
    else:
        assert d.code == "velmo.parse.value" and e.range is None


def test_grammar_error_message_is_the_rendered_diagnostic():
    with pytest.raises(SyntaxError) as parsed:
        tp.parse_template("<div")
    with pytest.raises(TemplateFormatError) as formatted:
        format_template("<div")
    assert formatted.value.message == parsed.value.diagnostic.message
    assert formatted.value.diagnostic.code == "velmo.parse.syntax"


@pytest.mark.parametrize("options, message", [
    (lambda: tp.ParseOptions(foreign_spans=[tp.ForeignSpan(0, 9, "p")]),
     "Parse error: Foreign span for provider p is out of bounds for 3 source bytes: 0..9"),
    (lambda: tp.ParseOptions(foreign_spans=[tp.ForeignSpan(0, 1, "")]),
     "Parse error: Foreign span provider must be a non-empty string"),
    (lambda: tp.ParseOptions(source_offset=1, root_source="xabd"),
     "Parse error: Projected template input does not match root_source bytes 1..4"),
    (lambda: tp.ParseOptions(source_offset=1, root_source="xab"),
     "Parse error: Projected template range 1..4 is invalid for 3 root-source bytes"),
])
def test_claim_check_refusal(options, message):
    with pytest.raises(TemplateFormatError) as info:
        format_template("abc", options=options())
    e = info.value
    assert (e.code, e.message, e.range) == ("velmo.format.syntax", message, None)
    assert e.diagnostic.code == "velmo.parse.value" and e.diagnostic.start_index is None


def test_projected_claims_are_rebased():
    root = "0123456789<p>{{ x }}</p>"
    src = root[10:]
    options = tp.ParseOptions(foreign_spans=[tp.ForeignSpan(13, 20, "p")], source_offset=10, root_source=root)
    assert format_template(src, options=options) == src


def test_fragment_value_trimmed_of_unicode_white_space():
    src = '<div vl-label="\u00a0<><b>x</b></>\u00a0"></div>'
    assert format_template(src) == src


def _non_ws(s):
    # The expression formatter may put a split expression in parentheses and
    # end a split bracket with a comma.
    return re.sub(r"[\s(),]", "", s)


@settings(max_examples=60, deadline=None)
@given(template_gen.templates())
def test_generated_templates(src):
    try:
        out = format_template(src)
    except TemplateFormatError as e:
        assert e.code == "velmo.format.syntax"
        return
    tp.parse_template(out)
    assert format_template(out) == out
    assert _non_ws(out) == _non_ws(src)


def _claims(text, snippets):
    spans, data, at = [], text.encode(), 0
    for i, snip in enumerate(snippets):
        start = data.index(snip.encode(), at)
        spans.append(tp.ForeignSpan(start, start + len(snip.encode()), "ext", i))
        at = start + len(snip.encode())
    return tp.ParseOptions(foreign_spans=spans)


@settings(max_examples=40, deadline=None)
@given(template_gen.templates(with_marks=True))
def test_generated_templates_with_claims(marked):
    src, snippets = template_gen.number_marks(marked)
    try:
        out = format_template(src, options=_claims(src, snippets))
    except TemplateFormatError as e:
        assert e.code == "velmo.format.syntax"
        return
    # The claimed bytes come back in order and unchanged.
    options = _claims(out, snippets)
    tp.parse_template(out, options=options)
    assert format_template(out, options=options) == out
    assert _non_ws(out) == _non_ws(src)
