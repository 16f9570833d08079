"""parse_template(options=...): the window and claim checks, masking, placement of claims."""
import re

import pytest
from hypothesis import event, given, settings, strategies as st

from claim_helpers import FS, byte_span, claim, failure, foreign_parts, kinds, needs_python, opts, parse, tp
from template_gen import char_boundaries

SRC10 = "0123456789"


# ---- the checks, in their order ----

@pytest.mark.parametrize("src, options, message", [
    # The projected window.
    (SRC10, opts(offset=3), "Projected template range 3..13 is invalid for 10 root-source bytes"),
    ("abc", opts(offset=1, root="\u00e9abc"), "Projected template range 1..4 is invalid for 5 root-source bytes"),
    ("ab", opts(offset=0, root="ac\u00e9"), "Projected template input does not match root_source bytes 0..2"),
    ("abc", opts(offset=2, root="abcd"), "Projected template range 2..5 is invalid for 4 root-source bytes"),
    ("abd", opts(offset=1, root="xabcy"), "Projected template input does not match root_source bytes 1..4"),
    ("ab", opts(offset=2**64 - 1, root="ab"), "Projected template source range overflows usize"),
    # The window is checked before any claim.
    ("abc", opts([FS(0, 0, "")], offset=5), "Projected template range 5..8 is invalid for 3 root-source bytes"),
    # One rule per row, in the order they are tested.
    (SRC10, opts([FS(1, 2, "")]), "Foreign span provider must be a non-empty string"),
    (SRC10, opts([FS(3, 1, "")]), "Foreign span provider must be a non-empty string"),
    (SRC10, opts([FS(2, 2, "p")]), "Foreign span for provider p must satisfy start_byte < end_byte, got 2..2"),
    (SRC10, opts([FS(4, 2, "p")]), "Foreign span for provider p must satisfy start_byte < end_byte, got 4..2"),
    # An empty claim inside a character: the range rule is tested before the boundary rule.
    ("a\u00e9b", opts([FS(2, 2, "p")]), "Foreign span for provider p must satisfy start_byte < end_byte, got 2..2"),
    (SRC10, opts([FS(2, 11, "p")]), "Foreign span for provider p is out of bounds for 10 source bytes: 2..11"),
    ("a\u00e9b", opts([FS(1, 9, "p")]), "Foreign span for provider p is out of bounds for 4 source bytes: 1..9"),
    ("a\u00e9b", opts([FS(2, 3, "p")]), "Foreign span for provider p must begin and end on UTF-8 boundaries: 2..3"),
    ("a\u00e9b", opts([FS(0, 2, "p")]), "Foreign span for provider p must begin and end on UTF-8 boundaries: 0..2"),
    ("cd", opts([FS(0, 3, "p")], offset=2, root="abcd"),
     "Foreign span for provider p falls outside projected template bytes 2..4: 0..3"),
    ("ab", opts([FS(1, 3, "p")], offset=0, root="abcd"),
     "Foreign span for provider p falls outside projected template bytes 0..2: 1..3"),
    (SRC10, opts([FS(1, 2, "a", 4), FS(6, 7, "a", 4)]), "Foreign span claim ID is duplicated for provider a, ordinal 4"),
    # Boundaries before the window; the window before duplicate identities.
    ("abc", opts([FS(1, 3, "p")], offset=2, root="\u00e9abc"),
     "Foreign span for provider p must begin and end on UTF-8 boundaries: 1..3"),
    ("ab", opts([FS(2, 3, "a"), FS(4, 6, "a")], offset=2, root="xxabyy"),
     "Foreign span for provider a falls outside projected template bytes 2..4: 4..6"),
    # Every per-claim test runs before the overlap test.
    (SRC10, opts([FS(1, 5, "a"), FS(2, 3, "a")]), "Foreign span claim ID is duplicated for provider a, ordinal 0"),
    (SRC10, opts([FS(5, 9, "a"), FS(8, 10, "b")]), "Foreign spans overlap: provider a owns 5..9, provider b owns 8..10"),
    # Reported in sorted order whatever the input order; equal ranges sort by provider bytes.
    (SRC10, opts([FS(8, 10, "b"), FS(5, 9, "a")]), "Foreign spans overlap: provider a owns 5..9, provider b owns 8..10"),
    (SRC10, opts([FS(1, 2, "\u00e9"), FS(1, 2, "z")]), "Foreign spans overlap: provider z owns 1..2, provider \u00e9 owns 1..2"),
    (SRC10, opts([FS(7, 30, "late"), FS(1, 1, "early")]),
     "Foreign span for provider early must satisfy start_byte < end_byte, got 1..1"),
])
def test_option_errors(src, options, message):
    own, _ = failure(src, exc=ValueError, options=options)
    assert own == message


