"""i18n.TextCatalog: every construction error in the order of its checks, the
format and entries results, the binding's arguments, and agreement with
fluent.syntax on texts (multi-line values) and on which entries are broken."""
import inspect
import re

import pytest
from fluent.syntax import FluentParser, ast
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

from fluent_oracle import Bytes
from velmo_core._rust import i18n

TextCatalog = i18n.TextCatalog


def build(source, locale="en", origin="app.ftl"):
    return TextCatalog(locale, source, origin)


def refusal(source, locale="en"):
    with pytest.raises(ValueError) as info:
        build(source, locale)
    assert type(info.value) is ValueError
    return str(info.value)


EXPR = "unsupported Fluent expression in app.ftl, message {}; TextCatalog accepts only text values and attributes"
BIDI = "authored bidi-control character in app.ftl, message {}"


@pytest.mark.parametrize("locale, source, message", [
    # The locale first, shown as given, whatever the source holds.
    ("en_US", "a = x\n", 'invalid Fluent locale "en_US": The given language subtag is invalid'),
    ("", "a = x\n", 'invalid Fluent locale "": The given language subtag is invalid'),
    ("en-u", "a = x\n", 'invalid Fluent locale "en-u": Invalid extension'),
    ("en-US-x", "a = x\n", 'invalid Fluent locale "en-US-x": Invalid extension'),
    ("en-u-ca-gregory-u-nu-arab", "a = x\n", 'invalid Fluent locale "en-u-ca-gregory-u-nu-arab": Duplicated extension'),
    ("en-US-abcdefghi", "a = x\n", 'invalid Fluent locale "en-US-abcdefghi": Invalid subtag'),
    ('e"n\t', "a = {", 'invalid Fluent locale "e\\"n\\t": The given language subtag is invalid'),
    # Every parser error, in source order, each with the entry it spoiled.
    ("en", "1bad\nok = fine\n-t =\n",
     'invalid Fluent source in app.ftl: [Expected one of "a-zA-Z" at bytes 0..1 in entry 0..5, '
     'Expected a term field for "t" at bytes 15..20 in entry 15..20]'),
    # A parser error comes before every entry problem, even an earlier one.
    ("en", "-t = x\na = { $x }\nb = {\n",
     'invalid Fluent source in app.ftl: [Expected an inline expression at bytes 24..25 in entry 18..24]'),
    # Entries in source order.
    ("en", "-brand = X\na = { $x }\n", 'unsupported Fluent term "brand" in app.ftl; use CatalogCompiler for linked terms'),
    ("en", "a = { $x }\n-brand = X\n", EXPR.format('"a"')),
    # Within a message: the duplicate id, the value, then each attribute
    # (its duplicate name before its pattern).
    ("en", "a = x\na = { $x }\n", 'duplicate Fluent message ID "a" in app.ftl'),
    ("en", "a = x\na = x\n", 'duplicate Fluent message ID "a" in app.ftl'),
    ("en", "a = { $x }\n    .t = { $y }\n", EXPR.format('"a"')),
    ("en", "a = x\n    .t = 1\n    .t = { $y }\n", 'duplicate Fluent attribute "t" on message "a" in app.ftl'),
    ("en", "a = x\n    .t = { $y }\n    .t = 1\n", EXPR.format('"a".t')),
    ("en", "a =\n    .t = \u200e\n    .t = 1\n", BIDI.format('"a".t')),
    # Any placeable, also a literal or a reference to a message of the source.
    ("en", 'a = { "{" }\n', EXPR.format('"a"')),
    ("en", "a = { 1 }\n", EXPR.format('"a"')),
    ("en", "b = x\na = { b }\n", EXPR.format('"a"')),
    ("en", "a = { NUMBER(1) }\n", EXPR.format('"a"')),
    ("en", "a = { $x ->\n   *[o] y\n}\n", EXPR.format('"a"')),
    # The first offending element decides between a bidi control and a placeable.
    ("en", "a = x\u200f { $y }\n", BIDI.format('"a"')),
    ("en", "a = { $y } \u200f\n", EXPR.format('"a"')),
    ("en", "a = one\n    two\u202e\n", BIDI.format('"a"')),
])
def test_construction_errors_in_order(locale, source, message):
    assert refusal(source, locale) == message


@pytest.mark.parametrize("control", ["\u061c", "\u200e", "\u200f", "\u202a", "\u202b", "\u202c", "\u202d",
                                     "\u202e", "\u2066", "\u2067", "\u2068", "\u2069"])
