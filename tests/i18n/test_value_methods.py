"""The value methods of CompiledCatalog on a catalog compiled with a small
set of profiles: binding and conversion, the order of the checks, the error
records, each method's main paths, and the value-text grammar they share."""
import hashlib
import json
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import velmo_core._rust as rust

i18n = rust.i18n
I18nCompileError = i18n.I18nCompileError

FORMATS = {
    "number": {"n": {}, "sci": {"input": {"notation": "decimal_or_scientific"}}},
    "percent": {"p": {"input": {"affix": "required"}}, "bare": {"input": {"affix": "omit"}}},
    "currency": {"c": {}},
    "unit": {"u": {"width": "long"}},
    "list": {"l": {"kind": "and", "length": "wide"}},
    "relative_time": {"d": {"unit": "day"}},
}


@pytest.fixture(scope="module")
def catalog():
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]], "formats": FORMATS}
    return i18n.CatalogCompiler().compile(json.dumps(request))


SIGNATURES = {
    "format_number": "($self, locale, profile, value)",
    "format_percent": "($self, locale, profile, value)",
    "format_currency": "($self, locale, profile, value, currency)",
    "format_unit": "($self, locale, profile, value, unit)",
    "format_list": "($self, locale, profile, values)",
    "format_relative_time": "($self, locale, profile, value, unit)",
    "parse_number_json": "($self, locale, profile, input)",
    "parse_percent_json": "($self, locale, profile, input)",
    "browser_parser_artifact_json": "($self, locale)",
}


@pytest.mark.parametrize("name", SIGNATURES)
def test_text_signatures(name):
    assert getattr(i18n.CompiledCatalog, name).__text_signature__ == SIGNATURES[name]


def refused(call):
    with pytest.raises(I18nCompileError) as info:
        call()
    exc = info.value
    diag = json.loads(exc.diagnostic_json)
    assert diag == {"code": exc.code, "message": str(exc), "path": None, "start": None, "end": None,
                    "line": None, "column": None, "message_id": None, "related": []}
    return exc.code, str(exc)


def test_binding(catalog):
    assert catalog.format_number(locale="de", profile="n", value="1234.5") == catalog.format_number("de", "n", "1234.5")
    with pytest.raises(TypeError, match=r"CompiledCatalog.format_number\(\) missing 1 required positional argument"):
        catalog.format_number("de", "n")
    with pytest.raises(TypeError, match=r"takes 3 positional arguments but 4 were given"):
        catalog.parse_number_json("de", "n", "1", "2")
    with pytest.raises(TypeError, match=r"got an unexpected keyword argument 'text'"):
        catalog.parse_percent_json("en", "p", text="5%")
    with pytest.raises(TypeError, match=r"got multiple values for argument 'locale'"):
        catalog.browser_parser_artifact_json("en", locale="en")


class Text(str):
    pass


def test_argument_conversion(catalog):
    assert catalog.format_number(Text("en"), Text("n"), Text("7")) == "7"
    with pytest.raises(TypeError, match=r"^argument 'profile': "):
        catalog.format_number("en", b"n", "7")
    with pytest.raises(TypeError, match=r"^argument 'input': "):
        catalog.parse_number_json("en", "n", 7)
    with pytest.raises(UnicodeEncodeError):
        catalog.parse_percent_json("en", "p", "5\ud800%")
    # Every argument is converted before the profile is looked up.
    with pytest.raises(TypeError, match=r"^argument 'currency': "):
        catalog.format_currency("en", "missing", "1", None)
    assert catalog.format_list("en", "l", ("a", "b")) == "a and b"
    for bad in ("ab", ["a", 1], 5):
        with pytest.raises(TypeError, match=r"^argument 'values': "):
            catalog.format_list("en", "l", bad)


def test_profile_before_locale(catalog):
    assert refused(lambda: catalog.format_number("en_US", "missing", "1")) == (
        "I18N_FORMAT_PROFILE_UNKNOWN", 'unknown number format profile "missing"')
    assert refused(lambda: catalog.parse_percent_json("!", "N", "1")) == (
        "I18N_FORMAT_PROFILE_UNKNOWN", 'unknown percent format profile "N"')
    code, message = refused(lambda: catalog.parse_number_json("en_US", "n", "1"))
    assert code == "I18N_FORMAT_LOCALE" and message.startswith('invalid format locale "en_US": ')
    code, message = refused(lambda: catalog.browser_parser_artifact_json("x\ty"))
    assert code == "I18N_FORMAT_LOCALE" and message.startswith('invalid format locale "x\\ty": ')
    # Well formed but not canonical, and a locale the catalog has no messages for.
    assert catalog.format_number("DE-ch", "n", "1234.5") == catalog.format_number("de-CH", "n", "1234.5")
    assert catalog.format_number("th-u-nu-thai", "n", "12") == "\u0e51\u0e52"