def test_touching_claims_are_accepted():
    t = parse(SRC10, options=opts([FS(5, 9, "a"), FS(9, 10, "b"), FS(0, 5, "c")]))
    assert [(p.token.content, p.provider) for p in foreign_parts(t)] == [("01234", "c"), ("5678", "a"), ("9", "b")]
    assert kinds(t) == ["Foreign"] * 3


# ---- the fast path and the full path ----

@pytest.mark.parametrize("src", ["", "<p>{{ x }}</p>", "<div vl-if=\"a\">{# c #}<br></div>", "<p>"])
@pytest.mark.parametrize("lang", [None, "python"])
def test_default_options_behave_as_no_options(src, lang):
    def outcome(**kw):
        try:
            return parse(src, lang, **kw)
        except SyntaxError as e:
            return e.diagnostic
    assert repr(outcome(options=tp.ParseOptions())) == repr(outcome())
    # The full path over a root equal to the source reports the same positions.
    assert repr(outcome(options=opts(root=src))) == repr(outcome())


def test_options_do_not_bypass_the_language():
    with pytest.raises(ValueError, match="Unknown language"):
        parse("x", "cobol", options=opts(root="x"))


# ---- masking ----

@needs_python
def test_masked_bytes_keep_offsets_and_lines():
    src = "a\tb\r\nc\u00e9<p>{{ x }}</p>"
    t = parse(src, options=opts([FS(0, byte_span(src, "<p>")[0], "j")]))
    p = t.elements[1][0]
    assert (p.start_tag.token.start_index, p.start_tag.token.line_col) == (8, (2, 3))
    assert t.elements[0][0].token.content == "a\tb\r\nc\u00e9"


def test_masking_hides_markup_from_the_grammar():
    # Unclaimed, these bytes are an unclosed tag and an unclosed expression.
    src = "x <div {{ y"
    failure(src)
    t = parse(src, options=opts([FS(2, len(src), "j")]))
    assert kinds(t) == ["Text", "Foreign"]
    assert t.elements[1][0].token.content == "<div {{ y"


# ---- where claims are placed ----

def test_claim_records_the_span_fields():
    src = "ab {% x %} cd"
    t = parse(src, options=opts([claim(src, "{% x %}", "jinja", 7, flag=True)]))
    assert kinds(t) == ["Text", "Foreign", "Text"]
    part = t.elements[1][0]
    assert (part.token.content, part.token.start_index, part.token.end_index, part.token.line_col) == \
        ("{% x %}", 3, 10, (1, 4))
    assert (part.provider, part.ordinal, part.may_control_body) == ("jinja", 7, True)
    assert [e[0].token.content for e in t.elements if isinstance(e, tp.TemplateElement.Text)] == ["ab ", " cd"]


@pytest.mark.parametrize("src, needle, where", [
    ("<p>a {% x %} b</p>", "{% x %}", "body"),
    ("<!-- {% x %} -->", "{% x %}", "top"),
    ("<!DOCTYPE {% x %}>", "{% x %}", "top"),
    ("<script>let a = {% x %};</script>", "{% x %}", "body"),
    ("<style>{% x %}</style>", "{% x %}", "body"),
    ("<vl-raw>{{ {% x %} }}</vl-raw>", "{% x %}", "body"),
    ("<div {% x %} class=\"a\"></div>", "{% x %}", "tag"),
    ("<div title=\"a {% x %}\"></div>", "{% x %}", "attr"),
    ("<p vl-x=\"<>a {% x %} b</>\"></p>", "{% x %}", "attr"),
])
def test_claim_places(src, needle, where):
    t = parse(src, options=opts([claim(src, needle, "j", 3)]))
    parts = foreign_parts(t)
    assert [(p.token.content, p.ordinal) for p in parts] == [(needle, 3)]
    if where == "top":
        assert "Foreign" in kinds(t)
    elif where == "body":
        assert "Foreign" in kinds(t.elements[0][0].body)
    elif where == "tag":
        assert len(t.elements[0][0].start_tag.foreign_parts) == 1
    else:
        assert [len(a.foreign_parts) for a in t.elements[0][0].start_tag.attrs] == [1]


