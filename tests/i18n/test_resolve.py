"""Message resolution over hand-written artifacts: plural selection against
CLDR 42 (and babel where both agree), the message functions, every argument
check in its order with its exact message, the mended faults (a refused
NUMBER, unbounded reference chains, deep JSON), and the result JSON."""
import json
from decimal import Decimal

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from resolve_lib import Catalog, Refused, args, entry, lib, single

FSI, PDI = "\u2068", "\u2069"


def refusal(call):
    with pytest.raises(Refused) as info:
        call()
    return info.value.code, info.value.message


# ---- plural selection ----

LOCALES = ["en", "fr", "ar", "ru", "pl", "de-AT", "pt-PT", "en-GB"]


@pytest.fixture(scope="module")
def plurals():
    text = ('m0 = { VELMO_PLURAL($n) }\n'
            'm1 = { VELMO_PLURAL($n, mode: "ordinal") }\n')
    return Catalog({loc: text for loc in LOCALES},
                   {loc: {"c": entry("m0", {"n": "Decimal"}, loc), "o": entry("m1", {"n": "Decimal"}, loc)}
                    for loc in LOCALES})


def category(catalog, locale, value, kind="c"):
    return catalog.format(locale, kind, args(n=("decimal", value)))


CARDINALS = {
    "en": {"0": "other", "1": "one", "1.0": "other", "1.5": "other", "2": "other", "-1": "one"},
    "fr": {"0": "one", "1": "one", "1.5": "one", "2": "other", "1000000": "many", "2000000": "many",
           "1000001": "other", "1000000.0": "other"},
    "ar": {"0": "zero", "1": "one", "2": "two", "3": "few", "11": "many", "100": "other", "103": "few", "102": "other"},
    "ru": {"1": "one", "2": "few", "5": "many", "11": "many", "21": "one", "1.5": "other"},
    "pl": {"1": "one", "2": "few", "5": "many", "22": "few", "12": "many", "1.5": "other"},
    # Regional locales take their language's rules.
    "de-AT": {"1": "one", "1.0": "other", "2": "other"},
    "pt-PT": {"0": "other", "1": "one", "1.5": "other"},
}
ORDINALS = {"en": {"1": "one", "2": "two", "3": "few", "4": "other", "11": "other", "21": "one", "22": "two",
                   "23": "few", "111": "other", "1.5": "other"},
            "en-GB": {"2": "two", "13": "other"}}


@pytest.mark.parametrize("locale,kind,table", [(loc, "c", t) for loc, t in CARDINALS.items()] +
                         [(loc, "o", t) for loc, t in ORDINALS.items()])
def test_plural_categories(plurals, locale, kind, table):
    assert {v: category(plurals, locale, v, kind) for v in table} == table


ICU_LOCALES = ["en", "fr", "ar", "ru", "pl", "cs", "lt", "cy", "ga", "he", "ja", "it", "es", "pt", "sl",
               "lv", "ro", "gd"]
ICU_VALUES = ["0", "1", "2", "3", "4", "5", "6", "7", "10", "11", "12", "19", "20", "21", "22", "100", "101", "102",
              "103", "111", "1000", "1000000", "0.0", "1.0", "1.5", "2.5", "0.01", "1.10", "10.0", "21.50", "-1",
              "-2.5", "123456789012345678901234567890"]


@pytest.fixture(scope="module")
def icu_plurals():
    text = 'm0 = { VELMO_PLURAL($n) }\nm1 = { VELMO_PLURAL($n, mode: "ordinal") }\n'
    return Catalog({loc: text for loc in ICU_LOCALES},
                   {loc: {"c": entry("m0", {"n": "Decimal"}, loc), "o": entry("m1", {"n": "Decimal"}, loc)}
                    for loc in ICU_LOCALES})


@pytest.mark.parametrize("locale", ICU_LOCALES)
def test_plural_categories_agree_with_icu(icu_plurals, locale):
    for kind, ordinal in (("c", False), ("o", True)):
        ours = {v: category(icu_plurals, locale, v, kind) for v in ICU_VALUES}
        assert ours == {v: lib().icu_plural(locale, v, ordinal) for v in ICU_VALUES}, kind


