"""Exact layouts: body gaps, root edges, control chains, verbatim bodies,
start tags at the width limit, nested fragments, comments and line breaks."""
import threading

import pytest

from velmo_core._rust import template_formatter as tf
from velmo_core._rust import template_parser as tp

format_template = tf.format_template

LONG = "x" * 46 + "\u00e9" * 42  # 88 characters, 130 bytes


@pytest.mark.parametrize("src, expected", [
    # block bodies gain breaks; text and inline content stay
    ("<div><p>a</p><p>b</p></div>", "<div>\n  <p>a</p>\n  <p>b</p>\n</div>"),
    ("<div>Hello <b>x</b></div>", "<div>Hello <b>x</b></div>"),
    ("<div>\n\n<p>a</p>\n\n\n<p>b</p>\n\n</div>", "<div>\n  <p>a</p>\n  <p>b</p>\n</div>"),
    ("<ul><li>a</li><li>b</li></ul>", "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>"),
    ("<span><p>a</p></span>", "<span><p>a</p></span>"),
    ("<select><option>a</option></select>", "<select>\n  <option>a</option>\n</select>"),
    # root edges
    ("<p>a</p>", "<p>a</p>"),
    ("<p>a</p>\n\n", "<p>a</p>\n"),
    ("<p>a</p>  ", "<p>a</p>\n"),
    ("  <p>a</p>", "\n  <p>a</p>"),
    ("<p>a</p>\n\n\n<p>b</p>", "<p>a</p>\n<p>b</p>"),
    ("<span>a</span>\n\n<span>b</span>", "<span>a</span>\n\n<span>b</span>"),
    ("<!DOCTYPE html><html></html>", "<!DOCTYPE html>\n<html></html>"),
    # control chains: block only when every branch is
    ("<div><div vl-if=\"x\">a</div></div>", "<div><div vl-if=\"x\">a</div></div>"),
    ("<div><div vl-if=\"x\">a</div><div vl-else>b</div></div>",
     "<div>\n  <div vl-if=\"x\">a</div>\n  <div vl-else>b</div>\n</div>"),
    ("<div><li vl-for=\"i in xs\">a</li></div>", "<div><li vl-for=\"i in xs\">a</li></div>"),
    ("<div><vl-if cond=\"x\"><p>a</p></vl-if><vl-else><p>b</p></vl-else></div>",
     "<div>\n  <vl-if cond=\"x\">\n    <p>a</p>\n  </vl-if>\n  <vl-else>\n    <p>b</p>\n  </vl-else>\n</div>"),
    # verbatim bodies are never touched
    ("<pre>  <p>a</p> </pre>", "<pre>  <p>a</p> </pre>"),
    ("<div><textarea>  x\n </textarea></div>", "<div><textarea>  x\n </textarea></div>"),
    ("<div><script>  let a  =  1 </script></div>", "<div>\n  <script>  let a  =  1 </script>\n</div>"),
    ("<vl-raw>  <p>{{x}}</p>  </vl-raw>", "<vl-raw>  <p>{{x}}</p>  </vl-raw>"),
    # expressions are laid out by the Python formatter
    ("<div>{{x+1}}</div>", "<div>{{ x + 1 }}</div>"),
    # comments
    ("<div><p>a</p> {# note #}\n<p>b</p></div>", "<div>\n  <p>a</p>\n  {# note #}\n  <p>b</p>\n</div>"),
    ("<div><p>a</p>\n{# note #}\n<p>b</p></div>", "<div>\n  <p>a</p>\n  {# note #}\n  <p>b</p>\n</div>"),
    ("<div><!-- x --><p>a</p></div>", "<div>\n  <!-- x -->\n  <p>a</p>\n</div>"),
    ("<input {# a #} value='x'>", "<input {# a #} value='x'>"),
    ("<div></div {# e #}>", "<div></div {# e #}>"),
    # line breaks follow the first one of the source
    ("<div\r\n><p>a</p></div>", "<div>\r\n  <p>a</p>\r\n</div>"),
    ("<div\r><p>a</p></div>", "<div>\r  <p>a</p>\r</div>"),
    ("<div>\r\n<p>a</p>\n</div>", "<div>\r\n  <p>a</p>\r\n</div>"),
])
def test_body_layout(src, expected):
    assert format_template(src) == expected
    assert format_template(expected) == expected


