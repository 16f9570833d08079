"""Foreign source inside start tags: contributions between attributes, in values, and refusals."""
import re

import pytest

from claim_helpers import FS, byte_span, claim, failure, needs_python, opts, parse

A = "{% a %}"
PREFIX = "FOREIGN_SPAN_UNSUPPORTED_POSITION: "
TOUCH = PREFIX + "foreign source cannot own a tag name, attribute name, or partial attribute"
INPUTS = PREFIX + "foreign source cannot create or remove component inputs between attributes"
DYNAMIC = PREFIX + "a foreign raw start tag cannot also use Velmo dynamic or extension-owned attributes"
SELF_CLOSING = PREFIX + "foreign source on a non-void self-closing tag would bypass Velmo's expansion semantics"
EXPR_ATTR = PREFIX + "a Velmo expression attribute cannot contain foreign source"
META = PREFIX + "framework metadata attributes remain Velmo-owned expressions"


def start_tag(src, *needles):
    spans = [claim(src, n, "j", i) for i, n in enumerate(needles or (A,))]
    return parse(src, options=opts(spans)).elements[0][0].start_tag


def test_contributions_between_attributes_in_text_order():
    src = "<div {% a %} class=\"x\" {% b %}></div>"
    tag = start_tag(src, "{% b %}", A)
    assert [(p.token.content, p.ordinal) for p in tag.foreign_parts] == [(A, 1), ("{% b %}", 0)]
    assert tag.attrs[0].foreign_parts == []


@pytest.mark.parametrize("src", [
    "<br {% a %} />", "<BR {% a %} />", "<br {% a %}>", "<img src=\"a\" {% a %}/>",
    "<div data-x=\"1\" {% a %}></div>", "<div {% a %}></div>",
    "<div\n{% a %}\n></div>",
])
def test_contributions_accepted(src):
    assert [p.token.content for p in start_tag(src).foreign_parts] == [A]


def test_claim_in_a_plain_value_belongs_to_the_attribute():
    src = "<vl-card title=\"x {% a %}\"></vl-card>"
    tag = start_tag(src)
    assert tag.foreign_parts == []
    assert [p.token.content for p in tag.attrs[0].foreign_parts] == [A]


@pytest.mark.parametrize("src, message, at", [
    pytest.param("<div {% a %} vl-if=\"x\"></div>", DYNAMIC, A, marks=needs_python),
    pytest.param("<div {% a %} #vl-key=\"k\"></div>", DYNAMIC, A, marks=needs_python),
    ("<div {% a %} #vl-ignore></div>", DYNAMIC, A),
    ("<div {% a %} :vl-text=\"t\"></div>", DYNAMIC, A),
    ("<div {% a %} $vl-x=\"t\"></div>", DYNAMIC, A),
    ("<div {% a %} @vl-click=\"t\"></div>", DYNAMIC, A),
    ("<div data-VLEV-x=\"1\" {% a %}></div>", DYNAMIC, A),
    # Only the value carries foreign source: reported at the claim in the value.
    pytest.param("<div title=\"{% a %}\" vl-if=\"x\"></div>", DYNAMIC, A, marks=needs_python),
    ("<vl-card {% a %}></vl-card>", INPUTS, A),
    pytest.param("<vl-if {% a %} vl-if=\"x\"></vl-if>", INPUTS, A, marks=needs_python),
    ("<span {% a %} />", SELF_CLOSING, A),
    ("<span title=\"{% a %}\"/>", SELF_CLOSING, A),
    # Touching an attribute wins over the tag rules.
    pytest.param("<div title {% a %}= \"x\" vl-if=\"y\"></div>", TOUCH, A, marks=needs_python),
    ("<div {% a %}x=\"1\"></div>", None, None),
    # Values of directives and metadata attributes.
    ("<p vl-if=\"{% a %}\"></p>", EXPR_ATTR, "{% a %}"),
    ("<p vl-if=\"x and {% a %}\"></p>", EXPR_ATTR, "x and {% a %}"),
    ("<p #vl-key=\"{% a %}\"></p>", META, "{% a %}"),
])
def test_refusals(src, message, at):
    if message is None:
        # A claim glued to a name: the grammar sees "x" as an attribute that
        # starts right after the masked bytes; the claim touches nothing.
        parse(src, options=opts([claim(src, A)]))
        return
    own, d = failure(src, options=opts([claim(src, A)]))
    assert own == message
    assert (d.start_index, d.end_index) == byte_span(src, at)