@pytest.mark.parametrize("locale", ["en", "fr", "ar", "ru", "pl"])
def test_plural_categories_agree_with_babel(plurals, locale):
    babel = pytest.importorskip("babel")
    loc = babel.Locale.parse(locale)
    values = ["0", "1", "1.5", "2", "3", "5", "11", "21", "100", "1000000"]
    assert {v: category(plurals, locale, v) for v in values} == {v: loc.plural_form(Decimal(v)) for v in values}
    if locale == "en":
        assert ({v: category(plurals, locale, v, "o") for v in values} ==
                {v: loc.ordinal_form(int(Decimal(v))) for v in values if "." not in v} | {"1.5": "other"})


# ---- the message functions, called with literal values ----

FUNCTIONS = [
    # VELMO_PLURAL: exact items by canonical value, then the category of the value as written.
    ('VELMO_PLURAL("1.50", exact: "1.5:one-and-a-half")', "one-and-a-half"),
    ('VELMO_PLURAL("1", exact: "2:two")', "one"),
    ('VELMO_PLURAL("-0", exact: "0:zero")', "zero"),
    ('VELMO_PLURAL("1", exact: "1:a:b")', "a:b"),
    ('VELMO_PLURAL("1", exact: "1:")', ""),
    ('VELMO_PLURAL("1", exact: "1:a,")', "a"),
    ('VELMO_PLURAL("2", exact: "1:a,")', None),  # the last, empty piece has no ":"
    ('VELMO_PLURAL("2", exact: "x,2:b")', None),  # refused at once, though a later item matches
    ('VELMO_PLURAL("2", exact: " 2:b,2.0:c")', "c"),  # a number part with a space is skipped
    ('VELMO_PLURAL("1.0")', "other"),
    ('VELMO_PLURAL(1.0)', "one"),  # a number value reads as its shortest text, 1
    ('VELMO_PLURAL("2", mode: "ordinal")', "two"),
    ('VELMO_PLURAL("2", mode: "Ordinal")', None),
    ('VELMO_PLURAL("2", exact: "2:x", mode: "nonsense")', "x"),  # the mode is read only for a category
    ('VELMO_PLURAL("2", other: "x")', None),
    ('VELMO_PLURAL("01")', None),
    ('VELMO_PLURAL("1e3")', None),
    ('VELMO_PLURAL()', None),
    # SLOT: the marker shape, nothing else.
    ('SLOT("__VELMO_SLOT___")', "__VELMO_SLOT___"),
    ('SLOT("__VELMO_SLOT__")', "__VELMO_SLOT__"),
    ('SLOT("__VELMO_SLOT_")', None),
    ('SLOT("__VELMO_SLOT___", x: 1)', None),
    # VELMO_TEXT: isolated; bidi controls and paragraph separators refused.
    ('VELMO_TEXT("a\\u2028b")', FSI + "a\u2028b" + PDI),
    ('VELMO_TEXT("a\\u2029b")', None),
    ('VELMO_TEXT("a\\u000Db")', None),
    ('VELMO_TEXT("a\\u200Fb")', None),
    ('VELMO_TEXT("a", "ignored")', FSI + "a" + PDI),
    ('VELMO_TEXT("a", x: "y")', None),
    ('VELMO_TEXT(5)', FSI + "5" + PDI),
    # NUMBER: exactly one named argument, profile, naming a profile.
    ('NUMBER("1234.50", profile: "n")', FSI + "1,234.50" + PDI),
    ('NUMBER("-0", profile: "n")', FSI + "-0" + PDI),
    ('NUMBER("1", profile: "n", x: "y")', None),
    ('NUMBER("1", profile: "missing")', None),
    ('NUMBER("1")', None),
    ('NUMBER("1x", profile: "n")', None),
    ('NUMBER(".e5", profile: "n")', None),  # a mantissa without a digit
    ('NUMBER("-.E-", profile: "n")', None),
    ('NUMBER(".5", profile: "n")', FSI + "0.5" + PDI),
    ('NUMBER("1e-", profile: "n")', FSI + "1" + PDI),
]


