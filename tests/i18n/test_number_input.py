"""Number and percent input and the browser parser artifact through the
test-only C interface: our own formatter is the oracle for the round trips,
PyICU (ICU 72) for the artifact's symbols, hashlib for its revision."""
import hashlib
import json
from decimal import Decimal

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

LOCALES = ["en", "de", "fr", "es", "ar", "ar-u-nu-latn", "ar-AE", "sd", "ur-IN", "fa", "hi", "he", "ja", "th"]
STATES = {"valid", "incomplete", "invalid"}


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def parsed(formatter, method, locale, profile, text):
    return json.loads(formatter.parse(method, locale, profile, text))


# Characters a form may receive: every locale's digits and separators, signs,
# spaces, bidi marks and controls, percent signs, exponent markers.
TYPED = st.text(
    alphabet=st.sampled_from(list("0123456789.,+-eE% '")
                             + list("\u00a0\u202f\u066b\u066c\u066a\u061c\u200e\u200f\u202b\u2066\u2212")
                             + [chr(0x660 + i) for i in range(10)] + [chr(0x6f0 + i) for i in range(10)]
                             + [chr(0x966 + i) for i in range(10)] + ["\x00", "\x1f", "x", "\U0001f600"]),
    max_size=24)


@settings(max_examples=200, deadline=None)
@given(text=TYPED, locale=st.sampled_from(LOCALES + ["en-u-nu-arab"]),
       road=st.sampled_from([("number", "n"), ("number", "sci"), ("percent", "p"), ("percent", "bare")]))
def test_any_text_gives_one_state_and_well_formed_json(formatter, text, locale, road):
    out = formatter.parse(road[0], locale, road[1], text)
    result = json.loads(out)
    assert list(result) == ["state", "value", "error"]
    assert result["state"] in STATES
    assert (result["value"] is None) == (result["state"] != "valid")
    assert (result["error"] is None) == (result["state"] == "valid")
    assert compact(result) == out
    if result["value"] is not None:
        Decimal(result["value"])


NUMBER_TEXT = st.builds(
    lambda sign, integer, fraction: sign + integer + ("." + fraction if fraction else ""),
    st.sampled_from(["", "-"]), st.from_regex(r"[0-9]{1,13}", fullmatch=True),
    st.one_of(st.just(""), st.from_regex(r"[0-9]{1,6}", fullmatch=True)))


def symbols_of(formatter, locale):
    fields = formatter.symbols(locale)
    return {"minus_prefix": fields[2]}


@settings(max_examples=60, deadline=None)
@given(value=NUMBER_TEXT, locale=st.sampled_from(LOCALES))
def test_formatted_numbers_round_trip_and_prefixes_stay_open(formatter, value, locale):
    text = formatter.text("number", locale, "n", value)
    assert parsed(formatter, "number", locale, "n", text) == {"state": "valid", "value": value, "error": None}
    skip = len(symbols_of(formatter, locale)["minus_prefix"]) if value.startswith("-") else 0
    for cut in range(skip + 1, len(text)):
        prefix = text[:cut]
        assert parsed(formatter, "number", locale, "n", prefix)["state"] != "invalid", prefix


@settings(max_examples=60, deadline=None)
@given(value=NUMBER_TEXT, locale=st.sampled_from(LOCALES + ["en-u-nu-arab"]))
def test_formatted_percentages_round_trip_and_prefixes_stay_open(formatter, value, locale):
    text = formatter.text("percent", locale, "p", value)
    result = parsed(formatter, "percent", locale, "p", text)
    assert result["state"] == "valid", (text, result)
    assert Decimal(result["value"]) == Decimal(value)
    for cut in range(1, len(text)):
        assert parsed(formatter, "percent", locale, "p", text[:cut])["state"] != "invalid", text[:cut]


@pytest.mark.parametrize("space", [" ", "\u00a0", "\u202f"])
def test_typed_spaces_stand_for_the_locales_space(formatter, space):
    assert parsed(formatter, "number", "fr", "n", f"1{space}234,5")["value"] == "1234.5"
    assert parsed(formatter, "percent", "fr", "p", f"12{space}%")["value"] == "0.12"
    # en groups with a comma: a typed space is no separator there.
    assert parsed(formatter, "number", "en", "n", f"1{space}234")["error"] == "foreign_or_invalid_digit"