@pytest.mark.parametrize("call, expected", [
    (lambda c: c.format_number("de", "n", "1234567.891"), "1.234.567,891"),
    (lambda c: c.format_number("en", "n", "-0"), "-0"),
    (lambda c: c.format_percent("en", "p", "0.25"), "25%"),
    (lambda c: c.format_percent("ar", "p", "0.5"), "\u0665\u0660\u066a\u061c"),
    (lambda c: c.format_currency("en", "c", "1.005", "USD"), "$1.01"),
    (lambda c: c.format_currency("ja", "c", "1234.5", "JPY"), "\uffe51,235"),
    (lambda c: c.format_unit("en", "u", "2", "meter"), "2 meters"),
    (lambda c: c.format_list("en", "l", ["a", "b", "c"]), "a, b, and c"),
    (lambda c: c.format_list("en", "l", []), ""),
    (lambda c: c.format_relative_time("en", "d", "-1", "day"), "1 day ago"),
])
def test_formatting_methods(catalog, call, expected):
    assert call(catalog) == expected


@pytest.mark.parametrize("call, code, message", [
    (lambda c: c.format_number("en", "n", "1.2.3"), "I18N_FORMAT_NUMBER_VALUE",
     "invalid exact decimal 1.2.3: Failed to parse the input string"),
    (lambda c: c.format_percent("en", "p", "1e32766"), "I18N_PERCENT_VALUE",
     "percent ratio is too large to multiply by 100"),
    (lambda c: c.format_currency("en", "c", "1", "usd"), "I18N_CURRENCY_CODE",
     "currency code must be exactly three uppercase ASCII letters; got usd"),
    (lambda c: c.format_unit("en", "u", "1", "Meter"), "I18N_UNIT_ID",
     "unit ID Meter must use lowercase ASCII letters, digits, and '-'"),
    (lambda c: c.format_unit("en", "u", "1", "furlong-x"), "I18N_FORMAT_DATA",
     'could not construct unit profile "u": no units/furlong-x unit data'),
    (lambda c: c.format_relative_time("en", "d", "1", "week"), "I18N_RELATIVE_TIME_UNIT",
     "relative-time profile d requires unit 'day'; got week"),
    (lambda c: c.format_list("en", "L", []), "I18N_FORMAT_PROFILE_UNKNOWN", 'unknown list format profile "L"'),
    (lambda c: c.format_currency("en", "x\n", "1", "EUR"), "I18N_FORMAT_PROFILE_UNKNOWN",
     'unknown currency format profile "x\\n"'),
])
def test_formatting_errors(catalog, call, code, message):
    assert refused(lambda: call(catalog)) == (code, message)


# ---- value texts: one exact-decimal grammar behind every value method ----

VALUE_CALLS = {
    "format_number": lambda c, v: c.format_number("en", "n", v),
    "format_percent": lambda c, v: c.format_percent("en", "p", v),
    "format_currency": lambda c, v: c.format_currency("en", "c", v, "EUR"),
    "format_unit": lambda c, v: c.format_unit("en", "u", v, "meter"),
    "format_relative_time": lambda c, v: c.format_relative_time("en", "d", v, "day"),
}

REFUSED_VALUE_TEXTS = [
    # No digit before the exponent marker: not a zero written the exponent's width.
    ".e5", "+.e1", "-.e5", ".E3", ".e-", "-.E-", ".e0", "+.E-",
    # No digit at all.
    "", "-", "+", ".", "-.", "e", "e-", ".e",
    # Outside the grammar in other ways.
    "5.", "e5", "1e", "1e+3", "1.2.3", "1e5.0", "1.e", "1e--3", " 5",
]


@pytest.mark.parametrize("method", VALUE_CALLS)
@pytest.mark.parametrize("text", REFUSED_VALUE_TEXTS)
def test_value_text_refused(catalog, method, text):
    assert refused(lambda: VALUE_CALLS[method](catalog, text)) == (
        "I18N_FORMAT_NUMBER_VALUE", f"invalid exact decimal {text}: Failed to parse the input string")


