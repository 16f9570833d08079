"""Projected parses and random claim sets: positions in the root text, never a crash."""
import re

import pytest
from hypothesis import HealthCheck, assume, event, given, settings, strategies as st

from claim_helpers import FS, byte_span, failure, foreign_parts, line_col, needs_python, opts, parse, tokens, tp
from template_gen import char_boundaries, number_marks, templates

SETTINGS = settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def outcome(src, **kw):
    """The parse result, or (code, own message, start, end) of its error."""
    try:
        return parse(src, **kw)
    except (SyntaxError, ValueError) as e:
        d = e.diagnostic
        own = d.message.rsplit("\n", 1)[-1] if d.code == "velmo.parse.syntax" else d.message
        return d.code, own, d.start_index, d.end_index


@needs_python
def test_token_at_the_start_of_the_piece():
    root = "ab\n\u00e9c<p>{{ x }}</p>tail"
    s, e = byte_span(root, "<p>{{ x }}</p>")
    t = parse(root.encode()[s:e].decode(), options=opts(offset=s, root=root))
    start = t.elements[0][0].start_tag.token
    assert (start.start_index, start.end_index, start.line_col) == (s, s + 3, (2, 3))
    x = t.used_variables[0]
    assert (x.content, x.start_index, x.line_col) == ("x", s + 6, (2, 9))


def test_projected_errors_are_located_in_the_root():
    root = "l1\nl2 <p>{{ x </p> rest"
    piece = "<p>{{ x </p>"
    s, e = byte_span(root, piece)
    code, own, start, _ = outcome(piece, options=opts(offset=s, root=root))
    plain = outcome(piece)
    assert code == "velmo.parse.syntax"
    assert own == plain[1]
    assert start == plain[2] + s
    with pytest.raises(SyntaxError) as info:
        parse(piece, options=opts(offset=s, root=root))
    d = info.value.diagnostic
    assert (d.start_line, d.start_column) == line_col(root, d.start_index)


def test_projected_piece_with_claims():
    root = "{% if %}<p>a {% b %}</p>{% endif %}"
    s, e = byte_span(root, "<p>a {% b %}</p>")
    piece = root.encode()[s:e].decode()
    b = byte_span(root, "{% b %}")
    t = parse(piece, options=opts([FS(*b, "j")], offset=s, root=root))
    part = foreign_parts(t)[0]
    assert (part.token.start_index, part.token.content) == (b[0], "{% b %}")
    # A claim of the root outside the piece is refused.
    own, _ = failure(piece, exc=ValueError, options=opts([FS(0, 8, "j")], offset=s, root=root))
    assert own == f"Foreign span for provider j falls outside projected template bytes {s}..{e}: 0..8"


@SETTINGS
@given(templates(), st.text(max_size=8), st.text(max_size=8))
def test_projected_parse_equals_plain_parse_shifted(src, prefix, suffix):
    root = prefix + src + suffix
    off = len(prefix.encode())
    plain = outcome(src)
    projected = outcome(src, options=opts(offset=off, root=root))
    if isinstance(plain, tuple):
        assert isinstance(projected, tuple)
        assert projected[:2] == plain[:2]
        if plain[2] is not None:
            assert (projected[2], projected[3]) == (plain[2] + off, plain[3] + off)
        return
    rb = root.encode()
    a, b = tokens(plain), tokens(projected)
    assert len(a) == len(b)
    for p, q in zip(a, b):
        assert (q.content, q.start_index, q.end_index) == (p.content, p.start_index + off, p.end_index + off)
        if not q.content.isidentifier():  # variable names may be normalised
            assert rb[q.start_index:q.end_index].decode() == q.content
        assert q.line_col == line_col(root, q.start_index)


@needs_python
@SETTINGS
@given(templates(with_marks=True), st.data())
def test_markers_at_text_positions_are_placed(marked, data):
    src, snippets = number_marks(marked)
    spans = [FS(*byte_span(src, s), "p" + str(i % 2), i, bool(i % 3 == 0)) for i, s in enumerate(snippets)]
    spans = data.draw(st.permutations(spans))
    t = parse(src, options=opts(spans))
    parts = foreign_parts(t)
    assert sorted((p.token.content, p.provider, p.ordinal, p.may_control_body) for p in parts) == \
        sorted((src.encode()[s.start_byte:s.end_byte].decode(), s.provider, s.ordinal, s.may_control_body)
               for s in spans)
    for p in parts:
        assert p.token.line_col == line_col(src, p.token.start_index)


@st.composite
def random_claims(draw, src):
    cuts = sorted(set(draw(st.lists(st.sampled_from(char_boundaries(src)), min_size=2, max_size=10))))
    spans = []
    for i in range(0, len(cuts) - 1, 2):
        spans.append(FS(cuts[i], cuts[i + 1], draw(st.sampled_from(["a", "b"])), i))
    return spans


