"""parse_template with ParseOptions: projected parses and foreign-span claims."""
import pytest

from parse_helpers import needs_python, failure, fails_with, names, node, nodes, parse, span_of, tokens, tp


FS = tp.ForeignSpan
PO = tp.ParseOptions


def opts(spans=(), offset=0, root=None):
    return PO(list(spans), offset, root)


@needs_python
def test_root_equal_to_source_takes_the_full_path_with_the_same_positions():
    src = "<p>{{ x }}</p>"
    assert parse(src, options=opts(root=src)) == parse(src)


@needs_python
def test_projected_parse_reports_root_positions():
    root = "ab\ncd<p>{{ x }}</p>"
    src = root[5:]
    p = nodes(parse(src, options=opts(offset=5, root=root)))[0]
    assert tokens([p.start_tag.token]) == [("<p>", 5, 8, (2, 3))]
    assert p.body.elements[0][0].used_variables[0].line_col == (2, 9)


@pytest.mark.parametrize("kw, message", [
    (dict(offset=3), "Projected template range 3..13 is invalid for 10 root-source bytes"),
    (dict(offset=1, root="\u00e9" + "0123456789"), "Projected template range 1..11 is invalid for 12 root-source bytes"),
    (dict(offset=1, root="x012345678y"), "Projected template input does not match root_source bytes 1..11"),
    (dict(spans=[FS(2, 2, "p")]), "Foreign span for provider p must satisfy start_byte < end_byte, got 2..2"),
    (dict(spans=[FS(2, 3, "")]), "Foreign span provider must be a non-empty string"),
    (dict(spans=[FS(2, 30, "p")]), "Foreign span for provider p is out of bounds for 10 source bytes: 2..30"),
    (dict(spans=[FS(5, 9, "a"), FS(8, 12 - 2, "b")]), "Foreign spans overlap: provider a owns 5..9, provider b owns 8..10"),
    (dict(spans=[FS(1, 2, "a"), FS(4, 5, "a")]), "Foreign span claim ID is duplicated for provider a, ordinal 0"),
    (dict(spans=[FS(1, 2, "a"), FS(1, 3, "a")]), "Foreign span claim ID is duplicated for provider a, ordinal 0"),
])
def test_option_errors_are_value_errors(kw, message):
    own, d = failure("0123456789", exc=ValueError, options=opts(**kw))
    assert own == message
    assert d.code == "velmo.parse.value" and d.start_index is None and d.end_line is None


def test_claims_in_text_split_it():
    src = "ab {% x %} cd"
    t = parse(src, options=opts([FS(3, 10, "jinja", 7, True)]))
    kinds = [type(e).__name__ for e in t.elements]
    assert kinds == ["TemplateElement_Text", "TemplateElement_Foreign", "TemplateElement_Text"]
    part = t.elements[1][0]
    assert (part.token.content, part.provider, part.ordinal, part.may_control_body) == ("{% x %}", "jinja", 7, True)
    whole = parse(src, options=opts([FS(0, len(src), "j")]))
    assert [type(e).__name__ for e in whole.elements] == ["TemplateElement_Foreign"]


def test_claims_between_attributes_and_in_values():
    src = "<div {% a %} class=\"x\" {% b %}></div>"
    d = nodes(parse(src, options=opts([FS(5, 12, "j", 0), FS(23, 30, "j", 1)])))[0]
    assert [p.token.content for p in d.start_tag.foreign_parts] == ["{% a %}", "{% b %}"]
    src = "<div title=\"{% a %}\"></div>"
    d = nodes(parse(src, options=opts([FS(12, 19, "j")])))[0]
    assert [p.token.content for p in d.start_tag.attrs[0].foreign_parts] == ["{% a %}"]


@needs_python
@pytest.mark.parametrize("src, needle, message", [
    ("<div {% a %} vl-if=\"x\"></div>", "{% a %}",
     "FOREIGN_SPAN_UNSUPPORTED_POSITION: a foreign raw start tag cannot also use Velmo dynamic or extension-owned "
     "attributes"),
    ("<div {% a %} :vl-text=\"t\"></div>", "{% a %}",
     "FOREIGN_SPAN_UNSUPPORTED_POSITION: a foreign raw start tag cannot also use Velmo dynamic or extension-owned "
     "attributes"),
    ("<vl-card {% a %}></vl-card>", "{% a %}",
     "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source cannot create or remove component inputs between attributes"),
    ("<span {% a %} />", "{% a %}",
     "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source on a non-void self-closing tag would bypass Velmo's "
     "expansion semantics"),
    ("<div title {% a %}= \"x\"></div>", "{% a %}",
     "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source cannot own a tag name, attribute name, or partial attribute"),
    ("<p vl-if=\"{% a %}\"></p>", "{% a %}",
     "FOREIGN_SPAN_UNSUPPORTED_POSITION: a Velmo expression attribute cannot contain foreign source"),
    ("<p>{{ {% a %} }}</p>", "{{ {% a %} }}",
     "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source must own the complete template expression"),
])
def test_claim_positions_refused(src, needle, message):
    s, e = span_of(src, needle)
    own, d = failure(src, options=opts([FS(*span_of(src, "{% a %}"), "j")]))
    assert own == message
    assert (d.start_index, d.end_index) == (s, e)


@pytest.mark.parametrize("src", ["<br {% a %} />", "<BR {% a %} />", "<div data-x=\"1\" {% a %}></div>",
                                 "<vl-card title=\"{% a %}\"></vl-card>"])
def test_claim_positions_accepted(src):
    parse(src, options=opts([FS(*span_of(src, "{% a %}"), "j")]))


def test_claim_in_template_value_is_listed_on_the_attribute():
    src = "<p vl-x=\"<>a {% a %} b</>\"></p>"
    a = nodes(parse(src, options=opts([FS(*span_of(src, "{% a %}"), "j")])))[0].start_tag.attrs[0]
    assert a.kind == tp.HtmlAttrKind.Template
    assert [p.token.content for p in a.foreign_parts] == ["{% a %}"]


def test_tag_name_claim_in_comment_text():
    src = "<!-- <div {% a %} -->"
    s, e = span_of(src, "iv {% a %}")[0] + 1, span_of(src, "{% a %}")[1]
    s = src.index("v {")
    own, _ = failure(src, options=opts([FS(s, e, "j")]))
    assert own == f"FOREIGN_SPAN_UNSUPPORTED_POSITION: provider j span {s}..{e} cannot own a tag name"
    ok = "<!-- <div> {% a %} -->"
    parse(ok, options=opts([FS(*span_of(ok, "{% a %}"), "j")]))


@needs_python
def test_masking_keeps_line_structure():
    src = "a\tb\r\nc<p>{{ x }}</p>"
    t = parse(src, options=opts([FS(0, 6, "j")]))
    assert nodes(t)[0].start_tag.token.line_col == (2, 2)


def test_unplaced_claim():
    src = "<p></p {% a %}>"
    s, e = span_of(src, "{% a %}")
    fails_with(src, f"FOREIGN_SPAN_UNSUPPORTED_POSITION: provider j span {s}..{e} has no supported Velmo source owner",
               (s, e), options=opts([FS(s, e, "j")]))
