"""canonicalize_locale against PyICU reading and canonicalising the same
identifier (Locale.forLanguageTag, canonicalize, toLanguageTag), 100 calls a
round; and one identifier of 4,000 variants, which ICU's reader takes in
time growing with their square and ours refuses before handing it over."""
import icu

from velmo_core._rust import i18n

TAGS = ["en", "de-CH", "zh-Hant-TW", "sr-Latn-RS", "en-US-u-ca-buddhist", "iw", "in-ID", "sh", "de-1996-1901",
        "ar-u-nu-latn"] * 10
MANY_VARIANTS = "en-" + "-".join(f"v{n:07d}" for n in range(4000))


def ours_common():
    for t in TAGS:
        i18n.canonicalize_locale(t)


def icu_common():
    for t in TAGS:
        loc = icu.Locale.forLanguageTag(t)
        loc.canonicalize()
        loc.toLanguageTag()


def ours_many_variants():
    try:
        i18n.canonicalize_locale(MANY_VARIANTS)
    except ValueError:
        pass


def icu_many_variants():
    icu.Locale.forLanguageTag(MANY_VARIANTS)


CASES = [
    ("locale: canonicalize_locale x100 vs PyICU forLanguageTag+canonicalize", ours_common, icu_common),
    ("locale: canonicalize_locale, 4,000 variants (refused) vs PyICU reading it", ours_many_variants,
     icu_many_variants),
]
