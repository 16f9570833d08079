"""CatalogCompiler.analyze_source against fluent.syntax's FluentParser(with_spans=True).parse
on a generated 2,000-message catalog, and the Fluent parser alone (through the
test-only C interface) in MB/s on a plain catalog.

Run after `make build`: PYTHONPATH=build/pkg .venv/bin/python bench/analyze_source.py
"""
import ctypes
import pathlib
import sys
import time

from fluent.syntax import FluentParser

import velmo_core._rust as rust

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from run import best_time  # noqa: E402


def catalog(messages=2000):
    """Variables, selects, attributes, message and term references, comments."""
    out = ["### Generated catalog\n\n-brand = Velmo\n    .gen = Velmos\n-product = { -brand } Cloud\n\n"]
    for i in range(messages):
        k = i % 8
        if k == 0:
            out.append(f"# @param {{int}} $count - unread items\nunread-{i} = {{ $count ->\n"
                       f"    [one] One unread item\n   *[other] {{ $count }} unread items\n}}\n")
        elif k == 1:
            out.append(f"welcome-{i} = Welcome to {{ -brand }}, {{ $name }}!\n    .title = Hello {{ $name }}\n")
        elif k == 2:
            out.append(f"menu-{i} = Menu\n    .title = Open the menu\n    .aria = {{ menu-{i - 1}.title }}\n")
        elif k == 3:
            out.append(f"total-{i} = Total: {{ NUMBER($amount, minimumFractionDigits: 2) }} for {{ $who }}\n")
        elif k == 4:
            out.append(f"about-{i} = About {{ -product }} and {{ -brand(case: \"gen\") }} pages\n")
        elif k == 5:
            out.append(f"plain-{i} = A plain message without any placeable in it, number {i}.\n")
        elif k == 6:
            out.append(f"multi-{i} =\n    First line of text\n    second line with {{ $x }}\n    third line\n")
        else:
            out.append(f"ref-{i} = See {{ welcome-{i - 6} }} or {{ plain-{i - 2} }}\n\n")
    return "".join(out)


def plain_catalog(messages=2000):
    return "".join(f"# Note {i}\nplain-{i} = A plain message of text number {i}, nothing else.\n"
                   f"    .title = Its title {i}\n" for i in range(messages))


def test_library():
    build = pathlib.Path(rust.__file__).resolve().parents[2]
    lib = ctypes.CDLL(str(build / "testing" / "libvelmo_i18n_testing.so"))
    lib.velmo_fluent_parse.restype = ctypes.c_int
    lib.velmo_fluent_parse.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    return lib


SOURCE = catalog()
compiler = rust.i18n.CatalogCompiler()
peer_parser = FluentParser(with_spans=True)
CASES = [
    (f"analyze_source, 2000 messages ({len(SOURCE.encode()) // 1000} KB)",
     lambda: compiler.analyze_source("app/en.ftl", SOURCE),
     lambda: peer_parser.parse(SOURCE)),
]


def main():
    compiler.analyze_source("app/en.ftl", SOURCE)  # the catalog is accepted
    for label, ours, peer in CASES:
        t_ours, t_peer = best_time(ours), best_time(peer, budget=3)
        print(f"{label:<48} {t_ours * 1e3:>9.2f} ms {t_peer * 1e3:>9.2f} ms {t_peer / t_ours:>8.1f}x")
    lib = test_library()
    for label, text in [("Fluent parser alone, plain catalog", plain_catalog()),
                        ("Fluent parser alone, generated catalog", SOURCE)]:
        data = text.encode()
        assert lib.velmo_fluent_parse(data, len(data)) == 1
        t = best_time(lambda: lib.velmo_fluent_parse(data, len(data)))
        print(f"{label:<48} {t * 1e3:>9.2f} ms {len(data) / t / 1e6:>9.1f} MB/s")


if __name__ == "__main__":
    main()
