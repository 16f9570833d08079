"""Message arguments in ascending and in descending byte order of their names:
one message of n parameters (a Slot, and a select on the first name whose
variants each show one more) resolved through `format`, `_resolve`,
`resolve_json` and `resolve_rich_json`, each the best of three calls. The
ratio descending / ascending is the figure: about 1 when the order of the
names costs nothing.

Run after `make build`: PYTHONPATH=build/pkg .venv/bin/python bench/args_order.py [n]
"""
import json
import sys
import time

import velmo_core._rust as rust

i18n = rust.i18n


def catalog(names):
    source = ("# @param {int} $" + names[0] + "\n# @param {Slot} $slot\nm = { $slot } { $" + names[0] + " ->\n"
              + "".join(f"    [{i}] {{ ${name} }}\n" for i, name in enumerate(names) if i)
              + "   *[other] x\n}\n")
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en", []]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", source]]}
    return i18n.CatalogCompiler().compile(json.dumps(request))


def args(names, slot, descending):
    values = [(name, ["int", "0"] if i == 0 else ["str", "v"]) for i, name in enumerate(names)]
    if slot:
        values.append(("slot", ["slot", "__VELMO_SLOT_" + "0" * 32 + "_" + "0" * 64 + "__"]))
    return json.dumps(dict(values[::-1] if descending else values))


def best(run):
    times = []
    for _ in range(3):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 32000
    names = [f"a{i:05d}" for i in range(n)]
    start = time.perf_counter()
    compiled = catalog(names)
    print(f"compile of {n} parameters: {time.perf_counter() - start:.2f} s")
    for label in ["ascending", "descending"]:
        with_slot = args(names, True, label == "descending")
        without = args(names, False, label == "descending")
        calls = {
            "format": lambda: compiled.format("en", "m", with_slot),
            "_resolve": lambda: compiled._resolve("en", "m", with_slot),
            "resolve_json": lambda: compiled.resolve_json("en", "m", with_slot),
            "resolve_rich_json": lambda: compiled.resolve_rich_json("en", "m", without, '["slot"]'),
        }
        for name, call in calls.items():
            print(f"{label:>10} {name:<17} {best(call) * 1000:9.2f} ms")


if __name__ == "__main__":
    main()