@pytest.mark.parametrize("call,expected", FUNCTIONS, ids=[c for c, _ in FUNCTIONS])
def test_message_functions(call, expected):
    catalog = single("{ " + call + " }")
    if expected is None:
        name = call.split("(")[0]
        assert refusal(lambda: catalog.format("en", "m")) == (
            "I18N_FORMAT", f"message format failed: [function {name} refused its arguments]")
    else:
        assert catalog.format("en", "m") == expected


def test_refused_selector_takes_the_default_quietly():
    catalog = single('{ VELMO_PLURAL("x") ->\n  [other] other\n *[fallback] fallback\n}')
    assert catalog.format("en", "m") == "fallback"


def test_huge_number_is_formatted_or_refused_never_shown_as_a_call():
    catalog = single('{ NUMBER($n, profile: "n") } items', {"n": "int"})
    huge = "9" * 40000
    try:
        text = catalog.format("en", "m", args(n=("int", huge)))
    except Refused as e:
        assert e.code == "I18N_FORMAT" and "NUMBER" in e.message
    else:
        assert "NUMBER()" not in text and text.endswith(" items")


# ---- reference chains and budgets ----

def chain(levels, doubling):
    lines = []
    for i in range(levels):
        ref = "{ m%d }" % (i + 1)
        lines.append("m%d = %s%s" % (i, ref, " " + ref if doubling else ""))
    lines.append("m%d = end" % levels)
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("levels,doubling,expected", [
    (40, False, "end"),
    (100000, False, "references nested more than 600 levels deep"),
    (40, True, "more than 10000 placeables resolved"),
    (100000, True, "references nested more than 600 levels deep"),
], ids=["linear-40", "linear-100000", "doubling-40", "doubling-100000"])
def test_reference_chains_are_bounded(levels, doubling, expected):
    catalog = Catalog({"en": chain(levels, doubling)}, {"en": {"m": entry("m0")}})
    if expected == "end":
        assert catalog.format("en", "m") == "end"
    else:
        assert refusal(lambda: catalog.format("en", "m")) == ("I18N_FORMAT", f"message format failed: [{expected}]")


def test_cyclic_reference_fails():
    catalog = Catalog({"en": "m0 = a { m1 }\nm1 = b { m0 }\n"}, {"en": {"m": entry("m0")}})
    assert refusal(lambda: catalog.format("en", "m")) == (
        "I18N_FORMAT", "message format failed: [cyclic reference to m0]")


# ---- lookup and arguments ----

@pytest.fixture(scope="module")
def catalog():
    text = ("m0 = Hello { VELMO_TEXT($name) }\n"
            "m1 = plain\n"
            "m2 = Title\n"
            "m3 = { VELMO_TEXT($a) } { VELMO_TEXT($b) }\n")
    contract = {"a": "str", "b": "int", "c": "Decimal", "d": "datetime", "e": "Slot", "s": "scalar"}
    body = "m4 = " + " ".join("{ VELMO_TEXT($%s) }" % k for k in "abcds") + " { SLOT($e) }\n"
    return Catalog({"en": text + body, "de": "m1 = schlicht\n"},
                   {"en": {"hello": entry("m0", {"name": "str"}), "plain": entry("m1"),
                           "plain.title": entry("m2"), "two": entry("m3", {"a": "str", "b": "str"}),
                           "all": entry("m4", contract), "odd": entry("m1", {"x": "float"})},
                    "de": {"plain": entry("m1", bundle_locale="de")},
                    "en-US": {"plain": entry("m1")}})


GOOD = {"a": ("str", "A"), "b": ("int", "1"), "c": ("decimal", "1.5"), "d": ("datetime", "2024-05-01T10:00:00Z"),
        "e": ("slot", "__VELMO_SLOT_x__"), "s": ("str", "s")}


