"""canonicalize_locale and locale_direction: the strict identifier grammar,
CLDR alias replacement and the direction of the likely script, checked
against tables and against ICU through PyICU."""
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from velmo_core._rust import i18n


INVALID_LANGUAGE = "The given language subtag is invalid"
INVALID_SUBTAG = "Invalid subtag"
INVALID_EXTENSION = "Invalid extension"
DUPLICATED = "Duplicated extension"


@pytest.mark.parametrize("text, expected", [
    ("EN-latn-us", "en-Latn-US"),
    ("en", "en"),
    ("und", "und"),
    ("iw", "he"),
    ("in-ID", "id-ID"),
    ("mo", "ro"),
    ("sh", "sr-Latn"),
    ("art-lojban", "jbo"),
    ("sgn-BR", "bzs"),
    ("en-840", "en-US"),
    ("en-SU", "en-RU"),
    ("en-heploc-variant", "en-alalc97-variant"),
    ("de-1996-1901", "de-1901-1996"),
    ("EN-U-NU-ARAB-CA-GREGORY", "en-u-ca-gregory-nu-arab"),
    ("en-u-kn-true", "en-u-kn"),
    ("en-u-ca", "en-u-ca"),
    ("en-u-ca-islamicc", "en-u-ca-islamic-civil"),
    ("en-z-abc-a-def", "en-a-def-z-abc"),
    ("en-x-ab-cd", "en-x-ab-cd"),
    ("en-T-EN-LATN-H0-HYBRID", "en-t-en-latn-h0-hybrid"),
    # A transform field needs a value: its "true" stays, or the tag would not parse.
    ("en-t-en-latn-h0-true", "en-t-en-latn-h0-true"),
    ("en-t-h0-TRUE-u-kn-true", "en-t-h0-true-u-kn"),
    ("en-y-abc-x-private", "en-y-abc-x-private"),
])
def test_canonical_forms(text, expected):
    assert i18n.canonicalize_locale(text) == expected
    assert i18n.canonicalize_locale(value=expected) == expected


@pytest.mark.parametrize("text, reason", [
    (" ", INVALID_LANGUAGE),
    ("en_US", INVALID_LANGUAGE),
    ("e", INVALID_LANGUAGE),
    ("Latn", INVALID_LANGUAGE),
    ("-en", INVALID_LANGUAGE),
    ("x-private", INVALID_LANGUAGE),
    ("123", INVALID_LANGUAGE),
    ("en-", INVALID_SUBTAG),
    ("en--US", INVALID_SUBTAG),
    ("en-US-US", INVALID_SUBTAG),
    ("en-Latn-Latn", INVALID_SUBTAG),
    ("de-1996-1996", INVALID_SUBTAG),
    ("en-US-toolongvariant", INVALID_SUBTAG),
    ("en-u", INVALID_EXTENSION),
    ("en-u-", INVALID_EXTENSION),
    ("en-u-a1", INVALID_EXTENSION),
    ("en-t", INVALID_EXTENSION),
    ("en-t-h0", INVALID_EXTENSION),
    ("en-a", INVALID_EXTENSION),
    ("en-x", INVALID_EXTENSION),
    ("en-x-toolongsubtag", INVALID_EXTENSION),
    ("en-u-ca-gregory-zz-x", INVALID_EXTENSION),
    ("en-u-ca-gregory-u-nu-arab", DUPLICATED),
    ("en-t-ja-t-ko", DUPLICATED),
    ("en-a-bcd-a-efg", DUPLICATED),
    ("en-A-bcd-a-efg", DUPLICATED),
])
def test_invalid_identifiers(text, reason):
    message = f"invalid Unicode locale identifier {text}: {reason}"
    for fn in (i18n.canonicalize_locale, i18n.locale_direction):
        with pytest.raises(ValueError) as info:
            fn(text)
        assert type(info.value) is ValueError and str(info.value) == message


def test_empty_and_non_text():
    for fn in (i18n.canonicalize_locale, i18n.locale_direction):
        with pytest.raises(ValueError, match="^locale must not be empty$"):
            fn("")
        with pytest.raises(TypeError, match="^argument 'value': "):
            fn(b"en")
        with pytest.raises(UnicodeEncodeError):
            fn("en-\ud800")


