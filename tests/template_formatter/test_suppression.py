"""The fmt: off / on / skip directives: what they keep as written, the five
refusals with the directive's range, and which spellings are directives."""
import pytest
from hypothesis import given, settings, strategies as st

from velmo_core._rust import template_formatter as tf
from velmo_core._rust import template_parser as tp

import sys, pathlib  # noqa: E401

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "template_parser"))
import template_gen  # noqa: E402

format_template = tf.format_template


@pytest.mark.parametrize("src, expected", [
    # off/on around an element: its tag, content and end tag stay; the gaps
    # outside the region are laid out.
    ("<div>\n{# fmt: off #}\n<p   class='a'>x</p>\n{# fmt: on #}\n</div>",
     "<div>\n  {# fmt: off #}\n<p   class='a'>x</p>\n{# fmt: on #}\n</div>"),
    # on re-enables inside an element standing in a disabled region (the
    # element keeps its column, its children are indented from it)
    ("{# fmt: off #}<div>{# fmt: on #}<p>a</p></div>",
     "{# fmt: off #}<div>{# fmt: on #}\n" + " " * 16 + "<p>a</p>\n" + " " * 14 + "</div>"),
    # an unclosed off covers the rest of its body and the end tag, not what follows
    ("<div><div><p>a</p>{# fmt: off #}<p  id='b'>b</p></div  ><p>c</p></div>",
     "<div>\n  <div>\n    <p>a</p>\n    {# fmt: off #}<p  id='b'>b</p></div  >\n  <p>c</p>\n</div>"),
    # skip keeps its target only
    ("<div>{# fmt: skip #}<p  class='a'>x</p><p  class='b'>y</p></div>",
     "<div>\n  {# fmt: skip #}<p  class='a'>x</p>\n  <p class='b'>y</p>\n</div>"),
    # when every element of a body is protected only its edge gaps move
    ("<div>{# fmt: skip #}\n\n<p  class='a'>x</p></div>",
     "<div>\n  {# fmt: skip #}\n\n<p  class='a'>x</p>\n</div>"),
    # inside a start tag: skip keeps the next attribute, off keeps the rest
    ("<input {# fmt: skip #} value='a'   type='b'>", "<input {# fmt: skip #} value='a' type='b'>"),
    ("<input a='1'   {# fmt: off #} value='a'   type='b' >", "<input a='1' {# fmt: off #} value='a'   type='b' >"),
    # directives in a start tag do not reach the content
    ("<div {# fmt: off #}><p>a</p></div>", "<div {# fmt: off #}>\n  <p>a</p>\n</div>"),
    # in an end tag
    ("<div><p>a</p></div {# fmt: off #}  >", "<div>\n  <p>a</p>\n</div {# fmt: off #}  >"),
    # a nested template inherits the attribute's state
    ('{# fmt: off #}<div vl-label="<><p>a</p><p>b</p></>"></div>',
     '{# fmt: off #}<div vl-label="<><p>a</p><p>b</p></>"></div>'),
])
def test_directives_keep_what_they_cover(src, expected):
    assert format_template(src) == expected
    assert format_template(expected) == expected


OFF_ON = "'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope"
NESTED = "nested 'fmt: off' directives are not allowed in an inherited disabled scope"
SKIP = "'fmt: skip' must be followed by a node, expression, or rendered text"
SKIP_START = "'fmt: skip' inside a start tag must be followed by an attribute"
SKIP_END = "'fmt: skip' inside an end tag has no formatting target"


@pytest.mark.parametrize("src, directive_at, message", [
    ("{# fmt: on #}<p>a</p>", 0, OFF_ON),
    ("{# fmt: off #}<div>{# fmt: off #}</div>", 19, NESTED),
    ("<div>{# fmt: off #}{# fmt: on #}{# fmt: on #}</div>", 32, OFF_ON),
    ("<p>{# fmt: skip #}\n  {# other #}</p>", 3, SKIP),
    ("<p>{# fmt: skip #}   </p>", 3, SKIP),
    ("<input value='a' {# fmt: skip #}>", 17, SKIP_START),
    ("<input value='a' {# fmt: on #}>", 17, OFF_ON),
    ("<div></div {# fmt: skip #}>", 11, SKIP_END),
    ("{# fmt: off #}<div></div {# fmt: off #}>", 25, NESTED),
    # inside a nested fragment the range is in the outer text's offsets
    ('<div vl-label="<>{# fmt: on #}</>"></div>', 17, OFF_ON),
])
def test_directive_refusals(src, directive_at, message):
    with pytest.raises(tf.TemplateFormatError) as info:
        format_template(src)
    e = info.value
    end = src.index("#}", directive_at) + 2
    assert (e.code, e.message, e.range, e.diagnostic) == ("velmo.format.suppression", message, (directive_at, end), None)


@pytest.mark.parametrize("comment, is_directive", [
    ("{# fmt: off #}", True),
    ("{#fmt: off#}", True),
    ("{#   fmt: off\n#}", True),
    ("{#\u00a0fmt: off\u2003#}", True),
    ("{# fmt:off #}", False),
    ("{# FMT: OFF #}", False),
    ("{# fmt: off please #}", False),
    ("{# fmt:  off #}", False),
])
def test_directive_spelling(comment, is_directive):
    src = comment + "<div><p>a</p></div>"
    out = format_template(src)
    assert (out == src) == is_directive
    # an HTML comment is never a directive
    assert format_template(src.replace("{#", "<!--").replace("#}", "-->")) != src.replace("{#", "<!--").replace("#}", "-->")


@pytest.mark.parametrize("src", [
    '<ul>\n  <li VL-FOR="hello world">a</li>\n</ul>',
    '<ul>\n  <li Vl-for="hello world">a</li>\n</ul>',
    '<ul>\n  <li #VL-KEY="not python">a</li>\n</ul>',
    '<ul>\n  <li vl-for="x in xs" data-x="not python">a</li>\n</ul>',
])
def test_only_the_parsers_own_keys_are_python(src):
    assert format_template(src) == src


DIRECTIVES = ["{# fmt: off #}", "{# fmt: on #}", "{# fmt: skip #}", "{# note #}"]


@st.composite
def with_directives(draw):
    src = draw(template_gen.templates())
    places = [i for i, ch in enumerate(src) if ch == "<"] + [len(src)]
    picks = draw(st.lists(st.tuples(st.sampled_from(places), st.sampled_from(DIRECTIVES)), max_size=4))
    for at, directive in sorted(picks, reverse=True):
        src = src[:at] + directive + src[at:]
    return src


@settings(max_examples=80, deadline=None)
@given(with_directives())
def test_generated_templates_with_directives(src):
    try:
        out = format_template(src)
    except tf.TemplateFormatError as e:
        assert e.code in ("velmo.format.syntax", "velmo.format.suppression"), e.message
        return
    assert format_template(out) == out
