"""The percent sign that format_percent writes, and the percent parser that
learns its affixes from that output: the locale's own sign with its bidi
marks (U+066A U+061C under arab, U+200E % U+200E in the Arabic locales with
Latin digits), a bare "%" written as U+066A under arab and arabext, and every
written form read back as its ratio. PyICU (ICU 72) is the oracle for the
text over every locale ICU lists."""
import json
from decimal import Decimal

import pytest

icu = pytest.importorskip("icu")

ALL_LOCALES = sorted(icu.Locale(name).toLanguageTag() for name in icu.Locale.getAvailableLocales())
ARAB_SYSTEMS = ("arab", "arabext")
MARKS = str.maketrans("", "", "\u061c\u200e\u200f")


@pytest.fixture(scope="module", params=["cores", "module"])
def road(request):
    """The cores through the test-only library, and the module's own methods."""
    return request.getfixturevalue("formatter" if request.param == "cores" else "module_formatter")


def parsed(road, locale, profile, text):
    return json.loads(road.parse("percent", locale, profile, text))


AR_NEG, AR_ZERO, AR_PLUS = "\u061c-\u0662\u0665\u066a\u061c", "\u0660\u066a\u061c", "\u061c+\u0662\u0665\u066a\u061c"


@pytest.mark.parametrize("locale, value, text", [
    # arab: the sign U+066A U+061C, the minus and plus signs led by U+061C.
    ("ar", "-0.25", AR_NEG),
    ("ar", "0", AR_ZERO),
    ("ar", "+0.25", AR_PLUS),
    ("sd", "-0.25", AR_NEG),
    ("sd", "0", AR_ZERO),
    ("sd", "+0.25", AR_PLUS),
    # Latin digits in an Arabic locale: the sign between two U+200E.
    ("ar-AE", "-0.25", "\u200e-25\u200e%\u200e"),
    ("ar-AE", "0", "0\u200e%\u200e"),
    ("ar-AE", "+0.25", "\u200e+25\u200e%\u200e"),
    # arabext whose own sign is a bare "%": written as U+066A.
    ("ur-IN", "-0.25", "\u200e-\u200e\u06f2\u06f5\u066a"),
    ("ur-IN", "0", "\u06f0\u066a"),
    ("ur-IN", "+0.25", "\u200e+\u200e\u06f2\u06f5\u066a"),
    # arabext whose own sign is U+066A without marks.
    ("fa", "-0.25", "\u200e\u2212\u06f2\u06f5\u066a"),
    ("fa", "0", "\u06f0\u066a"),
    ("fa", "+0.25", "\u200e+\u06f2\u06f5\u066a"),
    # Marks on the signs only.
    ("he", "-0.25", "\u200e-25%"),
    ("he", "0", "0%"),
    ("he", "+0.25", "\u200e+25%"),
    ("en", "-0.25", "-25%"),
    ("en", "0", "0%"),
    ("en", "+0.25", "+25%"),
])
def test_written_sign_and_its_round_trip(road, locale, value, text):
    assert road.text("percent", locale, "p", value) == text
    result = parsed(road, locale, "p", text)
    assert result["state"] == "valid" and result["error"] is None, result
    assert Decimal(result["value"]) == Decimal(value)
    # The sign's marks may be typed or left out.
    assert parsed(road, locale, "p", text.translate(MARKS)) == result


def fraction_digits(value):
    return len(value.split(".")[1]) if "." in value else 0


def icu_percent(loc, value):
    """ICU's percent text of a ratio below 10 (999%: no grouping, where the
    decimal rendering and ICU's percent formatter could differ), the number
    written with its fraction digits. An explicit plus stands with the number,
    inside the standard pattern, as the decimal rendering writes it."""
    k = max(0, fraction_digits(value) - 2)
    percent = (icu.NumberFormatter.withLocale(loc).unit(icu.NoUnit.percent()).scale(icu.Scale.powerOfTen(2))
               .precision(icu.Precision.minMaxFraction(k, k)))
    if not value.startswith("+"):
        return str(percent.formatDecimal(value.encode()))
    number = icu.NumberFormatter.withLocale(loc).scale(icu.Scale.powerOfTen(2)).precision(
        icu.Precision.minMaxFraction(k, k))
    unsigned = value[1:].encode()
    plain, bare = str(percent.formatDecimal(unsigned)), str(number.formatDecimal(unsigned))
    assert bare in plain
    return plain.replace(bare, str(number.sign(icu.UNumberSignDisplay.ALWAYS).formatDecimal(unsigned)), 1)


