"""Compiles that grow along one line, doubled five times, each size timed in a
fresh process: n one-message catalogs of one package, n packages of one
catalog, one message of n attributes (compiled, and as a TextCatalog whose
every attribute is formatted), one select of n variants, one message of n
distinct variables and one message of n attributes each using a variable of
its own (undeclared, so each gets a warning at its first use, or each
declared with @param). Prints the time of
each size (the best of three runs in its process) and the ratio of each
doubling (2 is linear growth).

Run after `make build`: PYTHONPATH=build/pkg .venv/bin/python bench/compile_growth.py [shape ...]
"""
import json
import subprocess
import sys
import time

import velmo_core._rust as rust

i18n = rust.i18n


def request(catalogs, packages=(("app", "en"),)):
    return json.dumps({"schema_version": 1, "active_locales": ["en"],
                       "packages": [[p[0], p[1], []] for p in packages], "catalogs": catalogs})


def attributes(n):
    return "m = v\n" + "".join(f"    .a{i} = x {i}\n" for i in range(n))


def catalogs(n):
    text = request([[f"app/m{i}.ftl", "app", "base", 0, "en", f"m{i} = x {i}\n"] for i in range(n)])
    return lambda: i18n.CatalogCompiler().compile(text)


def packages(n):
    text = request([[f"p{i}/en.ftl", f"p{i}", "base", 0, "en", f"m{i} = x {i}\n"] for i in range(n)],
                   [(f"p{i}", "en") for i in range(n)])
    return lambda: i18n.CatalogCompiler().compile(text)


def compiled_attributes(n):
    text = request([["app/en.ftl", "app", "base", 0, "en", attributes(n)]])
    return lambda: i18n.CatalogCompiler().compile(text)


def text_catalog_attributes(n):
    source = attributes(n)

    def run():
        catalog = i18n.TextCatalog("en", source, "o")
        for i in range(n):
            catalog.format("m", f"a{i}")
    return run


def variants(n):
    # Number keys of a long common prefix.
    source = ("# @param {int} $n\nm = { $n ->\n" + "".join(f"    [1000000000000000{i}] v {i}\n" for i in range(n))
              + "   *[other] o\n}\n")
    text = request([["app/en.ftl", "app", "base", 0, "en", source]])
    return lambda: i18n.CatalogCompiler().compile(text)


def compile_variables(source):
    text = request([["app/en.ftl", "app", "base", 0, "en", source]])

    def run():
        # Past 10,000 placeables the compile refuses the message once its
        # source checks are done; the time up to the refusal is the figure.
        try:
            i18n.CatalogCompiler().compile(text)
        except i18n.I18nCompileError as e:
            if "placeables resolved" not in str(e):
                raise
    return run


def placeables(n):
    return " ".join(f"{{ $v{i} }}" for i in range(n))


def variables(n):
    return compile_variables(f"m = {placeables(n)}\n")


def declared_variables(n):
    return compile_variables("".join(f"# @param {{str}} $v{i} - value\n" for i in range(n)) + f"m = {placeables(n)}\n")


def attribute_variables(n):
    return compile_variables("m = x\n" + "".join(f"    .a{i} = {{ $v{i} }}\n" for i in range(n)))


def declared_attribute_variables(n):
    return compile_variables("".join(f"# @param {{str}} $v{i} - value\n" for i in range(n)) + "m = x\n"
                             + "".join(f"    .a{i} = {{ $v{i} }}\n" for i in range(n)))


SHAPES = {"catalogs": (catalogs, 200), "packages": (packages, 200), "attributes": (compiled_attributes, 1000),
          "text_catalog": (text_catalog_attributes, 1000), "variants": (variants, 1000),
          "variables": (variables, 1000), "declared_variables": (declared_variables, 1000),
          "attribute_variables": (attribute_variables, 1000),
          "declared_attribute_variables": (declared_attribute_variables, 1000)}


def one(shape, n):
    """The best of three runs (of one, past a second)."""
    run = SHAPES[shape][0](n)
    best = None
    for _ in range(3):
        start = time.perf_counter()
        run()
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
        if t > 1:
            break
    return best


def main(shapes):
    for shape in shapes:
        first = SHAPES[shape][1]
        previous = None
        cells = []
        for d in range(6):
            n = first << d
            out = subprocess.run([sys.executable, __file__, "--one", shape, str(n)], check=True,
                                 capture_output=True, text=True).stdout
            t = float(out)
            cells.append(f"{n}: {t * 1e3:.1f} ms" + (f" (x{t / previous:.2f})" if previous else ""))
            previous = t
        print(f"{shape:13s} " + ", ".join(cells))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--one"]:
        print(one(sys.argv[2], int(sys.argv[3])))
    else:
        main(sys.argv[1:] or list(SHAPES))
