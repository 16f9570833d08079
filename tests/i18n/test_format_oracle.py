"""The value-formatting cores against ICU through PyICU (the same ICU 72 and
CLDR 42), over a table of locales. The deliberate differences are taken out
where they apply: no rounding or digit caps, a "%" written as U+066A under
arab and arabext, currency signs around the whole text and no currency
spacing."""
import re
from decimal import Decimal

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

icu = pytest.importorskip("icu")

LOCALES = ["en", "de", "fr", "es", "ar", "fa", "hi", "ja", "th", "he", "nl", "de-CH", "ru", "pl",
           "en-u-nu-arab", "ar-u-nu-latn", "th-u-nu-thai", "fa-u-nu-latn", "hi-u-nu-deva"]
NUMBERS = ["0", "7", "12", "123", "1234", "12345", "123456", "1234567", "-1234567.891", "0.5", "-12.25",
           "1000000000000000000000.5", "3.14159265358979323846264338327950288"]


@pytest.fixture(scope="module", params=["cores", "module"])
def value_formatter(request):
    """The cores through the test-only library, and the module's own methods
    (the only one there is when the module comes from an installed wheel)."""
    return request.getfixturevalue("formatter" if request.param == "cores" else "module_formatter")


def icu_locale(tag):
    return icu.Locale.forLanguageTag(tag)


def fraction_digits(value):
    return len(value.split(".")[1]) if "." in value else 0


def icu_number(tag, value, settings=lambda f: f):
    k = fraction_digits(value)
    f = icu.NumberFormatter.withLocale(icu_locale(tag)).precision(icu.Precision.minMaxFraction(k, k))
    return str(settings(f).formatDecimal(value.encode()))


@pytest.mark.parametrize("tag", LOCALES)
def test_symbols_agree_with_icu(formatter, tag):
    loc = icu_locale(tag)
    ns = icu.NumberingSystem.createInstance(loc)
    s = icu.DecimalFormatSymbols(loc)
    S = icu.DecimalFormatSymbols
    minus, plus = s.getSymbol(S.kMinusSignSymbol), s.getSymbol(S.kPlusSignSymbol)
    primary = icu.NumberFormat.createInstance(loc).getGroupingSize()
    secondary = icu.NumberFormat.createInstance(loc).getSecondaryGroupingSize()
    expected = [s.getSymbol(S.kDecimalSeparatorSymbol), s.getSymbol(S.kGroupingSeparatorSymbol), minus, "", plus, "",
                ns.getName(), str(ns.getDescription()),
                str(primary), str(secondary if secondary > 0 else primary)]
    assert formatter.symbols(tag) == expected


@pytest.mark.parametrize("tag", LOCALES)
def test_plural_categories_agree_with_icu(formatter, tag):
    rules = icu.PluralRules.forLocale(icu_locale(tag))
    for n in [0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 19, 21, 22, 25, 100, 101, 102, 111, 1000, 1000000]:
        assert formatter.plural(tag, str(n)) == rules.select(n), n
        assert formatter.plural(tag, f"-{n}") == rules.select(n), n
    for value in ["0.5", "1.5", "2.25", "0.1"]:
        assert formatter.plural(tag, value) == rules.select(float(value)), value
    # Written fraction digits count: English "1" is one, "1.0" is other.
    if tag == "en":
        assert (formatter.plural(tag, "1"), formatter.plural(tag, "1.0")) == ("one", "other")
    # Huge values keep the categories of their last digits.
    assert formatter.plural(tag, "1" + "0" * 40 + "1") == formatter.plural(tag, "1000001")


@pytest.mark.parametrize("tag", LOCALES)
def test_numbers_agree_with_icu(value_formatter, tag):
    for value in NUMBERS:
        assert value_formatter.text("number", tag, "n", value) == icu_number(tag, value), value
    always = lambda f: f.sign(icu.UNumberSignDisplay.ALWAYS)
    assert value_formatter.text("number", tag, "n", "+5") == icu_number(tag, "5", always)


@pytest.mark.parametrize("tag", LOCALES)
def test_percents_agree_with_icu(value_formatter, tag):
    # The locale's own percent sign, bidi marks included; under arab and
    # arabext a bare "%" is still written as U+066A.
    ns = icu.NumberingSystem.createInstance(icu_locale(tag)).getName()
    for value in ["0.25", "0.0025", "-0.5", "1.5", "-12.3456", "12345.6"]:
        k = max(0, fraction_digits(value) - 2)
        f = (icu.NumberFormatter.withLocale(icu_locale(tag)).unit(icu.NoUnit.percent())
             .scale(icu.Scale.powerOfTen(2)).precision(icu.Precision.minMaxFraction(k, k)))
        expected = str(f.formatDecimal(value.encode()))
        if ns in ("arab", "arabext"):
            expected = expected.replace("%", "\u066a")
        assert value_formatter.text("percent", tag, "p", value) == expected, value


