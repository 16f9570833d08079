"""format_template against parse_template on the parser bench's corpus, on the
raw corpus and on its own formatted output. The ratio is parse_template's time
over format_template's: the share of parse speed the formatter keeps. Each row
also splits the call's time (through the test-only C library of
tests/template_formatter, each step timed alone on the same text): the
formatting run's parse, renderer pass and edit step, and the verification's
replay, two projections, reparse, output pass and second run (the last three
share the formatting run's reading of its result when that run moved the
text)."""
import ctypes
import pathlib
import timeit

import velmo_core._rust as rust

from bench_parse_template import corpus

format_template = rust.template_formatter.format_template
parse_template = rust.template_parser.parse_template

_lib = ctypes.CDLL(str(pathlib.Path(rust.__file__).resolve().parents[2] / "testing"
                       / "libvelmo_template_format_testing.so"))
_lib.vl_format_stage.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]
_lib.vl_format_stage.restype = ctypes.c_int


def _best(fn, repeat=5):
    return min(timeit.repeat(fn, number=1, repeat=repeat))


def stage_shares(text):
    """Shares of the whole call taken by each step, each timed alone."""
    data = text.encode()
    for stage in range(6):
        assert _lib.vl_format_stage(data, len(data), stage) == 1
    t = [_best(lambda s=stage: _lib.vl_format_stage(data, len(data), s)) for stage in range(6)]
    parse, render, edits, whole, fixed_point, projection = t[0], t[1] - t[0], t[2] - t[1], t[3], t[4], t[5]
    # A run that moved the text hands the battery its own parse and plan of the
    # result: the output's projection, reparse and output pass start from them.
    moved = format_template(text) != text
    shares = {"parse": parse, "pass": render, "edits": edits, "replay": fixed_point,
              "projections": 2 * projection - (parse if moved else 0), "reparse": 0 if moved else parse,
              "output pass": 0 if moved else render, "second run": fixed_point}
    shares = {k: max(v, 0.0) / whole for k, v in shares.items()}
    shares["rest"] = max(1.0 - sum(shares.values()), 0.0)
    return shares


CASES = []
for size, label in [(100_000, "100 KB"), (1_000_000, "1 MB")]:
    raw = corpus(size, False)
    formatted = format_template(raw)
    for kind, text in [("raw", raw), ("formatted", formatted)]:
        CASES.append((f"format_template {label} {kind} vs parse_template", text,
                      lambda s=text: format_template(s), lambda s=text: parse_template(s)))

if __name__ == "__main__":
    for label, text, ours, peer in CASES:
        t_ours = _best(ours)
        t_peer = _best(peer)
        shares = ", ".join(f"{k} {v:.0%}" for k, v in stage_shares(text).items())
        mb = len(text.encode()) / 1e6
        print(f"{label}: {mb / t_ours:.1f} MB/s vs {mb / t_peer:.1f} MB/s, "
              f"{t_peer / t_ours:.2f} of parse speed ({shares})")


# ---- expression-heavy templates: the Python formatter inside format_template