@pytest.mark.parametrize("src, expected", [
    ("<div  class = \"a\"   id=\"b\" ></div>", "<div class=\"a\" id=\"b\"></div>"),
    ("<br />", "<br/>"),
    # an unquoted value keeps its space before "/>", which it would read as its own
    ("<img src=a.png   />", "<img src=a.png />"),
    ("<img src=a.png/>", "<img src=a.png/>"),
    ("<input\n  disabled\n>", "<input disabled>"),
    ("<div title='x\ny'></div>", "<div\n  title='x\ny'\n></div>"),
    ("<i a=\"" + "v" * 49 + "\" b=\"c\"></i>", "<i\n  a=\"" + "v" * 49 + "\"\n  b=\"c\"\n></i>"),
    ("<i a=\"" + "v" * 80 + "\"></i>", "<i a=\"" + "v" * 80 + "\"></i>"),
])
def test_start_tag_layout(src, expected):
    assert format_template(src) == expected


@pytest.mark.parametrize("width, char, broken", [
    (99, "v", False), (100, "v", False), (101, "v", True),
    # Width is counted in characters, not bytes.
    (100, "\u00e9", False), (101, "\u65e5", True),
])
def test_width_limit_counts_characters_at_indent_four(width, char, broken):
    # <p a="..."> at indent 4 is exactly 100 characters wide with LONG as the value.
    value = '"' + char * (len(LONG) + width - 100) + '"'
    inner = f"<p a={value}>q</p>"
    laid = (f"<p\n      a={value}\n    >q</p>" if broken else inner)
    src = f"<div>\n  <div>\n{inner}</div></div>"
    assert format_template(src) == f"<div>\n  <div>\n    {laid}\n  </div>\n</div>"


def test_empty_body_counts_the_end_tag():
    value = '"' + "v" * 86 + '"'  # <div a=...> is 95 wide, </div> makes it 101
    assert format_template(f"<div a={value}></div>") == f"<div\n  a={value}\n></div>"
    assert format_template(f"<div a={value}>x</div>") == f"<div a={value}>x</div>"


@pytest.mark.parametrize("src, expected", [
    ('<div vl-label="<><p>a</p><p>b</p></>"></div>',
     '<div\n  vl-label="<><p>a</p>\n    <p>b</p></>"\n></div>'),
    ('<div vl-label="<>\n<p>a</p><p>b</p>\n</>"></div>',
     '<div\n  vl-label="<>\n    <p>a</p>\n    <p>b</p>\n  </>"\n></div>'),
    ('<div vl-label="\u00a0<><b>x</b></>\u00a0"></div>', '<div vl-label="\u00a0<><b>x</b></>\u00a0"></div>'),
])
def test_nested_fragments(src, expected):
    assert format_template(src) == expected
    assert format_template(expected) == expected


def test_foreign_bytes_untouched():
    src = "<div><p>a</p>{% raw %}<p>b</p></div>"
    start = src.index("{%")
    options = tp.ParseOptions(foreign_spans=[tp.ForeignSpan(start, start + len("{% raw %}"), "jinja")])
    out = format_template(src, options=options)
    assert "{% raw %}" in out
    assert out == "<div><p>a</p>{% raw %}<p>b</p></div>"


def test_deepest_admitted_nesting_formats_in_one_megabyte_of_stack():
    n = 500
    src = "<div>" * n + "</div>" * n
    results = []

    def run():
        out = format_template(src)
        results.append((out, format_template(out)))

    old = threading.stack_size(1024 * 1024)
    try:
        t = threading.Thread(target=run)
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    out, again = results[0]
    assert out.count("<div>") == n
    assert out.endswith("\n</div>")
    assert again == out


def _in_small_stack(fn):
    results = []
    old = threading.stack_size(1024 * 1024)
    try:
        t = threading.Thread(target=lambda: results.append(_outcome(fn)))
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    return results[0]


def _outcome(fn):
    try:
        return fn()
    except tf.TemplateFormatError as e:
        return e


def test_nesting_past_the_render_limit_is_a_clear_error():
    # Each level stays within the parser's limits; elements inside a nested
    # template add to the elements around it.
    outer, inner = 300, 301
    src = ("<div>" * outer + '<p vl-label="<>' + "<b>" * inner + "</b>" * inner + '</>"></p>'
           + "</div>" * outer)
    tp.parse_template(src)
    e = _in_small_stack(lambda: format_template(src))
    assert isinstance(e, tf.TemplateFormatError)
    assert e.code == "velmo.format.invariant"
    assert e.message == "template nesting is too deep to format (more than 600 levels)"
    assert e.range is None


@pytest.mark.parametrize("body, expected", [
    # a comment after every element
    ("<p>a</p> {# c #}\n" * 10_000, "  <p>a</p>\n  {# c #}\n" * 10_000),
    # one long run of comments between two elements
    ("<p>a</p>" + "{# c #}" * 20_000 + "<p>b</p>", "  <p>a</p>\n" + "  {# c #}\n" * 20_000 + "  <p>b</p>\n"),
])
def test_many_body_comments_are_placed_in_one_sweep(body, expected):
    # Placing each comment by scanning the whole body took minutes here.
    out = format_template("<div>" + body + "</div>")
    assert out == "<div>\n" + expected + "</div>"


