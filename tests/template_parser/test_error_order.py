"""Which error parse_template reports when a text has several, and the order of the template's comments.

A grammar failure anywhere in the text wins over every error the tree's builder finds, even one in an
element long before it; among the builder's errors the first in the text wins. The rows were taken from
builds that matched the whole text before building anything; the properties compare with the reference
grammar.
"""
import pytest
from hypothesis import given, settings, strategies as st

import velmo_core._rust as rust
from grammar_reference import match_template
from template_gen import templates

tp = rust.template_parser
parse = tp.parse_template

PREFIX = "Failed to parse template: "
PYTHON_ITEMS = ("expected python_comment, python_str_triple_double, python_str_triple_single, "
                "python_str_double, python_str_single, or python_other_char")
VALUES = "expected double_quoted_value, single_quoted_value, or unquoted_value"
BRACES = "braces nested more than 256 levels deep in a template expression"


def reported(src):
    """(start, end, message) of the error parse_template raises."""
    with pytest.raises((SyntaxError, ValueError)) as info:
        parse(src)
    d = info.value.diagnostic
    return d.start_index, d.end_index, d.message.rsplit("\n", 1)[-1].split(" = ", 1)[1]


@pytest.mark.parametrize("src, start, end, message", [
    # A builder error early, a grammar failure late: the grammar's wins.
    ("</div><p>{{ x", 13, 13, PREFIX + PYTHON_ITEMS),
    ('<a></b>text <p a="x', 17, 17, PREFIX + VALUES),
    ("<div>{{ 1 + }}</div> {{", 23, 23, PREFIX + PYTHON_ITEMS),
    ("{{ x }}</span>\n\n<div {{", 23, 23, PREFIX + "expected html_attribute_value or template_comment"),
    ("<p>{{ (a }}</p><!-- ok -->{# c", 26, 26, PREFIX + "expected EOI or template_element"),
    ("<div><vl-raw></vl-raw></div>{{", 30, 30, PREFIX + PYTHON_ITEMS),
    ("{# a #}</p>{{", 13, 13, PREFIX + PYTHON_ITEMS),
    ("</p>{{ " + "{" * 300 + " }}", 263, 263, PREFIX + BRACES),
    # An error inside a nested template is the builder's; the outer grammar still wins.
    ('<p vl-x="<>{{ 1 + }}</>"></p>{{', 31, 31, PREFIX + PYTHON_ITEMS),
    ('<p vl-x="<>{{ </>"></p>{{', 25, 25, PREFIX + PYTHON_ITEMS),
    ('<p vl-x="<><a></b></>"></p>{{', 29, 29, PREFIX + PYTHON_ITEMS),
    # Builder errors alone: the first in the text.
    ("<p>{{ 1 + }}</p></q>", 6, 10, "Failed to parse expression: Parse error: invalid syntax at byte range 5..6"),
    ("<p>a</p></q>{{ 1 + }}", 8, 12, "Unexpected closing tag '</q>': no matching opening tag"),
    ('<p vl-x="<>{{ </>"></p></b>', 14, 14, PREFIX + PYTHON_ITEMS),
    ('</b><p vl-x="<>{{ </>"></p>', 0, 4, "Unexpected closing tag '</b>': no matching opening tag"),
    ('<p vl-x="<></q></>"></p><a></b>', 11, 15, "Unexpected closing tag '</q>': no matching opening tag"),
    ("<div>", 0, 5, "Unclosed tag <div>: expected </div> before end of template"),
    ("<div></span>", 5, 12, "Mismatched tags: expected closing tag '</div>', found '</span>'"),
])
def test_which_error_wins(src, start, end, message):
    assert reported(src) == (start, end, message)


# Pieces that make the builder fail at their element (nested templates included) and pieces after
# which the grammar fails.
BUILDER_ERRORS = ["</q>", "<a></b>", "{{ 1 + }}", '<p vl-x="<><a></b></>"></p>', '<p vl-x="<>{{ </>"></p>',
                  "<td vl-else></td>", "<p vl-for=\"<>x</>\"></p>"]
GRAMMAR_FAILURES = ["{{", '<p a="x', "{# c", "{{ x", "<div {{", "<vl-raw>", "{{ '''", "<p\n{{"]


@settings(max_examples=300, deadline=None)
@given(templates(), st.sampled_from(BUILDER_ERRORS), templates(), st.sampled_from(GRAMMAR_FAILURES),
       st.booleans())
def test_a_grammar_failure_anywhere_wins(before, bad, middle, failing, failure_first):
    """With a builder error before or after a grammar failure, the grammar's failure is reported, at the
    position and with the rule lists the reference grammar gives."""
    src = before + failing + middle + bad if failure_first else before + bad + middle + failing
    want = match_template(src)
    if want is None:
        return
    start, end, message = reported(src)
    assert message.startswith(PREFIX)
    assert (start, message[len(PREFIX):]) == want
    assert start == end


@settings(max_examples=300, deadline=None)
@given(templates(), st.sampled_from(BUILDER_ERRORS), templates(), st.sampled_from(BUILDER_ERRORS + ["<div>"]))
def test_the_first_builder_error_wins(before, first, middle, second):
    """What follows the first failing element changes nothing, as long as the grammar matches it."""
    assert reported(before + first + middle + second) == reported(before + first)


@pytest.mark.parametrize("src, comments", [
    # The template's own comments come first, from any depth, then what its elements contribute.
    ("<!-- h --><div>{{ x # c }}{# in #}</div>{# a #}", [" in ", " a ", " h ", " c "]),
    ("<p><!-- 1 --><b>{# 2 #}<i>{{ y # 3 }}</i></b></p>{# 4 #}<!-- 5 -->", [" 2 ", " 4 ", " 1 ", " 3 ", " 5 "]),
    ("<p {# t #}>{# b #}</p>", [" b ", " t "]),
    ("<!-- only -->", [" only "]),
    ("{# only #}", [" only "]),
])
def test_comment_order(src, comments):
    assert [c.value.content for c in parse(src).comments] == comments
