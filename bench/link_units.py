"""Reading a link unit of a 2,000-message project (50 catalogs, 10 packages in
5 locales: selects, variables, attributes, multi-line texts) against
json.loads of the same unit text.

The import is measured through CatalogCompiler.compile: a request whose only
catalogs come from the unit and whose fallback map names an undeclared locale
stops right after phase 3 (read, revision, digests, identifier keys, bidi and
syntax-node checks, packages and catalogs appended) and the locale checks.
Full compiles from the unit and from the sources are recorded beside it.

Run after `make build`: PYTHONPATH=build/pkg .venv/bin/python bench/link_units.py
"""
import json
import pathlib
import sys

import velmo_core._rust as rust

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from run import best_time  # noqa: E402

# The project of the compile bench: the same 2,000 messages.
from compile_request import LOCALES, TEXT  # noqa: E402

UNIT = rust.i18n.CatalogCompiler().compile_link_unit(TEXT)


def linked(fallbacks=None):
    r = {"schema_version": 1, "active_locales": LOCALES, "packages": [], "catalogs": [],
         "link_units": [[UNIT, "base", 0]], "formats": {"number": {"n": {}}}}
    if fallbacks:
        r["fallbacks"] = fallbacks
    return json.dumps(r)


FROM_UNIT = linked()
STOP_AFTER_IMPORT = linked({"zz": []})


def import_only(compiler):
    try:
        compiler.compile(STOP_AFTER_IMPORT)
    except rust.i18n.I18nCompileError as e:
        assert e.code == "I18N_FALLBACK_UNKNOWN_LOCALE", e.code
    else:
        raise AssertionError("expected a refusal")


def main():
    compiler = rust.i18n.CatalogCompiler()
    from_unit = json.loads(compiler.compile(FROM_UNIT).artifact_json())
    assert from_unit["revision"] == json.loads(rust.i18n.CatalogCompiler().compile(TEXT).artifact_json())["revision"]
    t_json = best_time(lambda: json.loads(UNIT), budget=2)
    t_import = best_time(lambda: import_only(compiler), budget=2)
    warm = rust.i18n.CatalogCompiler()
    warm.compile(TEXT)
    rows = [
        ("import: read + phase 3 checks (through compile)", t_import),
        ("compile from the unit", best_time(lambda: compiler.compile(FROM_UNIT), budget=2)),
        ("compile from the sources, warm", best_time(lambda: warm.compile(TEXT), budget=2)),
        ("compile from the sources, cold", best_time(lambda: rust.i18n.CatalogCompiler().compile(TEXT))),
        ("compile_link_unit, warm", best_time(lambda: warm.compile_link_unit(TEXT), budget=2)),
    ]
    kb = len(UNIT.encode()) // 1000
    print(f"link unit: 50 catalogs, 2,000 messages, {kb} KB; json.loads {t_json * 1e3:.3f} ms")
    for label, t in rows:
        print(f"{label:<50} {t * 1e3:>9.3f} ms {t / t_json:>8.2f}x json.loads")


if __name__ == "__main__":
    main()