def _expression_template(count=2000):
    """`count` corpus expressions that the template parser takes, one
    "{{ }}" per line."""
    import sys
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python_expr"))
    from corpus import stdlib_expressions
    everything = [e for e in stdlib_expressions() if "}}" not in e and "{#" not in e and "\0" not in e]
    picked = []
    for e in everything[:: max(1, len(everything) // (2 * count))]:
        try:
            parse_template("{{ " + e + " }}")
        except (SyntaxError, ValueError):
            continue
        picked.append(e)
        if len(picked) == count:
            break
    return picked


def _ruff_seconds(expressions, width=94):
    """Best net time of `ruff format` on one file of the wrapped expressions
    (a one-line file's run subtracted: process start-up)."""
    import shutil
    import subprocess
    import sys
    import tempfile
    import time
    exe = shutil.which("ruff") or str(pathlib.Path(sys.executable).parent / "ruff")
    text = "".join("x((\n" + e + "\n))\n" for e in expressions)
    with tempfile.TemporaryDirectory() as d:
        path = pathlib.Path(d, "all.py")

        def run(content):
            path.write_text(content)
            start = time.perf_counter()
            subprocess.run([exe, "format", "--isolated", "--line-length", str(width + 2), "--config", "indent-width=2",
                            "--config", "format.quote-style='preserve'", "--target-version", "py310", str(path)],
                           capture_output=True, check=False)
            return time.perf_counter() - start

        full = min(run(text) for _ in range(5))
        empty = min(run("x = 1\n") for _ in range(5))
    return max(full - empty, 1e-6)


def expression_case():
    expressions = _expression_template()
    template = "".join("{{ " + e + " }}\n" for e in expressions)
    formatted = format_template(template)
    return expressions, template, formatted


# ---- one long line of commented expressions: each breaks over lines indented
# to its column, so the output grows with the square of the line; its time
# per output byte should not grow with it.

def commented_line(count):
    """`count` text runs and "{{ #n }}" expressions on one line."""
    return "".join(f"t{i % 10} {{{{ #n }}}}" for i in range(count))


def link_line(count):
    """`count` links on one line, as a minified page has them: each start
    tag past the width breaks its attribute onto a line of its own."""
    return '<a href="{{ url(x) }}">{{ title }}</a>' * count


def foreign_span_rows(counts=(2000, 16000)):
    """Paragraphs each holding an expression and a claimed foreign text:
    the time per byte with many protected ranges in the template."""
    rows = []
    unit = "<p>{{x}}FP</p>\n"
    for count in counts:
        text = unit * count
        spans = [rust.template_parser.ForeignSpan(i * len(unit) + 8, i * len(unit) + 10, "p", i)
                 for i in range(count)]
        options = rust.template_parser.ParseOptions(foreign_spans=spans)
        t = _best(lambda: format_template(text, options=options), repeat=3)
        rows.append((count, len(text), t * 1e9 / len(text)))
    return rows


def commented_line_rows(counts=(50, 400), line=commented_line):
    rows = []
    for count in counts:
        text = line(count)
        out = format_template(text)
        t = _best(lambda s=text: format_template(s), repeat=3)
        rows.append((count, len(text), len(out), t * 1e9 / len(out)))
    return rows


if __name__ == "__main__":
    rows = commented_line_rows()
    for count, size, out, ns in rows:
        print(f"format_template one line of {count} commented expressions ({size} B -> {out} B): "
              f"{ns:.0f} ns per output byte")
    print(f"  per-byte time {rows[-1][0] // rows[0][0]}x the expressions: {rows[-1][3] / rows[0][3]:.2f}x")
    rows = commented_line_rows((50, 800), link_line)
    for count, size, out, ns in rows:
        print(f"format_template one line of {count} links ({size} B -> {out} B): {ns:.0f} ns per output byte")
    print(f"  per-byte time {rows[-1][0] // rows[0][0]}x the links: {rows[-1][3] / rows[0][3]:.2f}x")
    rows = foreign_span_rows()
    for count, size, ns in rows:
        print(f"format_template {count} foreign spans ({size} B): {ns:.0f} ns per byte")
    print(f"  per-byte time {rows[-1][0] // rows[0][0]}x the spans: {rows[-1][2] / rows[0][2]:.2f}x")
    expressions, template, formatted = expression_case()
    n = len(expressions)
    t_ruff = _ruff_seconds(expressions)
    for kind, text in [("raw", template), ("formatted", formatted)]:
        t = _best(lambda s=text: format_template(s))
        print(f"format_template {n} expressions {kind}: {n / t:,.0f} expressions/s vs ruff {n / t_ruff:,.0f}/s, "
              f"{t_ruff / t:.2f} of ruff's rate")
