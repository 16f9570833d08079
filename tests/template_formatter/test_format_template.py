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


BOM = "\ufeff"
BOM_TEMPLATES = [
    "<div><p>a</p></div>",
    "  <div><p>a</p></div>\n",
    "<div>\n<p>{{ alpha_long_name_one + beta_long_name_two + gamma_long_name_three + delta_name }}</p></div>",
    "<div a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9' j='10' k='11' lll='12' mmmmm='13' nn='14'></div>",
    "<ul>\n  <li>{{ [aaaa_aaaaaaa, bbbbbbbb_bbbbbbbbbb, ccccccccc_cccccccccc, ddddddddd_dddddd, eee] }}</li></ul>",
    "{{ x }}\n<div><p>a</p></div>",
    "text first <b>bold</b>\n<div><p>a</p></div>",
    "{# note #}<div>{# fmt: off #}<p>a</p>{# fmt: on #}</div>",
    "",
]


@pytest.mark.parametrize("newline", ["\n", "\r\n", "\r"])
@pytest.mark.parametrize("src", BOM_TEMPLATES)
def test_byte_order_mark_takes_no_column(src, newline):
    # The mark stays first and the rest lays out exactly as without it.
    src = src.replace("\n", newline)
    plain = format_template(src)
    marked = format_template(BOM + src)
    assert marked == BOM + plain
    assert format_template(marked) == marked


def test_byte_order_mark_only_at_the_start():
    # Anywhere else U+FEFF is text like any other character.
    assert format_template("<div>\ufeff<p>a</p></div>") == "<div>\ufeff<p>a</p></div>"


@pytest.mark.parametrize("src", ["<div", "<p>{{ x + }}</p>", "<div></span>"])
def test_byte_order_mark_syntax_errors_are_the_parsers(src):
    with pytest.raises(SyntaxError) as parsed:
        tp.parse_template(BOM + src)
    with pytest.raises(TemplateFormatError) as formatted:
        format_template(BOM + src)
    e, d = formatted.value, parsed.value.diagnostic
    assert e.message == d.message
    assert (e.diagnostic.start_index, e.diagnostic.end_index) == (d.start_index, d.end_index)
    assert e.range == (d.start_index, d.end_index)


def test_byte_order_mark_error_ranges_count_the_mark():
    src = "<p>{# fmt: on #}</p>"
    with pytest.raises(TemplateFormatError) as info:
        format_template(BOM + src)
    assert info.value.code == "velmo.format.suppression"
    assert info.value.range == (3 + 3, 3 + src.index("#}") + 2)


def test_byte_order_mark_claimed_by_a_foreign_span_stays_source():
    src = BOM + "{% x %}<div><p>a</p></div>"
    end = len((BOM + "{% x %}").encode())
    options = tp.ParseOptions(foreign_spans=[tp.ForeignSpan(0, end, "p")])
    out = format_template(src, options=options)
    assert out.startswith(BOM + "{% x %}")
    assert format_template(out, options=options) == out


@pytest.mark.parametrize("newline", ["\n", "\r\n"])
def test_byte_order_mark_embedded_plan(newline):
    src = f"<div><script>{newline}      go();{newline}</script></div>".replace("\n", newline)
    plain, marked = tf.prepare_embedded_format(src), tf.prepare_embedded_format(BOM + src)
    assert marked.formatted_source == BOM + plain.formatted_source
    shift = len(BOM.encode())
    [p], [m] = plain.requests, marked.requests
    assert m[:5] == p[:5] and m[6:] == p[6:]
    assert m[5] == (p[5][0] + shift, p[5][1] + shift)
