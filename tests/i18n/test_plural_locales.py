"""Every locale ICU has (each in its BCP 47 form through canonicalize_locale)
compiles a catalog of its own, and selects, through the compiled catalog,
the cardinal and ordinal category that ICU selects for a table of values:
integers, written fraction digits, negatives and a value past a double. The
expected categories are a committed sample (plural_locales/categories.jsonl,
written by plural_locales/generate.py), checked here against PyICU and the
tests' own ICU helper wherever they are at hand."""
import json

import pytest

from compile_lib import cat, i18n, request
from plural_lib import icu_cardinal, icu_ordinal, read_sample

VALUES, ROWS = read_sample()
CHUNKS = 8
CATEGORIES = ("zero", "one", "two", "few", "many", "other")


def _select(message_id, selector, declared):
    variants = "".join(f"    {'*' if c == 'other' else ' '}[{c}] {c}\n" for c in CATEGORIES)
    param = "# @param {Decimal} $n - the number\n" if declared else ""
    return f"{param}{message_id} = {{ {selector} ->\n{variants}}}\n"


def source(declared):
    """The catalog text; only the package's source locale declares $n."""
    return ("hello = Hi\n" + _select("cardinal", "$n", declared) +
            _select("ordinal", 'NUMBER($n, type: "ordinal")', declared))


def compile_for(tags):
    """One catalog over the locales, the first the package's source locale."""
    text = request([cat(f"app/{tag}.ftl", source(tag == tags[0]), locale=tag) for tag in tags], active=tags,
                   packages=(("app", tags[0]),))
    return i18n.CatalogCompiler().compile(text)


def args(value):
    return json.dumps({"n": {"type": "decimal", "value": value}})


@pytest.mark.parametrize("chunk", range(CHUNKS))
def test_every_locale_compiles_and_selects_as_icu(chunk):
    rows = ROWS[chunk::CHUNKS]
    tags = [row[0] for row in rows]
    # One catalog for the chunk's locales, each with a bundle of its own; a
    # locale that fails to load fails the whole compile, so then each is
    # compiled alone to name them all.
    try:
        catalog = compile_for(tags)
    except i18n.I18nCompileError:
        failing = {}
        for tag in tags:
            try:
                compile_for([tag])
            except i18n.I18nCompileError as e:
                failing[tag] = str(e)
        pytest.fail(f"{len(failing)} of {len(tags)} locales do not compile: {failing}")
    wrong = []
    for tag, name, cardinal, ordinal in rows:
        if catalog._resolve(tag, "hello", "{}") != ("Hi", tag, False):
            wrong.append((tag, "hello", catalog._resolve(tag, "hello", "{}")))
        for message, want in (("cardinal", cardinal), ("ordinal", ordinal)):
            got = [catalog.format(tag, message, args(v)) for v in VALUES]
            if got != want:
                wrong.append((tag, message, {v: (g, w) for v, g, w in zip(VALUES, got, want) if g != w}))
    assert wrong == []


@pytest.mark.parametrize("message,value,want", [
    ("cardinal", "0", "few"), ("cardinal", "1", "one"), ("cardinal", "2", "two"), ("cardinal", "11", "many"),
    ("cardinal", "20", "other"), ("cardinal", "103", "few"),
    ("ordinal", "1", "other"), ("ordinal", "2", "other"), ("ordinal", "3", "other"), ("ordinal", "11", "other"),
])
def test_maltese(message, value, want):
    # Cardinal rules of its own, none for ordinals: those are the root's.
    catalog = compile_for(["mt"])
    assert catalog.format("mt", message, args(value)) == want


def test_the_sample_is_icus():
    # Where PyICU and the ICU helper are at hand: the sample's locales are the
    # ones ICU has, under the tags canonicalize_locale gives them, and a slice
    # of its categories is what ICU selects now.
    icu = pytest.importorskip("icu")
    from resolve_lib import lib
    helper = lib()
    assert sorted(row[1] for row in ROWS) == sorted(icu.Locale.getAvailableLocales().keys())
    wrong = []
    for tag, name, cardinal, ordinal in ROWS[::7]:
        if i18n.canonicalize_locale(icu.Locale(name).toLanguageTag()) != tag:
            wrong.append((name, tag))
        if [icu_cardinal(icu, name, v) for v in VALUES] != cardinal:
            wrong.append((name, "cardinal"))
        if [icu_ordinal(helper, name, v) for v in VALUES] != ordinal:
            wrong.append((name, "ordinal"))
    assert wrong == []