# Accepted edge texts and what each method writes, in VALUE_CALLS order:
# written zeros keep their places and an exponent without digits counts as 0.
ACCEPTED_VALUE_TEXTS = {
    ".5": ["0.5", "50%", "\u20ac0.50", "0.5 meters", "in 0.5 days"],
    "1.e5": ["100,000", "10,000,000%", "\u20ac100,000.00", "100,000 meters", "in 100,000 days"],
    "15e-1": ["1.5", "150%", "\u20ac1.50", "1.5 meters", "in 1.5 days"],
    "1e-": ["1", "100%", "\u20ac1.00", "1 meter", "in 1 day"],
    "0e5": ["000,000", "0%", "\u20ac000,000.00", "000,000 meters", "in 000,000 days"],
    "-.25e1": ["-02.5", "-250%", "-\u20ac02.50", "-02.5 meters", "02.5 days ago"],
    "+.5E-": ["+0.5", "+50%", "+\u20ac0.50", "+0.5 meters", "in 0.5 days"],
    "0.e-2": ["0.00", "0%", "\u20ac0.00", "0.00 meters", "in 0.00 days"],
    "-0e-": ["-0", "-0%", "-\u20ac0.00", "-0 meters", "0 days ago"],
}


@pytest.mark.parametrize("text", ACCEPTED_VALUE_TEXTS)
def test_value_text_accepted(catalog, text):
    assert [call(catalog, text) for call in VALUE_CALLS.values()] == ACCEPTED_VALUE_TEXTS[text]


# The accepted value text written out as a regular expression: a mantissa with
# at least one digit, whose "." ends it only when the exponent marker follows;
# an exponent of digits, which may be empty only after its "-".
VALUE_GRAMMAR = re.compile(r"[+-]?(?:\d+(?:\.\d+)?|\d+\.(?=[eE])|\.\d+)(?:[eE](?:-\d*|\d+))?", re.ASCII)


@settings(max_examples=500, deadline=None)
@given(text=st.text(alphabet="01.eE+-x", max_size=5), method=st.sampled_from(sorted(VALUE_CALLS)))
def test_value_text_grammar(catalog, text, method):
    # Five characters keep every exponent inside the position limits.
    if VALUE_GRAMMAR.fullmatch(text):
        VALUE_CALLS[method](catalog, text)
    else:
        assert refused(lambda: VALUE_CALLS[method](catalog, text)) == (
            "I18N_FORMAT_NUMBER_VALUE", f"invalid exact decimal {text}: Failed to parse the input string")


def result(state, value=None, error=None):
    return json.dumps({"state": state, "value": value, "error": error}, separators=(",", ":"))


@pytest.mark.parametrize("method, locale, profile, text, expected", [
    ("parse_number_json", "en", "n", "", result("incomplete", error="empty")),
    ("parse_number_json", "de", "n", "1.234,50", result("valid", "1234.50")),
    ("parse_number_json", "en", "n", "1e5", result("invalid", error="foreign_or_invalid_digit")),
    ("parse_number_json", "en", "sci", "1.50e1", result("valid", "15.0")),
    ("parse_number_json", "en", "sci", "1e", result("incomplete", error="missing_exponent_digits")),
    ("parse_number_json", "fr", "n", "1 234,5", result("valid", "1234.5")),
    ("parse_number_json", "ar", "n", "12", result("invalid", error="foreign_or_invalid_digit")),
    ("parse_percent_json", "en", "p", "50%", result("valid", "0.50")),
    ("parse_percent_json", "en", "p", "-50%", result("valid", "-0.50")),
    ("parse_percent_json", "en", "p", "\u200f12.5%\u200f", result("valid", "0.125")),
    ("parse_percent_json", "en", "p", "12\u202e%", result("invalid", error="bidi_control")),
    ("parse_percent_json", "en", "p", "50", result("incomplete", error="missing_percent_affix")),
    ("parse_percent_json", "en", "p", "%50", result("invalid", error="wrong_percent_affix")),
    ("parse_percent_json", "en", "bare", "50", result("valid", "0.50")),
    ("parse_percent_json", "en", "bare", "0", result("valid", "0.00")),
    ("parse_percent_json", "ar", "p", "\u0662\u0665\u066a", result("valid", "0.25")),
])
def test_parse_methods(catalog, method, locale, profile, text, expected):
    assert getattr(catalog, method)(locale, profile, text) == expected


def test_browser_parser_artifact(catalog):
    text = catalog.browser_parser_artifact_json("en")
    doc = json.loads(text)
    assert doc["formats_revision"] == catalog.formats_revision
    assert list(doc["number"]) == ["n", "sci"] and list(doc["percent"]) == ["bare", "p"]
    assert doc["number"]["sci"]["notation"] == "decimal_or_scientific"
    compact = lambda v: json.dumps(v, separators=(",", ":"), ensure_ascii=False)
    assert compact(doc) == text
    revision_input = compact([1, "en", catalog.formats_revision, doc["number"], doc["percent"]])
    assert doc["revision"] == hashlib.sha256(revision_input.encode()).hexdigest()
    assert catalog.browser_parser_artifact_json(locale="en") == text