def test_trailing_space_separator_is_an_unfinished_group(formatter):
    assert parsed(formatter, "number", "fr", "n", "1\u202f")["error"] == "unfinished_group"
    assert parsed(formatter, "number", "fr", "n", "1\u202f234")["value"] == "1234"
    assert parsed(formatter, "number", "fr", "n", " 1")["error"] == "whitespace"
    assert parsed(formatter, "number", "en", "n", "1\u00a0")["error"] == "whitespace"


icu = pytest.importorskip("icu")

ARTIFACT_LOCALES = LOCALES + ["en-u-nu-arab", "nl", "de-CH", "th-u-nu-thai"]


@pytest.mark.parametrize("tag", ARTIFACT_LOCALES)
def test_artifact_symbols_agree_with_icu(formatter, tag):
    doc = json.loads(formatter.artifact("four", tag))
    loc = icu.Locale.forLanguageTag(tag)
    s = icu.DecimalFormatSymbols(loc)
    S = icu.DecimalFormatSymbols
    fmt = icu.NumberFormat.createInstance(loc)
    secondary = fmt.getSecondaryGroupingSize()
    expected = {
        "decimal": s.getSymbol(S.kDecimalSeparatorSymbol),
        "digits": list(str(icu.NumberingSystem.createInstance(loc).getDescription())),
        "grouping": s.getSymbol(S.kGroupingSeparatorSymbol),
        "minus_prefix": s.getSymbol(S.kMinusSignSymbol),
        "minus_suffix": "",
        "plus_prefix": s.getSymbol(S.kPlusSignSymbol),
        "plus_suffix": "",
        "primary_group": fmt.getGroupingSize(),
        "secondary_group": secondary if secondary > 0 else fmt.getGroupingSize(),
    }
    for name, parser in list(doc["number"].items()) + [(n, p["numbers"]) for n, p in doc["percent"].items()]:
        notation = "decimal_or_scientific" if name in ("n3", "n4") else "decimal"
        assert parser == dict(expected, notation=notation), name


@pytest.mark.parametrize("tag", ARTIFACT_LOCALES)
def test_artifact_bytes_revision_and_orders(formatter, tag):
    text = formatter.artifact("four", tag)
    doc = json.loads(text)
    assert compact(doc) == text
    assert list(doc) == ["formats_revision", "locale", "number", "percent", "revision", "schema_version"]
    assert list(doc["number"]) == ["n1", "n2", "n3", "n4"]
    assert [p["affix"] for p in doc["percent"].values()] == ["required", "required", "omit", "omit"]
    for entry in doc["percent"].values():
        assert list(entry) == ["affix", "numbers", "patterns"]
        assert [p["negative"] for p in entry["patterns"]] == [True, False, False]
        assert all(list(p) == ["negative", "prefix", "suffix"] for p in entry["patterns"])
        for p in entry["patterns"]:
            assert not set(p["prefix"] + p["suffix"]) & {"\u200e", "\u200f", "\u061c"}
    revision_input = compact([1, tag, "0" * 64, doc["number"], doc["percent"]])
    assert doc["revision"] == hashlib.sha256(revision_input.encode()).hexdigest()
    assert formatter.artifact("four", tag) == text


def test_artifact_of_an_empty_registry(formatter):
    doc = json.loads(formatter.artifact("empty", "en"))
    assert doc["number"] == {} and doc["percent"] == {}
    assert doc["revision"] == hashlib.sha256(f'[1,"en","{"0" * 64}",{{}},{{}}]'.encode()).hexdigest()


def test_artifact_patterns_parse_what_the_writer_writes(formatter):
    """The learned pairs match the percent writer's output once bidi marks
    are removed, in every locale of the table."""
    for tag in ARTIFACT_LOCALES:
        doc = json.loads(formatter.artifact("four", tag))
        negative, plus, standard = doc["percent"]["p1"]["patterns"]
        marks = str.maketrans("", "", "\u200e\u200f\u061c")
        written = formatter.text("percent", tag, "p", "-0.25").translate(marks)
        assert written.startswith(negative["prefix"]) and written.endswith(negative["suffix"]), tag
        written = formatter.text("percent", tag, "p", "0.25").translate(marks)
        assert written.startswith(standard["prefix"]) and written.endswith(standard["suffix"]), tag