@pytest.mark.parametrize("tag", LOCALES)
def test_currencies_agree_with_icu(value_formatter, tag):
    for value, code in [("5", "USD"), ("1234.6", "JPY"), ("1234.5", "EUR"), ("12.3456", "KWD"), ("0.01", "GBP")]:
        f = icu.NumberFormatter.withLocale(icu_locale(tag)).unit(icu.CurrencyUnit(code))
        expected = str(f.formatDecimal(value.encode()))
        ours = value_formatter.text("currency", tag, "c", value, code)
        # ICU adds a no-break space between a letter symbol ("KWD") and the
        # number; we write the pattern as it is.
        assert ours == expected or (ours.replace("\xa0", "") == expected.replace("\xa0", "")
                                    and re.search("[A-Za-z\u0600-\u06ff]", ours)), (value, code)


def test_currency_sign_stands_around_the_whole(value_formatter):
    for tag in ["nl", "de-CH", "he"]:
        f = icu.NumberFormatter.withLocale(icu_locale(tag)).unit(icu.CurrencyUnit("EUR"))
        positive = value_formatter.text("currency", tag, "c", "7.5", "EUR")
        assert positive == str(f.formatDecimal(b"7.5"))
        symbols = icu.DecimalFormatSymbols(icu_locale(tag))
        minus = symbols.getSymbol(icu.DecimalFormatSymbols.kMinusSignSymbol)
        assert value_formatter.text("currency", tag, "c", "-7.5", "EUR") == minus + positive


@pytest.mark.parametrize("tag", ["en", "de", "fr", "es", "ar", "fa", "hi", "ja", "th", "he", "nl", "de-CH", "ru", "pl"])
@pytest.mark.parametrize("width, icu_width", [("long", "FULL_NAME"), ("short", "SHORT"), ("narrow", "NARROW")])
def test_units_agree_with_icu(value_formatter, tag, width, icu_width):
    for unit in ["meter", "kilometer-per-hour", "hour", "liter", "kilogram"]:
        for value in ["1", "2", "3", "5", "11", "21", "1.5", "1234.5", "100"]:
            k = fraction_digits(value)
            f = (icu.NumberFormatter.withLocale(icu_locale(tag)).unit(icu.MeasureUnit.forIdentifier(unit))
                 .unitWidth(getattr(icu.UNumberUnitWidth, icu_width)).precision(icu.Precision.minMaxFraction(k, k)))
            assert value_formatter.text("unit", tag, width, value, unit) == str(f.formatDecimal(value.encode())), \
                (unit, value)


@pytest.mark.parametrize("tag", ["en", "de", "es", "ar", "he", "th", "ja", "it"])
def test_lists_agree_with_icu(value_formatter, tag):
    for kind, icu_kind in [("and", "AND"), ("or", "OR")]:
        for length, icu_width in [("wide", "WIDE"), ("short", "SHORT"), ("narrow", "NARROW")]:
            f = icu.ListFormatter.createInstance(icu_locale(tag), getattr(icu.UListFormatterType, icu_kind),
                                                 getattr(icu.UListFormatterWidth, icu_width))
            for items in [["a"], ["a", "b"], ["a", "b", "c"], ["x", "y", "z", "w"], ["Pablo", "Isabel"],
                          ["siete", "ocho"], ["uno", "hijo"]]:
                assert value_formatter.list(tag, f"{kind}-{length}", items) == f.format(items), items


@pytest.mark.parametrize("tag", ["en", "de", "fr", "es", "ar", "ru", "pl", "ja", "he"])
def test_relative_days_agree_with_icu(value_formatter, tag):
    f = icu.RelativeDateTimeFormatter(icu_locale(tag))
    for n in [0, 1, 2, 3, 5, 11, 21, 100, 999]:
        for sign, direction in [("", icu.UDateDirection.NEXT), ("-", icu.UDateDirection.LAST)]:
            expected = f.formatNumeric(-n if sign else n, icu.URelativeDateTimeUnit.DAY)
            if n == 0 and sign:
                continue  # ICU reads -0 as the future; ours keeps the sign
            assert value_formatter.text("relative_time", tag, "days", f"{sign}{n}", "day") == expected, (sign, n)


# Any text of the value grammar within its limits formats; in English the
# output without grouping separators is the decimal's plain form.
def plain_form(text):
    sign = text[0] if text[0] in "+-" else ""
    body = text[len(sign):]
    mantissa, _, exponent = body.replace("E", "e").partition("e")
    integer, _, fraction = mantissa.partition(".")
    exp = int(exponent.lstrip("-") or "0") * (-1 if exponent.startswith("-") else 1)
    upper = max(0, (len(integer) - 1 if integer else 0) + exp)
    lower = min(0, -len(fraction) + exp)
    digits = integer + fraction
    low = -len(fraction) + exp  # position of the last written digit
    out = []
    for p in range(upper, lower - 1, -1):
        if p == -1:
            out.append(".")
        i = len(digits) - 1 - (p - low)
        out.append(digits[i] if 0 <= i < len(digits) else "0")
    return sign + "".join(out)


