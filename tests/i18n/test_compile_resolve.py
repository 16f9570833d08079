"""Compiled catalogs answer: CatalogCompiler.compile, then format, _resolve,
resolve_json and resolve_rich_json, against fluent.runtime formatting the
authored text; fallbacks, plural and exact selection, attributes, the
reference chains the compiler accepts, and arbitrary argument texts."""
import json
import re

import pytest
from hypothesis import given, settings, strategies as st

from compile_lib import cat, i18n, request

FSI, PDI = "\u2068", "\u2069"
EN = "app/en.ftl"

SOURCE = (
    "# @param {str} $name - who\n"
    "hello = Hello, { $name }!\n"
    "    .title = Greeting for { $name }\n"
    "# @param {str} $name - who\n"
    "# @param {int} $n - how many\n"
    "inbox = { $n ->\n"
    "    [0] { $name } has no messages\n"
    "    [one] { $name } has one message\n"
    "   *[other] { $name } has { NUMBER($n, profile: \"n\") } messages\n"
    "}\n"
    "# @param {Decimal} $d - amount\n"
    "amount = { $d ->\n    [1.50] one fifty\n   *[other] other\n}\n"
    "# @param {int} $k - place\n"
    "place = { NUMBER($k, type: \"ordinal\") ->\n    [one] first\n    [two] second\n    [few] third\n"
    "   *[other] later\n}\n"
    "# @param {Slot} $link - the link\n"
    "# @param {str} $name - who\n"
    "rich = Read { $link } now, { $name }.\n"
    "multi =\n    first line\n      indented\n\n    last\n"
    "ref = { hello.title } and { -brand }\n"
    "-brand = Velmo\n"
)
DE = "hello = Hallo, { $name }!\n    .title = Gruß an { $name }\n"
FORMATS = {"number": {"n": {}}}


@pytest.fixture(scope="module")
def catalog():
    text = request([cat(EN, SOURCE), cat("app/de.ftl", DE, locale="de")], active=("en", "de"),
                   packages=(("app", "en"),), formats=FORMATS)
    return i18n.CatalogCompiler().compile(text)


def args(**values):
    return json.dumps({k: {"type": t, "value": v} for k, (t, v) in values.items()})


def plain(text):
    return text.replace(FSI, "").replace(PDI, "")


@pytest.mark.parametrize("message,given,expected", [
    ("hello", {"name": ("str", "Ann")}, f"Hello, {FSI}Ann{PDI}!"),
    ("inbox", {"name": ("str", "Ann"), "n": ("int", "0")}, f"{FSI}Ann{PDI} has no messages"),
    ("inbox", {"name": ("str", "Ann"), "n": ("int", "1")}, f"{FSI}Ann{PDI} has one message"),
    ("inbox", {"name": ("str", "Ann"), "n": ("int", "1234")}, f"{FSI}Ann{PDI} has {FSI}1,234{PDI} messages"),
    ("amount", {"d": ("decimal", "1.5")}, "one fifty"),
    ("amount", {"d": ("decimal", "1.500")}, "one fifty"),
    ("amount", {"d": ("decimal", "1.49")}, "other"),
    ("place", {"k": ("int", "22")}, "second"),
    ("place", {"k": ("int", "13")}, "later"),
    ("place", {"k": ("int", "3")}, "third"),
    ("multi", {}, "first line\n  indented\n\nlast"),
    ("ref", {}, f"Greeting for {{$name}} and Velmo"),
])
def test_format(catalog, message, given, expected):
    if message == "ref":
        # A referenced message's variables are the referrer's: the compiler
        # gives ref the contract of hello.title.
        given = {"name": ("str", "Bo")}
        expected = f"Greeting for {FSI}Bo{PDI} and Velmo"
    assert catalog.format("en", message, args(**given)) == expected


def test_attribute_fallback_and_result_forms(catalog):
    name = args(name=("str", "Ann"))
    assert catalog.format("en", "hello", name, "title") == f"Greeting for {FSI}Ann{PDI}"
    assert catalog.format("de", "hello", name) == f"Hallo, {FSI}Ann{PDI}!"
    text, selected, fallback = catalog._resolve("de", "inbox", args(name=("str", "A"), n=("int", "2")))
    assert (plain(text), selected, fallback) == ("A has 2 messages", "en", True)
    assert catalog._resolve("de", "hello", name)[1:] == ("de", False)
    record = json.loads(catalog.resolve_json("de", "inbox", args(name=("str", "A"), n=("int", "2"))))
    assert record == {"text": text, "requested_locale": "de", "selected_locale": "en", "owner": "app",
                      "owner_source_locale": "en", "selected_layer": "base", "selected_path": EN,
                      "used_fallback": True}


def test_rich(catalog):
    out = json.loads(catalog.resolve_rich_json("en", "rich", args(name=("str", "Ann")), '["link"]'))
    assert out["segments"] == [{"type": "text", "value": "Read "}, {"type": "slot", "name": "link"},
                               {"type": "text", "value": f" now, {FSI}Ann{PDI}."}]
    with pytest.raises(i18n.I18nCompileError) as info:
        catalog.resolve_rich_json("en", "rich", args(name=("str", "Ann")), "[]")
    assert info.value.code == "I18N_SLOT_SET"