def with_(**changes):
    return args(**(GOOD | changes))


def test_format_and_result_json(catalog):
    assert catalog.format("en", "hello", args(name=("str", "Ann"))) == f"Hello {FSI}Ann{PDI}"
    assert json.loads(catalog.resolve_json("en-US", "plain")) == {
        "text": "plain", "requested_locale": "en-US", "selected_locale": "en", "owner": "app",
        "owner_source_locale": "en", "selected_layer": "base", "selected_path": "app/en.ftl", "used_fallback": True}
    assert json.loads(catalog.resolve_json("de", "plain"))["used_fallback"] is False
    assert catalog.format("en", "plain", attribute="title") == "Title"
    text = catalog.resolve_json("en", "hello", args(name=("str", 'q"\\\x01/é')))
    assert text.startswith('{"text":"Hello \u2068q\\"\\\\\\u0001/é\u2069","requested_locale"')
    iso = lambda t: FSI + t + PDI
    assert catalog.format("en", "all", with_(s=("decimal", "-0"))) == " ".join(
        [iso("A"), iso("1"), iso("1.5"), iso("2024-05-01T10:00:00Z"), iso("-0"), "__VELMO_SLOT_x__"])


@pytest.mark.parametrize("locale,message,attribute,expected", [
    ("en_US", "plain", None, "no compiled output plain for en_US"),
    ("EN-US", "plain", None, "no compiled output plain for EN-US"),
    ("en", "nope", None, "no compiled output nope for en"),
    ("en", "plain", "", "no compiled output plain. for en"),
    ("en", "plain", "nope", "no compiled output plain.nope for en"),
])
def test_missing_outputs(catalog, locale, message, attribute, expected):
    # A missing output is reported before a malformed argument text is read.
    assert refusal(lambda: catalog.format(locale, message, "[", attribute)) == ("I18N_OUTPUT_MISSING", expected)


@pytest.mark.parametrize("text,expected", [
    ("[]", "invalid type: sequence, expected a map at line 1 column 0"),
    ("null", "invalid type: null, expected a map at line 1 column 4"),
    ("", "EOF while parsing a value at line 1 column 0"),
    ("{} x", "trailing characters at line 1 column 4"),
    ('{"a": 5}', "invalid type: integer `5`, expected struct TaggedArg at line 1 column 7"),
    ('{"a": {"type": "str"}}', "missing field `value` at line 1 column 21"),
    ('{"a": {"type": "str", "value": "", "x": 1}}', "unknown field `x`, expected `type` or `value` at line 1 column 38"),
    ('{"a": {"type": "str", "type": "str"}}', "duplicate field `type` at line 1 column 28"),
    ('{"a": ["str"]}', "invalid length 1, expected struct TaggedArg with 2 elements at line 1 column 13"),
    ('{"a": ["str", "x", "y"]}', "trailing characters at line 1 column 20"),
    ("[" * 200000, "invalid type: sequence, expected a map at line 1 column 0"),
    ('{"a":' + "[" * 200000, "invalid type: sequence, expected a string at line 1 column 6"),
    ('{"a":' + "{" * 200000, "key must be a string at line 1 column 7"),
])
def test_argument_json(catalog, text, expected):
    assert refusal(lambda: catalog.format("en", "two", text)) == ("I18N_ARGUMENT_JSON", f"invalid message args: {expected}")


def test_argument_forms(catalog):
    # The array form, and a repeated name keeping its last value.
    two = '{"b": ["str", "B"], "a": {"type": "str", "value": "x"}, "a": {"value": "A", "type": "str"}}'
    assert catalog.format("en", "two", two) == f"{FSI}A{PDI} {FSI}B{PDI}"