def test_every_bidi_control_in_text_is_refused_but_not_in_comments(control):
    assert refusal(f"a = x{control}y\n") == BIDI.format('"a"')
    for comment in ("#", "##", "###"):
        assert build(f"{comment} {control}\na = x\n").format("a") == "x"


@pytest.mark.parametrize("locale", ["EN-us", "en-US-u-nu-arab", "iw", "und", "sr-Latn-RS-x-private"])
def test_locales_that_are_accepted_play_no_part(locale):
    assert build("a = x\n", locale).format("a") == "x"


def test_format_entries_and_origin():
    source = ("# comment\n## group\n### resource\n"
              "apple = Apple\n    .title = T\n    .aria = A\n"
              "Zebra = Z\n"
              "menu =\n    .label = L\n"
              "multi =\n    one\n      two\n\n    three\n"
              "e = \u2028 tab\tend\n")
    catalog = build(source, origin="pkg/en.ftl")
    assert catalog.origin == "pkg/en.ftl"
    entries = catalog.entries()
    assert entries == [("Zebra", True, []), ("apple", True, ["aria", "title"]), ("e", True, []),
                       ("menu", False, ["label"]), ("multi", True, [])]
    assert entries is not catalog.entries() and entries[1][2] is not catalog.entries()[1][2]
    assert catalog.format("apple") == "Apple"
    assert catalog.format("apple", "aria") == "A"
    assert catalog.format("apple", attribute=None) == "Apple"
    assert catalog.format(message_id="menu", attribute="label") == "L"
    assert catalog.format("multi") == "one\n  two\n\nthree"
    assert catalog.format("e") == "\u2028 tab\tend"
    # Carriage returns end lines as line feeds do.
    assert build("m =\r\n    a\r\n    b\r\n").format("m") == "a\nb"


@pytest.mark.parametrize("args, message", [
    (("nope",), 'unknown Fluent message ID "nope"'),
    (("Apple",), 'unknown Fluent message ID "Apple"'),
    (("a\n",), 'unknown Fluent message ID "a\\n"'),
    (("menu",), 'message "menu" has no main value'),
    (("menu", "title"), 'message "menu" has no attribute "title"'),
    (("apple", ""), 'message "apple" has no attribute ""'),
    (("apple", "Title"), 'message "apple" has no attribute "Title"'),
    (("nope", "title"), 'unknown Fluent message ID "nope"'),
])
def test_format_errors_leave_the_catalog_usable(args, message):
    catalog = build("apple = Apple\n    .title = T\nmenu =\n    .label = L\n")
    with pytest.raises(ValueError) as info:
        catalog.format(*args)
    assert str(info.value) == message
    assert catalog.format("apple", "title") == "T"


def test_empty_and_comment_only_sources():
    for source in ("", "\n\n", "# a\n\n## b\n"):
        catalog = build(source)
        assert catalog.entries() == []
        with pytest.raises(ValueError, match='unknown Fluent message ID "a"'):
            catalog.format("a")


def test_binding_surface():
    assert TextCatalog.__doc__ == "A checked expression-free source unit kept for compatibility."
    assert TextCatalog.__text_signature__ == "(locale, source, origin)"
    assert TextCatalog.__module__ == "velmo_core.i18n"
    assert "TextCatalog" in i18n.__all__
    assert TextCatalog.format.__text_signature__ == "($self, message_id, attribute=None)"
    assert TextCatalog.entries.__text_signature__ == "($self)"
    assert inspect.getdoc(TextCatalog.format) is None and inspect.getdoc(TextCatalog.entries) is None
    assert inspect.isgetsetdescriptor(TextCatalog.origin) and TextCatalog.origin.__doc__ is None
    public = {n for n in dir(TextCatalog) if not n.startswith("_")}
    assert public == {"format", "entries", "origin"}
    catalog = TextCatalog(source="a = x\n", origin="o", locale="en")
    with pytest.raises(AttributeError):
        catalog.origin = "p"

    class Text(str):
        pass

    assert TextCatalog(Text("en"), Text("a = x\n"), Text("o")).origin == "o"