DIGITS = st.text(alphabet="0123456789", min_size=0, max_size=25)
VALUE = st.builds(
    lambda sign, integer, fraction, exp: sign + integer + fraction + exp,
    st.sampled_from(["", "-", "+"]),
    DIGITS,
    st.one_of(st.just(""), DIGITS.filter(bool).map(lambda d: "." + d)),
    st.one_of(st.just(""), st.builds(lambda m, s, d: m + s + d, st.sampled_from("eE"), st.sampled_from(["", "-"]),
                                     st.text(alphabet="0123456789", max_size=3)).filter(lambda e: e[-1] != "e" and e[-1] != "E")),
).filter(lambda v: any(c.isdigit() for c in v.lstrip("+-").split("e")[0].split("E")[0]))


@settings(max_examples=300, deadline=None)
@given(VALUE)
def test_grammar_values_format_as_their_plain_form(value_formatter, value):
    out = value_formatter.call("number", "en", "n", value)
    assert out[0] == "ok", (value, out)
    assert out[1].replace(",", "") == plain_form(value)
    assert Decimal(out[1].replace(",", "")) == Decimal(value.rstrip("-").rstrip("eE"))


@settings(max_examples=200, deadline=None)
@given(st.text(max_size=30))
def test_arbitrary_value_text_never_crashes(value_formatter, text):
    if "\x00" in text or any(0xD800 <= ord(c) <= 0xDFFF for c in text):
        return
    for method in ("number", "percent"):
        out = value_formatter.call(method, "en", method[0], text)
        assert out[0] == "ok" or out[1] in ("I18N_FORMAT_NUMBER_VALUE", "I18N_PERCENT_VALUE")


LOCALE_TEXT = st.lists(st.text(alphabet="aAbeEnstuxz019-_ \u00e9", max_size=9), max_size=8).map("-".join)


@settings(max_examples=200, deadline=None)
@given(LOCALE_TEXT | st.text(max_size=30))
def test_arbitrary_locale_text_never_crashes(value_formatter, text):
    if "\x00" in text or any(0xD800 <= ord(c) <= 0xDFFF for c in text):
        return
    for method, profile, extra in [("number", "n", ""), ("unit", "long", "meter"), ("list", "and-wide", "a"),
                                   ("relative_time", "days", "day"), ("currency", "c", "EUR")]:
        out = value_formatter.call(method, text, profile, "1", extra)
        assert out[0] == "ok" or out[1] in ("I18N_FORMAT_LOCALE", "I18N_FORMAT_DATA"), (method, out)


# Percent scaling near the highest digit position: leading zeros and where the
# point is written do not change the value, so they change neither the text
# nor whether the value is refused.
TOP = "1" + "0" * 32767


def grouped_en(digits):
    head = len(digits) % 3 or 3
    return ",".join([digits[:head]] + [digits[i:i + 3] for i in range(head, len(digits), 3)])


@pytest.mark.parametrize("value, expected", [
    ("1e32765", grouped_en(TOP) + "%"),
    ("01e32765", grouped_en(TOP) + "%"),
    ("0.01e32767", grouped_en(TOP) + "%"),
    ("000.0001e32769", None),  # beyond the written limit before any scaling
    ("1e32766", "I18N_PERCENT_VALUE"),
    ("10e32765", "I18N_PERCENT_VALUE"),
    ("0.1e32767", "I18N_PERCENT_VALUE"),
    ("0e32767", "0%"),
    ("0.0e32767", "0%"),
    ("00e32766", "0%"),
    ("-0.01e32767", "-" + grouped_en(TOP) + "%"),
])
def test_percent_scaling_at_the_digit_limit(formatter, value, expected):
    out = formatter.call("percent", "en", "p", value)
    if expected is None:
        assert out[:2] == ("err", "I18N_FORMAT_NUMBER_VALUE")
    elif expected.startswith("I18N_"):
        assert out == ("err", expected, "percent ratio is too large to multiply by 100")
    else:
        assert out == ("ok", expected)


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet="0123456789", min_size=1, max_size=6), st.text(alphabet="0123456789", max_size=4),
       st.integers(0, 5), st.integers(0, 6), st.sampled_from([0, 5, 32760, 32763, 32764, 32765, 32766]))
def test_percent_of_equal_values_is_equal(formatter, integer, fraction, zeros, moved, exponent):
    value = integer + ("." + fraction if fraction else "") + (f"e{exponent}" if exponent else "")
    # The same value with leading zeros and the point moved left, the exponent
    # making up for it; the written fraction digits stay as they were.
    digits = "0" * (zeros + moved) + integer
    rewritten = digits[:len(digits) - moved] + "." + digits[len(digits) - moved:] + fraction
    rewritten = rewritten.rstrip(".") + f"e{exponent + moved}"
    out = formatter.call("percent", "en", "p", rewritten)
    if len(digits) - moved - 1 + exponent + moved > 32767:
        # Its written leading zeros alone leave the digit positions.
        assert out[:2] == ("err", "I18N_FORMAT_NUMBER_VALUE")
    else:
        assert out == formatter.call("percent", "en", "p", value)