# Pieces that reach the other owners of claims: start tags, plain and template attribute values, directives,
# components and fills, raw blocks; and stray syntax that the masking may complete or break.
EXTRA = ["<p title=\"t\u00e9 x\" data-k=1>", "</p>", "<p vl-x=\"<>a{{ y }}<b c='d'>e</b></>\">", "<br x/>",
         "<vl-card title=\"z\">", "</vl-card>", "<vl-MyComp><vl-fill name=\"s\">", "</vl-fill></vl-MyComp>",
         "<span/>", "<li vl-for=\"i in xs\">", "</li>", "<vl-raw>{{ r }}<i></vl-raw>", "<", ">", "\"", "</",
         "{{", "}}", "<!--", "-->"]


@st.composite
def rough_templates(draw):
    return "".join(draw(st.lists(st.one_of(templates(), st.sampled_from(EXTRA)), max_size=6)))


CLAIM_MESSAGE = re.compile(r"FOREIGN_SPAN_UNSUPPORTED_POSITION: provider (.+) span (\d+)\.\.(\d+) (.+)")


def check_documented_error(e, root, spans, off, end):
    d = e.diagnostic
    if isinstance(e, ValueError):
        # Valid claims leave one value error: a claim that crosses a nested template's text.
        assert d.code == "velmo.parse.value" and d.start_index is None
        own = d.message[len("Parse error: "):]
        assert re.fullmatch(r"Foreign span for provider .+ crosses a nested template boundary: "
                            r"\d+\.\.\d+ versus \d+\.\.\d+", own), own
        return
    assert d.code == "velmo.parse.syntax"
    # Located in the root text, inside the piece, on character boundaries, with the root's line and column.
    assert off <= d.start_index <= d.end_index <= end
    rb = root.encode()
    rb[d.start_index:d.end_index].decode()
    assert (d.start_line, d.start_column) == line_col(root, d.start_index)
    own = d.message.rsplit("\n", 1)[-1].split(" = ", 1)[1]
    m = CLAIM_MESSAGE.fullmatch(own)
    if m:
        provider, s, e_, rest = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
        assert (provider, s, e_) in {(c.provider, c.start_byte, c.end_byte) for c in spans}
        if rest == "crosses a Velmo source boundary":
            assert s <= d.start_index and d.end_index <= e_ and (d.start_index, d.end_index) != (s, e_)
        else:
            assert rest in ("cannot own a tag name", "has no supported Velmo source owner")
            assert (d.start_index, d.end_index) == (s, e_)


@st.composite
def random_claims_in(draw, src, off):
    cuts = sorted(set(draw(st.lists(st.sampled_from(char_boundaries(src)), min_size=2, max_size=10))))
    spans = []
    for i in range(0, len(cuts) - 1, 2):
        spans.append(FS(cuts[i] + off, cuts[i + 1] + off, draw(st.sampled_from(["a", "b", "\u00e9"])), i,
                        draw(st.booleans())))
    return draw(st.permutations(spans))


@SETTINGS
@given(st.data())
def test_random_claims_never_crash(data):
    src = data.draw(st.one_of(templates(), rough_templates()))
    prefix, suffix = data.draw(st.sampled_from([("", ""), ("ab\n\u00e9", "tail"), ("<p>", "</p>")]))
    root = prefix + src + suffix
    off = len(prefix.encode())
    spans = data.draw(random_claims_in(src, off))
    options = opts(spans, off, root) if prefix else opts(spans)
    try:
        t = parse(src, options=options)
    except (ValueError, SyntaxError) as e:
        event(type(e).__name__ + (" (claim)" if "FOREIGN_SPAN" in e.diagnostic.message else ""))
        check_documented_error(e, root, spans, off, off + len(src.encode()))
        return
    event("parsed" + (" with claims" if spans else ""))
    # Every claim is placed exactly once, holding the bytes it claims.
    got = sorted((p.provider, p.ordinal, p.token.start_index, p.token.content, p.may_control_body)
                 for p in foreign_parts(t))
    rb = root.encode()
    assert got == sorted((s.provider, s.ordinal, s.start_byte, rb[s.start_byte:s.end_byte].decode(),
                          s.may_control_body) for s in spans)
    for q in tokens(t):
        if not q.content.isidentifier():  # variable names may be normalised
            assert rb[q.start_index:q.end_index].decode() == q.content
        assert q.line_col == line_col(root, q.start_index)


@needs_python
@SETTINGS
@given(templates(with_marks=True), st.text(max_size=6), st.text(max_size=6))
def test_projected_claims_equal_plain_claims_shifted(marked, prefix, suffix):
    src, snippets = number_marks(marked)
    root = prefix + src + suffix
    off = len(prefix.encode())
    spans = [FS(*byte_span(src, s), "p", i) for i, s in enumerate(snippets)]
    shifted = [FS(s.start_byte + off, s.end_byte + off, s.provider, s.ordinal) for s in spans]
    plain = parse(src, options=opts(spans))
    projected = parse(src, options=opts(shifted, offset=off, root=root))
    a, b = tokens(plain), tokens(projected)
    assert [(t.content, t.start_index + off) for t in a] == [(t.content, t.start_index) for t in b]
    assert all(t.line_col == line_col(root, t.start_index) for t in b)
