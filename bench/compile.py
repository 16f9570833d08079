"""CatalogCompiler.compile of a generated 2,000-message project (one locale:
variables, selects, attributes, message and term references), cold (a new
compiler each call: every catalog parsed) and warm (the catalog reused),
against fluent.syntax's FluentParser(with_spans=True).parse of the same source.

Run after `make build`: PYTHONPATH=build/pkg .venv/bin/python bench/compile.py
"""
import json
import pathlib
import sys

from fluent.syntax import FluentParser

import velmo_core._rust as rust

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from run import best_time  # noqa: E402


def catalog(messages=2000):
    out = ["### Generated catalog\n\n-brand = Velmo\n-product = { -brand } Cloud\n\n"]
    for i in range(messages):
        k = i % 8
        if k == 0:
            out.append(f"# @param {{int}} $count - unread items\nunread-{i} = {{ $count ->\n"
                       f"    [0] No unread items\n    [one] One unread item\n"
                       f"   *[other] {{ NUMBER($count, profile: \"n\") }} unread items\n}}\n")
        elif k == 1:
            out.append(f"# @param {{str}} $name - who is greeted\nwelcome-{i} = Welcome to {{ -brand }}, "
                       f"{{ $name }}!\n    .title = Hello {{ $name }}\n")
        elif k == 2:
            out.append(f"menu-{i} = Menu\n    .title = Open the menu\n    .aria = {{ welcome-{i - 1}.title }}\n")
        elif k == 3:
            out.append(f"# @param {{Decimal}} $amount\n# @param {{str}} $who\n"
                       f"total-{i} = Total: {{ NUMBER($amount, profile: \"money\") }} for {{ $who }}\n")
        elif k == 4:
            out.append(f"about-{i} = About {{ -product }} and {{ -brand }} pages\n")
        elif k == 5:
            out.append(f"plain-{i} = A plain message without any placeable in it, number {i}.\n")
        elif k == 6:
            out.append(f"# @param {{str}} $x\nmulti-{i} =\n    First line of text\n    second line with {{ $x }}\n"
                       f"    third line\n")
        else:
            out.append(f"ref-{i} = See {{ welcome-{i - 6} }} or {{ plain-{i - 2} }}\n\n")
    return "".join(out)


SOURCE = catalog()
REQUEST = json.dumps({
    "schema_version": 1, "active_locales": ["en"], "packages": [["app", "en", []]],
    "catalogs": [["app/en.ftl", "app", "base", 0, "en", SOURCE]],
    "formats": {"number": {"n": {}, "money": {}}}})


def main():
    warm = rust.i18n.CatalogCompiler()
    a = json.loads(warm.compile(REQUEST).artifact_json())
    assert len(a["manifest"]["en"]) > 2000 and not a["diagnostics"]
    peer = FluentParser(with_spans=True)
    t_peer = best_time(lambda: peer.parse(SOURCE), budget=3)
    t_cold = best_time(lambda: rust.i18n.CatalogCompiler().compile(REQUEST), budget=3)
    t_warm = best_time(lambda: warm.compile(REQUEST), budget=3)
    print(f"source {len(SOURCE.encode()) // 1000} KB, {len(a['manifest']['en'])} outputs, "
          f"bundle {len(a['artifacts']['en'].encode()) // 1000} KB, {len(a['source_maps'])} source maps")
    print(f"fluent.syntax parse          {t_peer * 1e3:9.2f} ms")
    print(f"compile, cold                {t_cold * 1e3:9.2f} ms {t_peer / t_cold:8.1f}x")
    print(f"compile, warm                {t_warm * 1e3:9.2f} ms {t_peer / t_warm:8.1f}x")


if __name__ == "__main__":
    main()
