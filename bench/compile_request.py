"""CatalogCompiler.compile of a request holding 50 catalogs of 2,000 messages in
total against json.loads of the same request text.

The warm compile (second call: every catalog reused) is split by requests that
stop at known points: one with schema_version 2 ends right after the request
is read; one that declares its first package twice ends right after the cache pass
(its project graph fails at the second package). The rest of a warm compile is the project
graph, writing the artifact and loading it. The cold compile parses every
catalog (a new compiler each call).

Run after `make build`: PYTHONPATH=build/pkg .venv/bin/python bench/compile_request.py
"""
import json
import pathlib
import sys

import velmo_core._rust as rust

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from run import best_time  # noqa: E402

PACKAGES = 10
LOCALES = ["en", "de", "fr", "es", "it"]  # en is every package's source locale
MESSAGES = 40  # per catalog: 50 catalogs, 2,000 messages


def catalog(package, locale):
    out = []
    for i in range(MESSAGES):
        name = f"{package}-m{i}"
        k = i % 4
        declare = locale == "en"
        if k == 0:
            if declare:
                out.append("# @param {int} $count - unread items\n")
            out.append(f"{name} = {{ $count ->\n    [one] One unread item ({locale})\n"
                       f"   *[other] {{ NUMBER($count, profile: \"n\") }} unread items ({locale})\n}}\n")
        elif k == 1:
            if declare:
                out.append("# @param {str} $user - who is greeted\n")
            out.append(f"{name} = Welcome back, {{ $user }}! ({locale})\n    .title = Hello {{ $user }}\n")
        elif k == 2:
            out.append(f"{name} = A plain message of text in {locale}, number {i}, nothing else.\n")
        else:
            out.append(f"{name} =\n    First line of {locale} text\n    second line, number {i}\n")
    return "".join(out)


def request(schema_version=1, duplicate_package=False):
    packages = [[f"pkg{p}", "en", []] for p in range(PACKAGES)]
    if duplicate_package:
        packages.insert(1, packages[0])
    catalogs = [[f"pkg{p}/{loc}.ftl", f"pkg{p}", "base", 0, loc, catalog(f"pkg{p}", loc)]
                for p in range(PACKAGES) for loc in LOCALES]
    return json.dumps({"schema_version": schema_version, "active_locales": LOCALES, "packages": packages,
                       "catalogs": catalogs, "formats": {"number": {"n": {}}}}, indent=None)


TEXT = request()
STOP_AFTER_READ = request(schema_version=2)
STOP_AFTER_CACHE = request(duplicate_package=True)


def refused(compiler, text, code):
    try:
        compiler.compile(text)
    except rust.i18n.I18nCompileError as e:
        assert e.code == code, e.code
    else:
        raise AssertionError("expected a refusal")


def main():
    warm = rust.i18n.CatalogCompiler()
    a = json.loads(warm.compile(TEXT).artifact_json())
    assert a["stats"]["parsed_catalogs"] == 50
    assert json.loads(warm.compile(TEXT).artifact_json())["stats"]["reused_catalogs"] == 50
    refused(warm, STOP_AFTER_CACHE, "I18N_DUPLICATE_PACKAGE")

    t_json = best_time(lambda: json.loads(TEXT), budget=2)
    rows = [
        ("warm compile (every catalog reused)", best_time(lambda: warm.compile(TEXT), budget=2)),
        ("  request read only (stops at schema_version)",
         best_time(lambda: refused(warm, STOP_AFTER_READ, "I18N_SCHEMA_VERSION"), budget=2)),
        ("  request read + checks + cache pass",
         best_time(lambda: refused(warm, STOP_AFTER_CACHE, "I18N_DUPLICATE_PACKAGE"), budget=2)),
        ("cold compile (every catalog parsed)", best_time(lambda: rust.i18n.CatalogCompiler().compile(TEXT))),
    ]
    kb = len(TEXT.encode()) // 1000
    print(f"request: 50 catalogs, 2,000 messages, {kb} KB; json.loads {t_json * 1e3:.3f} ms")
    for label, t in rows:
        print(f"{label:<48} {t * 1e3:>9.3f} ms {t / t_json:>8.2f}x json.loads")


if __name__ == "__main__":
    main()