@pytest.mark.parametrize("locale,message,given", [
    ("en", "hello", {"name": "Ann"}),
    ("en", "inbox", {"name": "Ann", "n": 0}),
    ("en", "inbox", {"name": "Ann", "n": 1}),
    ("en", "multi", {}),
    ("de", "hello", {"name": "Ann"}),
])
def test_agrees_with_the_reference_runtime_on_authored_text(catalog, locale, message, given):
    from fluent.runtime import FluentBundle, FluentResource
    bundle = FluentBundle([locale], use_isolating=False)
    bundle.add_resource(FluentResource(SOURCE if locale == "en" else DE))
    want, errors = bundle.format_pattern(bundle.get_message(message).value, given)
    assert not errors
    wire = {k: ("str", v) if isinstance(v, str) else ("int", str(v)) for k, v in given.items()}
    assert plain(catalog.format(locale, message, args(**wire))) == want


def _attributes(count, word, order):
    return "".join(f"    .a{i} = {word} {i}" + (f" {{ m.a{i - 1} }}" if i % 2 else "") + "\n" for i in order(range(count)))


@pytest.mark.parametrize("count", [3, 8, 9, 40])
def test_every_attribute_of_a_message_against_the_reference_runtime(count):
    # Few attributes are searched in order, many through an index; the
    # translation lists them backwards.
    from fluent.runtime import FluentBundle, FluentResource
    sources = {"en": "m = value\n" + _attributes(count, "en", list), "de": "m = Wert\n" + _attributes(count, "de", reversed)}
    compiled = i18n.CatalogCompiler().compile(request(
        [cat(EN, sources["en"]), cat("app/de.ftl", sources["de"], locale="de")], active=("en", "de")))
    for locale, source in sources.items():
        bundle = FluentBundle([locale], use_isolating=False)
        bundle.add_resource(FluentResource(source))
        for i in range(count):
            want, errors = bundle.format_pattern(bundle.get_message("m").attributes[f"a{i}"])
            assert not errors and compiled.format(locale, "m", "{}", f"a{i}") == want


@pytest.mark.parametrize("count", [2, 9, 40])
def test_a_repeated_attribute_name_keeps_the_first(count):
    source = "m = v\n" + "".join(f"    .a{i} = x{i}\n" for i in range(count)) + "    .a1 = later\n"
    compiled = i18n.CatalogCompiler().compile(request([cat(EN, source)]))
    entry = json.loads(compiled.artifact_json())["manifest"]["en"]["m.a1"]
    assert compiled.format("en", "m", "{}", "a1") == "x1"
    assert source.encode()[entry["definition_start"]:entry["definition_end"]] == b"a1"
    assert entry["definition_start"] == source.index(".a1") + 1


def _chain(length):
    return "".join(f"a{i} = {{ a{i + 1} }}\n" for i in range(length - 1)) + f"a{length - 1} = end\n"


def _doubling(levels):
    return "".join(f"m{i} = {{ m{i + 1} }} {{ m{i + 1} }}\n" for i in range(levels)) + f"m{levels} = x\n"


def test_compiled_reference_chains():
    # The longest chain the compiler accepts resolves.
    deep = i18n.CatalogCompiler().compile(request([cat(EN, _chain(500))]))
    assert deep.format("en", "a0") == "end"
    wide = i18n.CatalogCompiler().compile(request([cat(EN, _doubling(10))]))
    assert wide.format("en", "m0") == "x " * 1023 + "x"


def _compile_refusal(source):
    with pytest.raises(i18n.I18nCompileError) as info:
        i18n.CatalogCompiler().compile(request([cat(EN, source)]))
    return json.loads(info.value.diagnostic_json)


def _nested_chain(length, levels):
    """a0 = { { a1 } } ...: each message nests its reference `levels` deep."""
    return "".join(f"a{i} = " + "{ " * levels + f"a{i + 1}" + " }" * levels + "\n"
                   for i in range(length - 1)) + f"a{length - 1} = end\n"


def _select_chain(first_levels):
    """a0 nests a1 `first_levels` deep, a1 to a298 two deep; a299 selects."""
    return ("a0 = " + "{ " * first_levels + "a1" + " }" * first_levels + "\n"
            + "".join(f"a{i} = {{ {{ a{i + 1} }} }}\n" for i in range(1, 299))
            + "# @param {str} $s - s\na299 = { $s ->\n   *[x] y\n}\n")


def _bound(output, why):
    return f'output "{output}" can fail to format: {why}'