@pytest.mark.parametrize("args, kwargs, name", [
    ((1, "a = x\n", "o"), {}, "locale"),
    (("en", None, "o"), {}, "source"),
    (("en", "a = x\n", b"o"), {}, "origin"),
    (("en", "a = {", 1), {}, "origin"),  # arguments are converted before any check
])
def test_argument_types(args, kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        TextCatalog(*args, **kwargs)


def test_missing_arguments_and_surrogates():
    with pytest.raises(TypeError):
        TextCatalog("en", "a = x\n")
    with pytest.raises(TypeError):
        TextCatalog("en", "a = x\n", "o", "extra")
    with pytest.raises(UnicodeEncodeError):
        TextCatalog("en", "a = \ud800\n", "o")
    catalog = build("a = x\n")
    with pytest.raises(TypeError, match="argument 'message_id'"):
        catalog.format(None)
    with pytest.raises(TypeError, match="argument 'attribute'"):
        catalog.format("a", 1)
    with pytest.raises(TypeError):
        catalog.entries(1)


# ---- against fluent.syntax ----

WORDS = st.sampled_from(["a", "Bb", "\u00e9t\u00e9", "x y", "1", "-", ".", "*", "[", "]", "#", "\u2028", '"',
                         "\\", "\t", "  ", "\u4e2d"])
line = st.lists(WORDS, min_size=1, max_size=4).map("".join).filter(lambda s: s.strip(" ") != "")


@st.composite
def pattern(draw):
    first = draw(st.one_of(st.just(""), line))
    rest = draw(st.lists(st.tuples(st.integers(1, 6), st.one_of(st.just(""), line)), max_size=3))
    text = first
    for indent, content in rest:
        # A blank line may hold spaces, more or fewer than the indentation.
        text += "\n" + (" " * indent + content if content else " " * draw(st.integers(0, 8)))
    return text


@st.composite
def text_sources(draw):
    ids = draw(st.lists(st.from_regex(r"[a-zA-Z][a-zA-Z0-9_-]{0,3}", fullmatch=True), max_size=4, unique=True))
    out = []
    for mid in ids:
        attrs = draw(st.lists(st.from_regex(r"[a-z][a-z0-9]{0,2}", fullmatch=True), max_size=12, unique=True))
        entry = f"{mid} = {draw(pattern())}"
        for a in attrs:
            entry += f"\n    .{a} = {draw(line)}"
        out.append(entry + "\n")
    return "".join(out)


def reference_texts(source):
    """Message id to (value text or None, {attribute: text}), or None when
    fluent.syntax finds a problem in the source."""
    resource = FluentParser(with_spans=False).parse(source)
    out = {}
    for entry in resource.body:
        if isinstance(entry, ast.Junk):
            return None
        if isinstance(entry, ast.Message):
            def text(p):
                assert all(isinstance(el, ast.TextElement) for el in p.elements)
                return "".join(el.value for el in p.elements)
            out[entry.id.name] = (text(entry.value) if entry.value else None,
                                  {a.id.name: text(a.value) for a in entry.attributes})
    return out


SETTINGS = settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@SETTINGS
@given(text_sources())
def test_texts_agree_with_reference(source):
    expected = reference_texts(source)
    try:
        catalog = build(source)
    except ValueError as e:
        # Only a text the reference also refuses (a line that reads as syntax).
        assert expected is None or "expression" in str(e), (source, str(e))
        return
    assert expected is not None, source
    assert [e[0] for e in catalog.entries()] == sorted(expected, key=lambda k: k.encode())
    for mid, (value, attrs) in expected.items():
        assert catalog.format(mid) == value if value is not None else True
        for name, text in attrs.items():
            assert catalog.format(mid, name) == text


SPECIAL = ["{", "}", "[", "]", "*", ".", "=", "-", "#", "\n", " ", "a", "B", "1", '"', "\u00e9"]


@SETTINGS
@given(st.text(alphabet=st.sampled_from(SPECIAL), max_size=40))
def test_broken_entries_agree_with_reference(source):
    """Every entry that fluent.syntax turns into junk is reported, with the same
    span, and nothing else."""
    # The reference refuses a comment line without a line end at the very end.
    source = source if source.endswith("\n") or not source else source + "\n"
    # The reference also resumes at a line that begins with "[[" or "//", as an old syntax did.
    assume(not re.search(r"(^|\n)(\[\[|//)", source))
    resource = FluentParser().parse(source)
    to_bytes = Bytes(source)
    junk = [(to_bytes(e.span.start), to_bytes(e.span.end)) for e in resource.body if isinstance(e, ast.Junk)]
    try:
        build(source)
        ours = []
    except ValueError as e:
        text = str(e)
        if not text.startswith("invalid Fluent source"):
            ours = []
        else:
            ours = [(int(a), int(b)) for a, b in re.findall(r"in entry (\d+)\.\.(\d+)", text)]
    assert ours == junk, source