@pytest.mark.parametrize("message,given,expected", [
    ("plain", {"x": ("str", "1")}, 'message plain expected args {}, got {"x"}'),
    ("two", {"a": ("str", "1")}, 'message two expected args {"a", "b"}, got {"a"}'),
    ("two", {"a": ("str", "1"), "b": ("str", "1"), 'q"\\\t\x00\u200b': ("str", "")},
     'message two expected args {"a", "b"}, got {"a", "b", "q\\"\\\\\\t\\0\\u{200b}"}'),
])
def test_argument_set(catalog, message, given, expected):
    assert refusal(lambda: catalog.format("en", message, args(**given))) == ("I18N_ARGUMENT_SET", expected)


def test_argument_set_of_an_attribute(catalog):
    assert refusal(lambda: catalog.format("en", "plain", args(x=("str", "")), "title")) == (
        "I18N_ARGUMENT_SET", 'message plain.title expected args {}, got {"x"}')


@pytest.mark.parametrize("changes,code,message", [
    ({"b": ("str", "1")}, "I18N_ARGUMENT_TAG", "$b expects wire type int, got str"),
    ({"c": ("Decimal", "1")}, "I18N_ARGUMENT_TAG", "$c expects wire type decimal, got Decimal"),
    ({"e": ("Slot", "__VELMO_SLOT_x__")}, "I18N_ARGUMENT_TAG", "$e expects wire type slot, got Slot"),
    ({"s": ("datetime", "2024-05-01T10:00:00Z")}, "I18N_ARGUMENT_TAG", "$s expects a safe scalar wire type, got datetime"),
    ({"a": ("str", "a\u200eb")}, "I18N_ARGUMENT_BIDI", "$a contains a prohibited bidi-control character"),
    ({"a": ("str", "\u200e\n")}, "I18N_ARGUMENT_BIDI", "$a contains a prohibited bidi-control character"),
    ({"a": ("str", "a\nb")}, "I18N_ARGUMENT_PARAGRAPH", "$a contains a paragraph boundary"),
    ({"a": ("str", "a\x85b")}, "I18N_ARGUMENT_PARAGRAPH", "$a contains a paragraph boundary"),
    ({"a": ("str", "a\u2029")}, "I18N_ARGUMENT_PARAGRAPH", "$a contains a paragraph boundary"),
    ({"a": ("str", "a\x1cb")}, "I18N_ARGUMENT_PARAGRAPH", "$a contains a paragraph boundary"),
    ({"b": ("int", "-0")}, "I18N_ARGUMENT_VALUE", "$b has an invalid int wire value"),
    ({"b": ("int", "01")}, "I18N_ARGUMENT_VALUE", "$b has an invalid int wire value"),
    ({"c": ("decimal", "1.")}, "I18N_ARGUMENT_VALUE", "$c has an invalid Decimal wire value"),
    ({"d": ("datetime", "2024-05-01T10:00:00")}, "I18N_ARGUMENT_VALUE", "$d has an invalid datetime wire value"),
    ({"d": ("datetime", "2024-05-01")}, "I18N_ARGUMENT_VALUE", "$d has an invalid datetime wire value"),
    ({"d": ("datetime", "2024-05-01T10:00:00Zé")}, "I18N_ARGUMENT_VALUE", "$d has an invalid datetime wire value"),
    ({"e": ("slot", "__VELMO_SLOT_")}, "I18N_ARGUMENT_VALUE", "$e has an invalid Slot wire value"),
    ({"s": ("int", "5x")}, "I18N_ARGUMENT_VALUE", "$s has an invalid scalar wire value"),
    ({"s": ("decimal", "1e3")}, "I18N_ARGUMENT_VALUE", "$s has an invalid scalar wire value"),
    # Two failing arguments: the first by name.
    ({"a": ("str", "\n"), "b": ("int", "x")}, "I18N_ARGUMENT_PARAGRAPH", "$a contains a paragraph boundary"),
])
def test_argument_checks(catalog, changes, code, message):
    assert refusal(lambda: catalog.format("en", "all", with_(**changes))) == (code, message)