def test_claim_covering_a_whole_run_leaves_no_text():
    src = "<p>{% x %}</p>"
    t = parse(src, options=opts([claim(src, "{% x %}")]))
    assert kinds(t.elements[0][0].body) == ["Foreign"]


def test_each_claim_is_placed_once_in_claim_order():
    src = "<div {% a %}>{% b %}<br {% c %}>{% d %}</div>"
    spans = [claim(src, n, "j", i) for i, n in enumerate(["{% d %}", "{% c %}", "{% a %}", "{% b %}"])]
    t = parse(src, options=opts(spans))
    assert sorted(p.token.content for p in foreign_parts(t)) == ["{% a %}", "{% b %}", "{% c %}", "{% d %}"]
    assert kinds(t.elements[0][0].body) == ["Foreign", "Node", "Foreign"]


# ---- refusals ----

UNPLACED = "FOREIGN_SPAN_UNSUPPORTED_POSITION: provider j span {}..{} has no supported Velmo source owner"
WHOLE_EXPR = "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source must own the complete template expression"
TAG_NAME = "FOREIGN_SPAN_UNSUPPORTED_POSITION: provider j span {}..{} cannot own a tag name"


@pytest.mark.parametrize("src, needle", [
    ("<p>{# {% a %} #}</p>", "{% a %}"),        # inside a template comment
    ("<p></p {% a %}>", "{% a %}"),             # inside an end tag
    ("<script>{# {% a %} #}</script>", "{% a %}"),
])
def test_unplaced_claim_is_located_on_the_claim(src, needle):
    s, e = byte_span(src, needle)
    own, d = failure(src, options=opts([FS(s, e, "j")]))
    assert own == UNPLACED.format(s, e)
    assert (d.code, d.start_index, d.end_index) == ("velmo.parse.syntax", s, e)


def test_unplaced_check_reports_the_first_in_sorted_order():
    src = "{# {% a %} #}{# {% b %} #}"
    a, b = claim(src, "{% a %}", ordinal=1), claim(src, "{% b %}", ordinal=0)
    own, _ = failure(src, options=opts([b, a]))
    assert own == UNPLACED.format(a.start_byte, a.end_byte)


def test_build_errors_win_over_unplaced_claims():
    src = "{# {% a %} #}<p>"
    own, _ = failure(src, options=opts([claim(src, "{% a %}")]))
    assert own.startswith("Unclosed tag <p>")


@pytest.mark.parametrize("src, needle", [
    ("{{ a {% x %} }}", "{% x %}"),
    ("{{ a + b }}", "+ b"),
    ("<script>{{ a {% x %} }}</script>", "{% x %}"),
    ("<title>x{{ a + b }}</title>", "+ b"),
])
def test_claim_overlapping_an_expression(src, needle):
    own, d = failure(src, options=opts([claim(src, needle)]))
    assert own == WHOLE_EXPR
    assert d.code == "velmo.parse.syntax"


@pytest.mark.parametrize("src, needle, ok", [
    ("<!-- <di{% a %} -->", "{% a %}", False),
    ("<!-- <div{% a %} -->", "v{% a %}", False),
    ("<!-- </div{% a %} -->", "div{% a %}", False),
    ("<!-- <div> {% a %} -->", "{% a %}", True),
    ("<!-- <div {% a %} -->", "{% a %}", True),   # after the name: allowed
    ("<!-- a < {% a %} -->", "{% a %}", True),      # "<" not followed by a letter
])
def test_tag_name_rule_in_text(src, needle, ok):
    c = claim(src, needle)
    if ok:
        assert len(foreign_parts(parse(src, options=opts([c])))) == 1
    else:
        own, d = failure(src, options=opts([c]))
        assert own == TAG_NAME.format(c.start_byte, c.end_byte)
        assert (d.start_index, d.end_index) == (c.start_byte, c.end_byte)


def test_many_claims_in_one_long_run():
    # Each claim is checked against the tag-name rule; a long run with many
    # claims must not rescan the text before each one.
    n = 20000
    src = "xxxxF" * n
    spans = [FS(5 * i + 4, 5 * i + 5, "j", i) for i in range(n)]
    t = parse(src, options=opts(spans))
    assert len(t.elements) == 2 * n