# What compiles formats: the compile counts what the resolver will count
# (levels entered at once along references, placeables, bytes of text) and
# refuses the output at its definition, with the resolver's own words.
@pytest.mark.parametrize("source, formats", [
    # 300 references two levels deep: 600 levels, the resolver's bound.
    (_nested_chain(301, 2), "end"),
    (_nested_chain(302, 2), _bound("a0", "references nested more than 600 levels deep")),
    # 499 messages, each adding one level: far past it.
    ("".join(f"a{i} = {{ a{i + 1} }}\n" if i % 2 else f"a{i} = {{ {{ a{i + 1} }} }}\n" for i in range(498))
     + "a498 = end\n", _bound("a0", "references nested more than 600 levels deep")),
    # A selector is evaluated one level below its select.
    (_select_chain(2), "y"),
    (_select_chain(3), _bound("a0", "references nested more than 600 levels deep")),
    ("m = " + "{ 1 }" * 10_000 + "\n", "1" * 10_000),
    ("m = " + "{ 1 }" * 10_001 + "\n", _bound("m", "more than 10000 placeables resolved")),
    # A continuation line's own indentation is a placeable of the compiled text.
    ("m = " + "{ 1 }" * 9_999 + "\n    a\n      b\n", None),
    ("m = " + "{ 1 }" * 10_000 + "\n    a\n      b\n", _bound("m", "more than 10000 placeables resolved")),
    # The most expensive variant counts; references count each time.
    ("# @param {str} $s - s\nm = { $s ->\n    [a] x\n   *[b] " + "{ n }" * 100 + "\n}\nn = " + "{ 1 }" * 99 + "\n",
     _bound("m", "more than 10000 placeables resolved")),
    (_doubling(40), _bound("m0", "more than 10000 placeables resolved")),
    ("m = { t }{ t }{ t }{ t }{ t }{ t }\nt = " + "x" * 3_000_000 + "\n",
     _bound("m", f"more than {1 << 24} bytes produced")),
])
def test_what_compiles_formats(source, formats):
    if formats is not None and formats.startswith("output "):
        diag = _compile_refusal(source)
        message_id = formats.split('"')[1]
        assert (diag["code"], diag["message"], diag["path"], diag["message_id"]) == (
            "I18N_FORMAT", formats, EN, message_id)
        return
    compiled = i18n.CatalogCompiler().compile(request([cat(EN, source)]))
    first = re.search(r"^([a-z]\w*) =", source, re.M).group(1)
    given = args(s=("str", "x")) if "$s" in source else "{}"
    text = compiled.format("en", first, given)
    if formats is not None:
        assert plain(text) == formats


@settings(max_examples=100, deadline=None)
@given(text=st.one_of(st.text(max_size=30), st.builds(json.dumps, st.dictionaries(
    st.sampled_from(["name", "n", "x"]), st.one_of(st.text(max_size=5), st.lists(st.text(max_size=4), max_size=3),
                                                   st.fixed_dictionaries({"type": st.sampled_from(["str", "int"]),
                                                                          "value": st.text(max_size=6)})),
    max_size=3))))
def test_any_argument_text_is_answered(catalog, text):
    for method in (catalog.format, catalog._resolve, catalog.resolve_json):
        try:
            method("en", "inbox", text)
        except i18n.I18nCompileError as e:
            assert e.code.startswith("I18N_ARGUMENT_") or e.code == "I18N_FORMAT"


# ---- lines of spaces inside a pattern read as blank lines ----

BLANK_LINES = [
    "m =\n    first\n      \n    last\n",
    "m =\n    a\n          \n   \n\n    b\n",
    "m =\r\n    first\r\n      \r\n    last\r\n",
    "m =\n    a\n        \n",
    "m = x\n    .t =\n        one\n              \n          two\n",
    "m =\n      deeper\n         \n    less\n",
]


def _reference_text(source, attribute=None):
    from fluent.runtime import FluentBundle, FluentResource
    bundle = FluentBundle(["en"], use_isolating=False)
    bundle.add_resource(FluentResource(source))
    message = bundle.get_message("m")
    text, errors = bundle.format_pattern(message.attributes[attribute] if attribute else message.value, {})
    assert not errors
    return text


@pytest.mark.parametrize("source", BLANK_LINES)
def test_lines_of_spaces_are_blank_as_the_reference_reads_them(source):
    attribute = "t" if ".t" in source else None
    want = _reference_text(source, attribute)
    assert i18n.TextCatalog("en", source, "app.ftl").format("m", attribute) == want
    compiled = i18n.CatalogCompiler().compile(request([cat(EN, source)]))
    assert compiled.format("en", "m", "{}", attribute) == want


def test_lines_of_spaces_before_a_placeable_line():
    source = 'm =\n    a\n           \n      { "b" } c\n'
    compiled = i18n.CatalogCompiler().compile(request([cat(EN, source)]))
    assert compiled.format("en", "m") == _reference_text(source) == "a\n\n  b c"


def test_a_link_unit_line_of_spaces_is_blank():
    # A unit whose tree holds a line of spaces (as an earlier parser wrote
    # it) lowers it as the blank line the run-time reads.
    from test_link_units import export, importing, reseal, set_slice
    unit = json.loads(export([(EN, "m =\n    first\n    XXXXXX\n    last\n")]))
    c = unit["catalogs"][0]
    line = next(el["value"] for el in c["parsed"]["messages"]["m"]["value"]["elements"]
                if el["value"][0] == "XXXXXX\n")
    set_slice(c, line, "      \n")
    compiled = i18n.CatalogCompiler().compile(importing(reseal(unit)))
    assert compiled.format("en", "m") == "first\n\nlast"