@pytest.mark.parametrize("changes", [
    {"b": ("int", "-12")}, {"c": ("decimal", "-0")}, {"c": ("decimal", "0.50")},
    {"d": ("datetime", "2024-05-01T10:00:00+02:00")}, {"d": ("datetime", "T-")},
    {"a": ("str", "tab\tand\u2028line")}, {"s": ("int", "5")}, {"s": ("decimal", "-0.0")},
    {"e": ("slot", "__VELMO_SLOT___")},
])
def test_accepted_arguments(catalog, changes):
    assert catalog.format("en", "all", with_(**changes))


def test_unsupported_source_type(catalog):
    assert refusal(lambda: catalog.format("en", "odd", args(x=("str", "1")))) == (
        "I18N_ARGUMENT_TYPE_UNSUPPORTED", "unsupported source type float for $x")


# ---- text, multi-line and select patterns against the reference runtime ----

DIFFERENTIAL = [
    "plain text",
    "Hello, { VELMO_TEXT($name) }!",
    "multi\n    line\n\n      indented",
    "{ VELMO_TEXT($name) }\n    continued { VELMO_TEXT($name) }",
    "{ $name ->\n    [Ann] Dear { VELMO_TEXT($name) }\n   *[other] Hi\n}",
    "{ VELMO_PLURAL($n) ->\n    [one] one item\n    [few] a few\n   *[other] { VELMO_PLURAL($n) } items\n}",
    '{ VELMO_PLURAL($n, exact: "0:exact-0,1.5:exact-x") ->\n    [exact-0] none\n    [exact-x] one and a half\n'
    '    [one] one\n   *[other] many\n}',
    '{ VELMO_PLURAL($n, mode: "ordinal") ->\n    [one] {$n}st\n    [two] {$n}nd\n    [few] {$n}rd\n   *[other] {$n}th\n}',
    'Link: { SLOT($s) } and {"literal"} { -term } { m1 }',
]


def _reference_bundle(locale, text):
    runtime = pytest.importorskip("fluent.runtime")
    babel = pytest.importorskip("babel")
    loc = babel.Locale.parse(locale.replace("-", "_"))

    def velmo_text(value):
        return FSI + value + PDI

    def slot(value):
        return value

    def velmo_plural(value, exact=None, mode="cardinal"):
        canonical = Decimal(value).normalize()
        for piece in (exact.split(",") if exact is not None else []):
            number, key = piece.split(":", 1)
            if Decimal(number) == canonical:
                return key
        return loc.ordinal_form(Decimal(value)) if mode == "ordinal" else loc.plural_form(Decimal(value))

    bundle = runtime.FluentBundle([locale], use_isolating=False,
                                  functions={"VELMO_TEXT": velmo_text, "SLOT": slot, "VELMO_PLURAL": velmo_plural})
    bundle.add_resource(runtime.FluentResource(text))
    return bundle


@pytest.mark.parametrize("locale", ["en", "pl"])
@pytest.mark.parametrize("pattern", DIFFERENTIAL)
def test_agrees_with_the_reference_runtime(locale, pattern):
    text = f"m0 = {pattern}\nm1 = other message\n-term = the term\n"
    contract = {"name": "str", "n": "Decimal", "s": "Slot"}
    ours = Catalog({locale: text}, {locale: {"m": entry("m0", contract, locale)}})
    reference = _reference_bundle(locale, text)
    message = reference.get_message("m0")
    for name, n in [("Ann", "0"), ("Bob", "1"), ("Cy", "1.5"), ("Di", "2"), ("Ed", "5"), ("Flo", "22"), ("G", "111")]:
        values = {"name": name, "n": n, "s": "__VELMO_SLOT_1__"}
        expected, errors = reference.format_pattern(message.value, values)
        assert not errors
        got = ours.format(locale, "m", args(name=("str", name), n=("decimal", n), s=("slot", values["s"])))
        assert got == expected, (pattern, values)


# ---- any argument text is answered ----

json_values = st.recursive(
    st.none() | st.booleans() | st.integers() | st.text(max_size=6),
    lambda inner: st.lists(inner, max_size=3) | st.dictionaries(st.text(max_size=4), inner, max_size=3),
    max_leaves=8)
