"""Coverage-guided fuzzing of the module's Python surface with atheris (the
long runs; the pytest file next to it is the short pass CI makes).

    python fuzz/python/drive.py TARGET [libFuzzer flags...]

TARGET is one of:
  arguments  any public function, class or CompiledCatalog method, with
             arguments drawn from the input: hostile objects, texts, numbers,
             nested containers; then every method of what a class built
  templates  one text through every template, expression, script and HTML
             entry point
  values     the value, date and time methods of a compiled catalog with
             drawn locales, profiles and typed text; parse results are JSON
  catalogs   CatalogCompiler.compile and analyze_source on drawn catalogs

A call may raise anything but SystemError; the process must survive.
"""
import json
import os
import sys

import atheris
import hypothesis  # noqa: F401  (imported before the harness so it is not instrumented)
import pytest  # noqa: F401

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

with atheris.instrument_imports():
    import test_bindings_fuzz as hostile

import velmo_core._rust as rust

i18n = rust.i18n
tp = rust.template_parser

FORMATS = {
    "number": {"n": {}, "sci": {"input": {"notation": "decimal_or_scientific"}}},
    "percent": {"p": {"input": {"affix": "required"}}, "bare": {"input": {"affix": "omit"}}},
    "currency": {"c": {}},
    "unit": {"u": {"width": "long"}},
    "list": {"l": {"kind": "and", "length": "wide"}},
    "relative_time": {"d": {"unit": "day"}},
    "date": {"short": {"length": "short"}, "text": {"length": "medium", "input": {"mode": "strict_text"}},
             "text50": {"length": "short", "input": {"mode": "strict_text", "two_digit_year_start": 1950}},
             "boxes": {"length": "medium", "input": {"mode": "segments"}}},
    "time": {"short": {"length": "short"}, "text": {"length": "short", "input": {"mode": "strict_text"}},
             "boxes": {"length": "medium", "input": {"mode": "segments"}}},
    "datetime": {"zone": {"length": "short", "time_zone_name": "short"},
                 "text": {"length": "short", "time_zone_name": "none",
                          "input": {"mode": "strict_text", "two_digit_year_start": 1950}},
                 "boxes": {"length": "short", "time_zone_name": "none", "input": {"mode": "segments"}}},
}


def compiled_catalog():
    request = {"schema_version": 1, "active_locales": ["en", "de"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi { $name }\n-brand = V\n"],
                            ["app/de.ftl", "app", "base", 0, "de", "hello = Hallo { $name }\n"]],
               "formats": FORMATS}
    return i18n.CatalogCompiler().compile(json.dumps(request))


# The 100 000-deep list is built once: building it for every input would
# take most of the run (the bindings only read it).
DEEP = hostile.nested(100000)
SPECIALS = [(lambda: DEEP) if isinstance(make(), hostile.Deep) else make for make in hostile.SPECIALS]

CATALOG = compiled_catalog()
METHODS = [(f"CompiledCatalog.{n}", getattr(CATALOG, n)) for n in dir(CATALOG)
           if not n.startswith("_") and callable(getattr(CATALOG, n))]
CALLABLES = hostile.FUNCTIONS + METHODS
LOCALES = ["en", "de", "fr", "ar", "ar-EG", "fa", "he", "th", "ja", "hi-u-nu-deva", "en-u-ca-persian", "x", "",
           "en_US", "und", "de-CH-u-nu-arab"]
PROFILES = sorted({p for kind in FORMATS.values() for p in kind}) + ["", "?"]


def value(fdp, depth=0):
    kind = fdp.ConsumeIntInRange(0, 9 if depth < 3 else 5)
    if kind == 0:
        return SPECIALS[fdp.ConsumeIntInRange(0, len(SPECIALS) - 1)]()
    if kind == 1:
        return fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 40))
    if kind == 2:
        return fdp.ConsumeInt(fdp.ConsumeIntInRange(1, 10))
    if kind == 3:
        return fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 12))
    if kind == 4:
        return fdp.ConsumeRegularFloat() if fdp.ConsumeBool() else fdp.ConsumeFloat()
    if kind == 5:
        return fdp.ConsumeUnicode(fdp.ConsumeIntInRange(0, 12))  # surrogates too
    n = fdp.ConsumeIntInRange(0, 4)
    if kind == 6:
        return [value(fdp, depth + 1) for _ in range(n)]
    if kind == 7:
        return tuple(value(fdp, depth + 1) for _ in range(n))
    if kind == 8:
        return {fdp.ConsumeUnicodeNoSurrogates(6): value(fdp, depth + 1) for _ in range(n)}
    return hostile.LyingLen([value(fdp, depth + 1) for _ in range(n)])