# ---- the checks against a model of their rules ----

def model_error(src, spans, offset, root):
    """The first refusal of the window and claim checks, taken step by step from their rules; None if valid."""
    rb, sb = (src if root is None else root).encode(), src.encode()
    end = offset + len(sb)
    if end >= 2**64:
        return "Projected template source range overflows usize"

    def boundary(o):
        return o == len(rb) or (o < len(rb) and not 0x80 <= rb[o] <= 0xBF)

    if not boundary(offset) or not boundary(end):
        return f"Projected template range {offset}..{end} is invalid for {len(rb)} root-source bytes"
    if rb[offset:end] != sb:
        return f"Projected template input does not match root_source bytes {offset}..{end}"
    claims = sorted(spans, key=lambda c: (c.start_byte, c.end_byte, c.provider.encode(), c.ordinal))
    seen = set()
    for c in claims:
        p, s, e = c.provider, c.start_byte, c.end_byte
        if not p:
            return "Foreign span provider must be a non-empty string"
        if s >= e:
            return f"Foreign span for provider {p} must satisfy start_byte < end_byte, got {s}..{e}"
        if e > len(rb):
            return f"Foreign span for provider {p} is out of bounds for {len(rb)} source bytes: {s}..{e}"
        if not boundary(s) or not boundary(e):
            return f"Foreign span for provider {p} must begin and end on UTF-8 boundaries: {s}..{e}"
        if s < offset or e > end:
            return f"Foreign span for provider {p} falls outside projected template bytes {offset}..{end}: {s}..{e}"
        if (p, c.ordinal) in seen:
            return f"Foreign span claim ID is duplicated for provider {p}, ordinal {c.ordinal}"
        seen.add((p, c.ordinal))
    for a, b in zip(claims, claims[1:]):
        if b.start_byte < a.end_byte:
            return (f"Foreign spans overlap: provider {a.provider} owns {a.start_byte}..{a.end_byte}, "
                    f"provider {b.provider} owns {b.start_byte}..{b.end_byte}")
    return None


@st.composite
def windows_and_claims(draw):
    """Mostly sound windows and claims on character boundaries, with every kind of fault mixed in."""
    root = draw(st.text(st.sampled_from("ab<>\n\u00e9\u20ac"), max_size=12))
    rb = root.encode()
    bounds = char_boundaries(root)
    anywhere = st.integers(0, len(rb) + 2)
    kind = draw(st.integers(0, 19))
    with_root = kind < 4 or draw(st.booleans())  # the faulty windows need the root
    offset = 2**64 - 1 if kind == 0 else draw(anywhere if kind == 1 else st.sampled_from(bounds))
    end = draw(anywhere if kind == 2 else st.sampled_from([b for b in bounds if b >= offset] or [offset]))
    if not with_root:
        offset, end = 0, len(rb)
    piece = rb[offset:end]
    if offset >= 2**63:
        piece = b"x"  # the window's end overflows
    elif piece and kind == 3:
        piece = piece[:-1] + b"z"  # differs from the root's bytes
    src = piece.decode("utf-8", "replace")
    inside = [b for b in bounds if offset <= b <= end] or [0]

    @st.composite
    def span(draw):
        a, b = sorted(draw(st.lists(st.sampled_from(inside), min_size=2, max_size=2, unique=len(inside) > 1)))
        if draw(st.integers(0, 4)) == 0:
            a, b = draw(anywhere), draw(anywhere)
        return FS(a, b, draw(st.sampled_from(["a", "a", "b", "B", "\u00e9", ""])), draw(st.integers(0, 2)),
                  draw(st.booleans()))

    spans = draw(st.lists(span(), max_size=4))
    return src, spans, offset, root if with_root else None


@settings(max_examples=400, deadline=None)
@given(windows_and_claims())
def test_checks_follow_their_rules_in_order(case):
    src, spans, offset, root = case
    want = model_error(src, spans, offset, root)
    event("valid" if want is None else re.sub(r"\d+|provider \S+", "_", want))
    try:
        parse(src, options=opts(spans, offset, root))
    except ValueError as e:
        got = e.diagnostic.message[len("Parse error: "):]
        if want is not None:
            assert got == want
        else:  # only a nested template may still refuse a valid claim with a value error
            assert "crosses a nested template boundary" in got, got
        return
    except SyntaxError:
        pass
    assert want is None