def _commented(indent, newline="\n"):
    """ "{{ #c }}" broken over lines, its closing braces at `indent`."""
    pad = " " * indent
    return newline.join(["{{", pad + "  (", pad + "    # c", pad + "  )", pad + "}}"])


B = _commented


# Expressions that break over lines, several on one line: each is indented to
# the column it stands at once the ones before it are broken (the closing
# braces of one plus what follows them), whatever else lies between them: a
# tag, a comment, a line break, a suppressed expression, one kept on one line.
@pytest.mark.parametrize("src, expected", [
    ("a{{ #c }}b{{ #c }}c", "a" + B(1) + "b" + B(4) + "c"),
    ("a{{ #c }}" * 4, "a" + B(1) + "a" + B(4) + "a" + B(7) + "a" + B(10)),
    ("a {{ #c }} {{ b  #c }}  {{ [1,  2] # z }}x", "a " + B(2) + " {{ b  # c }}  {{ [1, 2]  # z }}x"),
    ("<p>ab {{ x # c }} de {{ y }} {{ #c }}</p>", "<p>ab {{ x  # c }} de {{ y }} " + B(30) + "</p>"),
    ("{{ #c }}<b>x</b>{{ #c }}é{{ #c }}", B(0) + "<b>x</b>" + B(10) + "é" + B(13)),
    ("<div><p>{{ #c }}{{ #c }}</p>{{ #c }}</div>", "<div><p>" + B(5) + B(7) + "</p>" + B(13) + "</div>"),
    ("x{{ #c }}{# t #}{{ #c }}<!-- h -->{{ #c }}", "x" + B(1) + "{# t #}" + B(10) + "<!-- h -->" + B(22)),
    ("x{{ #c }}y{{ a + # c\n b }}z{{ #c }}",
     "x" + B(1) + "y{{\n      (\n        a\n        +  # c\n        b\n      )\n    }}z" + B(7)),
    ("x{{ #c }}y{{ (a if\n# c\nb else d) }}z{{ #c }}",
     "x" + B(1) + "y{{\n      (a if\n      # c\n      b else d)\n    }}z" + B(7)),
    ("{{ #c }}{{ fmt # fmt: skip\n }}{{ #c }}", B(0) + "{{ fmt # fmt: skip\n }}" + B(3)),
    ("<ul>{{ #c }} <li>x</li> {{ #c }}</ul>", "<ul>" + B(0) + " <li>x</li> " + B(14) + "</ul>"),
    ("a{{ #c }}\r\nb{{ #c }}c{{ #c }}",
     "a" + B(1, "\r\n") + "\r\nb" + B(1, "\r\n") + "c" + B(4, "\r\n")),
    ("<p vl-for='x in  y'>{{ #c }}{{ #c }}</p>", "<p vl-for='x in y'>" + B(0) + B(2) + "</p>"),
])
def test_broken_expressions_along_one_line(src, expected):
    assert format_template(src) == expected
    assert format_template(expected) == expected


def _call(indent):
    pad = " " * indent
    return (f"{{{{\n{pad}  f(\n{pad}    alpha,\n{pad}    beta,\n{pad}    gamma,\n{pad}  )\n{pad}}}}}")


CALL = "{{ f(alpha, beta, gamma) }}"
LINK = '<a href="{{ url(x) }}">{{ title }}</a>'


def _broken_link(indent):
    pad = " " * indent
    return f'<a\n{pad}  href="{{{{ url(x) }}}}"\n{pad}>{{{{ title }}}}</a>'


# Elements are judged where they will stand once the breaks before them on
# their line are made. The first call does not fit before the rest of its
# line and breaks; the calls after it then fit after its closing braces and
# stay on one line. Judged where they stood before that break, every call
# would break for good: such a text (the third column) is a layout the
# formatter leaves as it is. A line of links breaks each start tag past the
# width and goes on after its ">".
@pytest.mark.parametrize("src, expected, kept", [
    ("<b>x</b>" + CALL * 4, "<b>x</b>" + _call(8) + CALL * 3,
     "<b>x</b>" + _call(8) + _call(10) + _call(12) + _call(14)),
    (CALL + '{{ {"key": value, "other": other_value} }}<span class="badge">{{ n }}</span>',
     _call(0) + '{{ {"key": value, "other": other_value} }}<span class="badge">{{ n }}</span>',
     _call(0) + '{{\n    {\n      "key": value,\n      "other": other_value,\n    }\n  }}'
     '<span class="badge">{{ n }}</span>'),
    (LINK * 5, LINK * 3 + _broken_link(114) + _broken_link(130), None),
])
def test_elements_judged_where_they_will_stand(src, expected, kept):
    assert format_template(src) == expected
    assert format_template(expected) == expected
    if kept is not None:
        assert format_template(kept) == kept