KEYWORDS = ["lang", "user_rules", "options", "mode", "check_end_names", "width", "value", "source", "path",
            "track_added_attributes_for_tags_with_this_attribute", "foreign_spans", "root_source",
            "source_offset", "locale", "profile", "input", "request_json"]


@atheris.instrument_func
def arguments(data):
    fdp = atheris.FuzzedDataProvider(data)
    name, fn = CALLABLES[fdp.ConsumeIntInRange(0, len(CALLABLES) - 1)]
    args = [value(fdp) for _ in range(fdp.ConsumeIntInRange(0, 6))]
    kw = {KEYWORDS[fdp.ConsumeIntInRange(0, len(KEYWORDS) - 1)]: value(fdp)
          for _ in range(fdp.ConsumeIntInRange(0, 2))}
    hostile.call(fn, args, kw)
    obj = hostile.call(fn, args[:2], {})
    if obj is not None and isinstance(fn, type):
        for attr in dir(obj):
            if not attr.startswith("_"):
                method = getattr(obj, attr, None)
                if callable(method):
                    hostile.call(method, args[2:], {})


LANGS = [None, "python", "js", "go", "rust", "php", "javascript"]


@atheris.instrument_func
def templates(data):
    fdp = atheris.FuzzedDataProvider(data)
    lang = LANGS[fdp.ConsumeIntInRange(0, len(LANGS) - 1)]
    text = fdp.ConsumeUnicodeNoSurrogates(fdp.remaining_bytes())
    parsed = hostile.call(tp.parse_template, (text,), {"lang": lang})
    if parsed is not None:
        hostile.call(tp.compile_template, (parsed,), {"lang": lang})
        repr(parsed)
    hostile.call(rust.template_formatter.format_template, (text,), {})
    hostile.call(rust.safe_eval.safe_eval, (text,), {})
    for mode in ("expression", "statement"):
        hostile.call(tp.analyze_browser_source, (text, mode), {})
    hostile.call(tp.analyze_component_source, (text,), {})
    hostile.call(rust.html_transform.transform_html, (text, ["r"], ["a"]),
                 {"check_end_names": True, "track_added_attributes_for_tags_with_this_attribute": "id"})
    hostile.call(rust.html_transform.mark_html, (text, ["r"], "data-p"), {})


VALUE_METHODS = [(n, getattr(CATALOG, n)) for n in sorted(dir(CATALOG))
                 if n.startswith(("format_", "parse_")) and callable(getattr(CATALOG, n))]


@atheris.instrument_func
def values(data):
    fdp = atheris.FuzzedDataProvider(data)
    name, method = VALUE_METHODS[fdp.ConsumeIntInRange(0, len(VALUE_METHODS) - 1)]
    locale = LOCALES[fdp.ConsumeIntInRange(0, len(LOCALES) - 1)]
    profile = PROFILES[fdp.ConsumeIntInRange(0, len(PROFILES) - 1)]
    rest = []
    for _ in range(fdp.ConsumeIntInRange(0, 11)):
        k = fdp.ConsumeIntInRange(0, 3)
        rest.append(fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 30)) if k < 2 else
                    fdp.ConsumeInt(4) if k == 2 else None)
    out = hostile.call(method, [locale, profile, *rest], {})
    if name.startswith("parse_") and isinstance(out, str):
        result = json.loads(out)
        assert result["state"] in ("valid", "invalid", "incomplete", "ambiguous"), out
        assert (result["value"] is None) == (result["state"] != "valid"), out


@atheris.instrument_func
def catalogs(data):
    fdp = atheris.FuzzedDataProvider(data)
    compiler = i18n.CatalogCompiler()
    source = fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 400))
    hostile.call(compiler.analyze_source, ("app/en.ftl", source), {})
    locale = LOCALES[fdp.ConsumeIntInRange(0, len(LOCALES) - 1)]
    request = {"schema_version": 1, "active_locales": [locale], "packages": [["app", locale]],
               "catalogs": [["app/x.ftl", "app", "base", 0, locale, source],
                            ["app/y.ftl", "app", "site", 1, locale, fdp.ConsumeUnicodeNoSurrogates(200)]]}
    compiled = hostile.call(compiler.compile, (json.dumps(request),), {})
    if compiled is not None:
        text = compiled.artifact_json()
        assert json.loads(text)["revision"] == compiled.revision


TARGETS = {"arguments": arguments, "templates": templates, "values": values, "catalogs": catalogs}


def main():
    target = TARGETS[sys.argv[1]]
    atheris.Setup([sys.argv[0]] + sys.argv[2:], target)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
