"""Projected parses and random claim sets: positions in the root text, never a crash."""
import pytest
from hypothesis import HealthCheck, assume, given, settings, strategies as st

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


@SETTINGS
@given(st.data())
def test_random_claims_never_crash(data):
    src = data.draw(templates())
    spans = data.draw(random_claims(src))
    try:
        t = parse(src, options=opts(spans))
    except ValueError as e:
        assert e.diagnostic.code == "velmo.parse.value"
        return
    except SyntaxError as e:
        assert e.diagnostic.code == "velmo.parse.syntax"
        return
    # Every claim is placed exactly once, holding the bytes it claims.
    got = sorted((p.provider, p.ordinal, p.token.start_index, p.token.content) for p in foreign_parts(t))
    rb = src.encode()
    assert got == sorted((s.provider, s.ordinal, s.start_byte, rb[s.start_byte:s.end_byte].decode()) for s in spans)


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
