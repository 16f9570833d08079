"""Seeds of the i18n fuzz targets that need the built module: compile
requests and artifacts captured while the i18n tests run, and texts that our
own formatters write for dates, times and percentages.

    PYTHONPATH=build/pkg python fuzz/seeds_i18n.py OUT_DIR

writes OUT_DIR/<target>/<n>; `make fuzz-corpus` merges them like the others.
The locale lists mirror those of the targets (their first byte picks one).
"""
import hashlib
import json
import pathlib
import sys

import pytest

import velmo_core._rust as rust

ROOT = pathlib.Path(__file__).resolve().parent.parent

DATE_LOCALES = ["en", "de", "fr", "ja", "ar", "fa", "he", "th", "zh", "ko", "hi", "en-u-ca-buddhist",
                "en-u-ca-persian", "en-u-ca-coptic", "en-u-ca-ethiopic", "en-u-ca-ethiopic-amete-alem",
                "en-u-ca-indian", "en-u-ca-islamic-civil", "en-u-ca-islamic-umalqura", "en-u-ca-iso8601", "ar-EG",
                "my", "bn", "ru", "en-u-ca-japanese", "en-u-ca-hebrew", "en-u-ca-chinese"]
PERCENT_LOCALES = ["en", "de", "fr", "ar", "ar-EG", "fa", "he", "tr", "eu", "hi-u-nu-deva", "de-CH", "sv", "ur-IN",
                   "bn", "ckb", "ps"]
PLURAL_TAGS = ["en", "fr", "ar", "ru", "pl", "cy", "ga", "lv", "lt", "sl", "mt", "br", "gd", "he", "ja", "zh-Hant",
               "de-CH", "pt-PT", "pt", "es-419", "sr-Latn", "kw", "gv", "x-private", "und", "zz", "en-u-nu-arab"]
PLURAL_VALUES = ["0", "1", "2", "3", "5", "11", "21", "101", "1.0", "1.5", "0.00", "-1", "1e3", "1E-2", "1000000",
                 "12345678901234567890", "0.1234567"]

FORMATS = {
    "date": {"short": {"length": "short"}, "medium": {"length": "medium"}, "long": {"length": "long"}},
    "time": {"short": {"length": "short"}, "medium": {"length": "medium"}},
    "datetime": {"medium": {"length": "medium", "time_zone_name": "none"}},
    "percent": {"p": {"input": {"affix": "required"}}},
}


class Captured:
    requests = set()
    artifacts = set()


class CompilerSpy:
    """Stands for CatalogCompiler in the tests and keeps what passes through."""

    def __init__(self, *args, **kwargs):
        self._inner = Captured.real(*args, **kwargs)

    def compile(self, *args, **kwargs):
        if args and isinstance(args[0], str):
            Captured.requests.add(args[0])
        result = self._inner.compile(*args, **kwargs)
        try:
            Captured.artifacts.add(result.artifact_json())
        except Exception:
            pass
        return result

    def __getattr__(self, name):
        return getattr(self._inner, name)


def capture_from_tests():
    Captured.real = rust.i18n.CatalogCompiler
    rust.i18n.CatalogCompiler = CompilerSpy
    try:
        pytest.main(["-q", "--no-header", "-p", "no:cacheprovider", "-p", "no:randomly",
                     str(ROOT / "tests" / "i18n" / "test_catalog_compiler.py"),
                     str(ROOT / "tests" / "i18n" / "test_compiled_catalog.py"),
                     str(ROOT / "tests" / "i18n" / "test_artifact.py"),
                     str(ROOT / "tests" / "i18n" / "test_value_methods.py")])
    finally:
        rust.i18n.CatalogCompiler = Captured.real


def catalog():
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]], "formats": FORMATS}
    return rust.i18n.CatalogCompiler().compile(json.dumps(request))


def date_seeds(cat):
    out = []
    dates = [(1987, 11, 23), (2024, 2, 29), (1999, 12, 31), (2001, 1, 5)]
    for i, loc in enumerate(DATE_LOCALES):
        for length_index, length in enumerate(["short", "medium", "long"]):
            for y, m, d in dates:
                for method, text in (
                    (0, lambda: cat.format_date(loc, length, y, m, d)),
                    (1, lambda: cat.format_time(loc, "medium" if length == "long" else length, 13, 47, 59, 0)),
                    (2, lambda: cat.format_datetime(loc, "medium", y, m, d, 9, 5, 7, 0, "", 0, 0)),
                ):
                    try:
                        t = text()
                    except Exception:
                        continue
                    for window in (0, 1):
                        out.append(bytes([i, method + 6 * length_index + 18 * window]) + t.encode())
            # Segments: year, month, day / hour, minute, second, day period.
            out.append(bytes([i, 3 + 6 * length_index]) + b"1987\x1f11\x1f23")
            out.append(bytes([i, 4 + 6 * length_index]) + b"1\x1f47\x1f59\x1fPM")
            out.append(bytes([i, 5 + 6 * length_index]) + b"2024\x1f2\x1f29\x1f13\x1f05\x1f\x18\x1f\x18")
    return out


def percent_seeds(cat):
    out = []
    for i, loc in enumerate(PERCENT_LOCALES):
        for value in ["0.5", "-0.125", "12345.6789", "0", "1"]:
            try:
                t = cat.format_percent(loc, "p", value)
            except Exception:
                continue
            out.append(bytes([i, 0]) + t.encode())
            out.append(bytes([i, 1]) + t.replace("%", "").replace("\u066a", "").strip().encode())
    return out


def plural_seeds():
    # First byte: one of the target's fixed locales (below 50), or 255 and "tag U+001F value".
    return [b"\xff" + f"{t}\x1f{v}".encode() for t in PLURAL_TAGS for v in PLURAL_VALUES[::3]] + \
        [bytes([i]) + v.encode() for i in range(50) for v in PLURAL_VALUES[::2]]


def write(out, target, items):
    d = pathlib.Path(out) / target
    d.mkdir(parents=True, exist_ok=True)
    for data in sorted(set(items)):
        (d / hashlib.sha1(data).hexdigest()).write_bytes(data)
    print(f"{target}: {len(set(items))}")


def main(out):
    capture_from_tests()
    write(out, "catalog_compile", [r.encode() for r in Captured.requests])
    write(out, "catalog_load", [bytes([m]) + a.encode() for a in Captured.artifacts for m in (0, 1)])
    cat = catalog()
    write(out, "date_input", date_seeds(cat))
    write(out, "percent_input", percent_seeds(cat))
    write(out, "plural_rules", plural_seeds())


if __name__ == "__main__":
    main(sys.argv[1])