@pytest.mark.parametrize("text, expected", [
    ("ar", "rtl"), ("en", "ltr"), ("und", None), ("und-EG", "rtl"), ("und-Zyyy", None),
    ("az-Arab", "rtl"), ("az", "ltr"), ("az-IQ", "rtl"), ("iw", "rtl"), ("he", "rtl"), ("fa", "rtl"),
    ("ur", "rtl"), ("pa-PK", "rtl"), ("pa", "ltr"), ("ja", "ltr"), ("zh-TW", "ltr"), ("und-Brai", None),
    ("xyz", None), ("xyz-EG", "rtl"), ("und-ZZ", None), ("en-Arab", "rtl"), ("ar-Latn", "ltr"),
    ("und-Adlm", "rtl"), ("und-Gara", "rtl"), ("und-Berf", "ltr"),
])
def test_direction(text, expected):
    assert i18n.locale_direction(text) == expected


LOCALES = ["en", "de", "fr", "es", "ar", "fa", "hi", "ja", "th", "he", "nl", "de-CH", "ar-u-nu-latn",
           "en-u-nu-arab", "hi-u-nu-deva", "zh-Hant-HK", "sr-Cyrl-RS", "pt-BR", "iw-IL", "tl", "no",
           "cmn", "ji", "jw", "und-Latn-DE", "ru-SU", "es-419", "en-001",
           "hy-arevela", "en-US-u-va-posix", "sgn-GR", "ar-SA-u-ca-islamicc-nu-arab"]


@pytest.mark.parametrize("text", LOCALES)
def test_canonical_form_agrees_with_icu(text):
    icu = pytest.importorskip("icu")
    expected = icu.Locale.createCanonical(icu.Locale.forLanguageTag(text).getName()).toLanguageTag()
    assert i18n.canonicalize_locale(text) == expected


@pytest.mark.parametrize("text", ["en", "de", "fr", "es", "ar", "fa", "hi", "ja", "th", "he", "nl", "de-CH",
                                  "yi", "ps", "dv", "sd", "ks", "ug", "ckb", "mn", "uz-AF", "ha-SA", "ms-CC"])
def test_likely_script_agrees_with_icu(text):
    icu = pytest.importorskip("icu")
    loc = icu.Locale(icu.Locale.forLanguageTag(text).getName())
    loc.addLikelySubtags()
    script = loc.getScript()
    rtl = {"Arab", "Hebr", "Thaa", "Syrc", "Nkoo", "Adlm", "Rohg"}
    assert i18n.locale_direction(text) == ("rtl" if script in rtl else "ltr")


def test_long_identifiers_keep_every_subtag_or_fail():
    # Other extensions and private use go around ICU and may be long.
    tail = "-a-" + "-".join(["abcdefgh"] * 300) + "-x-" + "-".join(["abcdefgh"] * 300)
    assert i18n.canonicalize_locale("en" + tail) == "en" + tail
    # ICU drops all variants of a base name beyond its buffer: refused, never lost.
    fits = "en-" + "-".join(f"v{n:07d}" for n in range(16))
    assert i18n.canonicalize_locale(fits) == fits
    too_long = "en-" + "-".join(f"v{n:07d}" for n in range(18))
    with pytest.raises(ValueError, match=": Invalid subtag$"):
        i18n.canonicalize_locale(too_long)
    many_keywords = "en-u-" + "-".join(f"k{c}-abcdefgh" for c in "abcdefghijklmnopqrstuvwxyz")
    with pytest.raises(ValueError, match=": Invalid extension$"):
        i18n.canonicalize_locale(many_keywords)


SUBTAG = st.text(alphabet="aAbcdeEnstuxz019-_ ", min_size=0, max_size=9)


@settings(max_examples=300, deadline=None)
@given(st.lists(SUBTAG, max_size=8).map("-".join) | st.text(max_size=40))
def test_arbitrary_text_is_refused_or_stable(text):
    try:
        out = i18n.canonicalize_locale(text)
    except ValueError as e:
        assert str(e).startswith(("invalid Unicode locale identifier ", "locale must not be empty"))
        return
    except UnicodeEncodeError:
        return
    assert i18n.canonicalize_locale(out) == out
    assert i18n.locale_direction(out) in ("ltr", "rtl", None)