@needs_python
def test_dynamic_attribute_wins_over_self_closing():
    src = "<span {% a %} vl-if=\"x\"/>"
    own, _ = failure(src, options=opts([claim(src, A)]))
    assert own == DYNAMIC


def test_claim_in_a_nested_tag_of_a_template_value():
    src = "<p vl-x=\"<>x<b {% a %}></b></>\"></p>"
    tag = start_tag(src)
    assert tag.foreign_parts == []
    assert [p.token.content for p in tag.attrs[0].foreign_parts] == [A]


def test_claim_on_a_component_in_a_template_value_is_refused():
    src = "<p vl-x=\"<>x<vl-card {% a %}></vl-card></>\"></p>"
    own, d = failure(src, options=opts([claim(src, A)]))
    assert own == INPUTS
    assert (d.start_index, d.end_index) == byte_span(src, A)


def claims_of(src):
    """One claim per "{% x %}" snippet, numbered in text order."""
    return [FS(m.start(), m.end(), "j", i) for i, m in enumerate(re.finditer(rb"\{% \w %\}", src.encode()))]


@pytest.mark.parametrize("src, message, at", [
    # The reporting range: the first contribution when there is one, else the first claim in a plain value.
    pytest.param("<div title=\"x {% a %}\" {% b %} vl-if=\"y\"></div>", DYNAMIC, "{% b %}", marks=needs_python),
    pytest.param("<div title=\"{% a %}\" class=\"{% b %}\" vl-if=\"x\"></div>", DYNAMIC, A, marks=needs_python),
    ("<span title=\"{% a %}\" {% b %}/>", SELF_CLOSING, "{% b %}"),
    # The first contribution that touches an attribute is reported, before any rule about the tag.
    ("<div {% a %} title {% b %}= \"x\"></div>", TOUCH, "{% b %}"),
    ("<vl-card {% a %} title {% b %}=\"x\"></vl-card>", TOUCH, "{% b %}"),
    ("<vl-card {% a %}/>", INPUTS, A),
    # Every kind of dynamic or extension-owned attribute.
    ("<div {% a %} $vl-x></div>", DYNAMIC, A),
    ("<div {% a %} DATA-VLEV-x></div>", DYNAMIC, A),
    ("<div {% a %} vl-hidden></div>", DYNAMIC, A),
    ("<div {% a %} vl-x=\"<>t</>\"></div>", DYNAMIC, A),
    # A nested template's tags follow the same rules.
    ("<div vl-x=\"<><b {% a %}/></>\"></div>", SELF_CLOSING, A),
])
def test_refusals_with_several_claims(src, message, at):
    own, d = failure(src, options=opts(claims_of(src)))
    assert own == message
    assert (d.start_index, d.end_index) == byte_span(src, at)


@pytest.mark.parametrize("src", [
    # On vl- tags a claim in a plain value is allowed whatever the other attributes are.
    pytest.param("<vl-card title=\"{% a %}\" vl-if=\"x\"></vl-card>", marks=needs_python),
    "<br title=\"{% a %}\"/>",
    "<input {% a %}>",
    # Only the extension prefixes count: other framework-looking keys are static.
    "<div {% a %} :class=\"x\"></div>",
    "<div {% a %} @click=\"x\"></div>",
    "<div{% a %}></div>",
    "<div title=\"x\"{% a %}></div>",
])
def test_accepted_with_claims(src):
    t = parse(src, options=opts(claims_of(src)))
    assert t.elements[0][0].start_tag is not None