@pytest.mark.parametrize("locale", ALL_LOCALES)
def test_percent_text_is_the_locales_own(road, locale):
    loc = icu.Locale.forLanguageTag(locale)
    arab = icu.NumberingSystem.createInstance(loc).getName() in ARAB_SYSTEMS
    for value in ["0.25", "-0.25", "+0.25", "0", "-0", "0.125", "-0.0025", "9.99"]:
        expected = icu_percent(loc, value)
        if arab:
            expected = expected.replace("%", "\u066a")
        assert road.text("percent", locale, "p", value) == expected, value


# Ratios and the same value as a percent number, for the bare-number road.
RATIOS = [("-0.25", "-25"), ("0", "0"), ("+0.25", "+25"), ("12345.6789", "1234567.89"), ("-0.001", "-0.1"),
          ("1.5", "150"), ("-1234.5", "-123450")]


@pytest.mark.parametrize("locale", ALL_LOCALES)
def test_written_percentages_read_back_in_every_locale(formatter, locale):
    for ratio, number in RATIOS:
        text = formatter.text("percent", locale, "p", ratio)
        result = parsed(formatter, locale, "p", text)
        assert result["state"] == "valid", (ratio, text, result)
        assert Decimal(result["value"]) == Decimal(ratio), (ratio, text)
        # Affix omitted: the bare number is read as typed, and a text with
        # the sign is not a number.
        bare = formatter.text("number", locale, "n", number)
        result = parsed(formatter, locale, "bare", bare)
        assert result["state"] == "valid" and Decimal(result["value"]) == Decimal(ratio), (ratio, bare, result)
        assert parsed(formatter, locale, "bare", text)["state"] != "valid", text


def browser_read(parser, text):
    """What a browser-side reader makes of a written percentage with the
    artifact's record: marks removed, the first pattern whose affixes
    match, the number between them in the locale's digits and separators."""
    text = text.translate(MARKS)
    numbers = parser["numbers"]
    strip = lambda s: s.translate(MARKS)
    for pattern in parser["patterns"]:
        prefix, suffix = pattern["prefix"], pattern["suffix"]
        if not (text.startswith(prefix) and text.endswith(suffix) and len(text) >= len(prefix) + len(suffix)):
            continue
        body = text[len(prefix):len(text) - len(suffix)]
        negative = pattern["negative"]
        for sign, is_minus in [("minus", True), ("plus", False)]:
            head, tail = strip(numbers[f"{sign}_prefix"]), strip(numbers[f"{sign}_suffix"])
            if (head or tail) and body.startswith(head) and body.endswith(tail):
                body = body[len(head):len(body) - len(tail)]
                negative = negative or is_minus
                break
        body = body.replace(numbers["grouping"], "").replace(numbers["decimal"], ".")
        body = "".join(str(numbers["digits"].index(c)) if c in numbers["digits"] else c for c in body)
        return -Decimal(body) / 100 if negative else Decimal(body) / 100
    return None


@pytest.mark.parametrize("locale", ALL_LOCALES)
def test_browser_artifact_reads_what_the_server_writes(formatter, locale):
    doc = json.loads(formatter.artifact("four", locale))
    parser = doc["percent"]["p1"]
    for p in parser["patterns"]:
        assert p["prefix"] == p["prefix"].translate(MARKS) and p["suffix"] == p["suffix"].translate(MARKS)
    for ratio, _ in RATIOS:
        text = formatter.text("percent", locale, "p", ratio)
        server = parsed(formatter, locale, "p", text)
        assert browser_read(parser, text) == Decimal(server["value"]) == Decimal(ratio), (ratio, text)