arg_texts = st.one_of(
    st.text(max_size=40),
    json_values.map(json.dumps),
    st.dictionaries(st.sampled_from(["a", "b", "x"]),
                    st.fixed_dictionaries({"type": st.sampled_from(["str", "int", "x"]),
                                           "value": st.text(max_size=8)}), max_size=3).map(json.dumps))


@settings(max_examples=150, deadline=None)
@given(text=arg_texts)
def test_any_argument_text_is_answered(catalog, text):
    try:
        result = catalog.format("en", "two", text)
    except Refused as e:
        assert e.code.startswith("I18N_ARGUMENT_"), e
    else:
        assert isinstance(result, str)


# ---- messages of text and VELMO_TEXT placeables ----

piece_texts = st.text(st.sampled_from("ab Z,.!:é日\u00a0-"), min_size=1, max_size=6)
pattern_pieces = st.lists(st.one_of(piece_texts, st.sampled_from(["$a", "$b", "$c"])), min_size=1, max_size=6)
argument_values = st.text(st.sampled_from("xy é日\u2028\u2029\u200f\n\t\""), max_size=5)


@settings(max_examples=150, deadline=None)
@given(pieces=pattern_pieces, values=st.fixed_dictionaries({k: argument_values for k in "abc"}))
def test_text_and_argument_messages_agree_with_the_reference_runtime(pieces, values):
    # Such messages are joined from pieces made at load; the reference runtime
    # formats the same bundle line, and refused values keep their checks.
    pattern = "".join("{ VELMO_TEXT(%s) }" % p if p.startswith("$") else p for p in pieces)
    text = f"m0 = T{pattern}\n"
    ours = Catalog({"en": text}, {"en": {"m": entry("m0", {"a": "str", "b": "str", "c": "str"})}})
    given_args = args(**{k: ("str", v) for k, v in values.items()})
    refused = [k for k in "abc" if any(c in values[k] for c in "\u2029\u200f\n")]
    if refused:
        assert refusal(lambda: ours.format("en", "m", given_args))[0] in (
            "I18N_ARGUMENT_BIDI", "I18N_ARGUMENT_PARAGRAPH")
        return
    reference = _reference_bundle("en", text)
    expected, errors = reference.format_pattern(reference.get_message("m0").value, values)
    assert not errors
    assert ours.format("en", "m", given_args) == expected


@pytest.mark.parametrize("pattern,expected", [
    # Placeables that are not VELMO_TEXT of a parameter go through the resolver.
    ("x { VELMO_TEXT($z) } y",
     ("I18N_FORMAT", "message format failed: [unknown variable $z, function VELMO_TEXT refused its arguments]")),
    ("x { VELMO_TEXT($a, k: \"v\") } y",
     ("I18N_FORMAT", "message format failed: [function VELMO_TEXT refused its arguments]")),
    ("x { { VELMO_TEXT($a) } } y", "x " + FSI + "A" + PDI + " y"),
    ("x { VELMO_TEXT(\"lit\") } y", "x " + FSI + "lit" + PDI + " y"),
    ("{ VELMO_TEXT($a) }{ VELMO_TEXT($a) }", FSI + "A" + PDI + FSI + "A" + PDI),
])
def test_text_messages_with_other_placeables(pattern, expected):
    ours = single(pattern, {"a": "str"})
    call = lambda: ours.format("en", "m", args(a=("str", "A")))
    assert (refusal(call) if isinstance(expected, tuple) else call()) == expected


def test_text_message_beyond_the_byte_budget_fails():
    # 16 MiB of argument in a message of text: the budget error, no text.
    ours = single("x { VELMO_TEXT($a) }", {"a": "str"})
    assert refusal(lambda: ours.format("en", "m", args(a=("str", "v" * (1 << 24))))) == (
        "I18N_FORMAT", "message format failed: [more than 16777216 bytes produced]")
    assert ours.format("en", "m", args(a=("str", "v" * ((1 << 24) - 8)))) == "x " + FSI + "v" * ((1 << 24) - 8) + PDI
