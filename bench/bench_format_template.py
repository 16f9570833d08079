"""format_template against parse_template on the parser bench's corpus, on the
raw corpus and on its own formatted output. The ratio is parse_template's time
over format_template's: the share of parse speed the formatter keeps."""
import timeit

import velmo_core._rust as rust

from bench_parse_template import corpus

format_template = rust.template_formatter.format_template
parse_template = rust.template_parser.parse_template

CASES = []
for size, label in [(100_000, "100 KB"), (1_000_000, "1 MB")]:
    raw = corpus(size, False)
    formatted = format_template(raw)
    CASES.append((f"format_template {label} raw vs parse_template",
                  lambda s=raw: format_template(s), lambda s=raw: parse_template(s)))
    CASES.append((f"format_template {label} formatted vs parse_template",
                  lambda s=formatted: format_template(s), lambda s=formatted: parse_template(s)))

if __name__ == "__main__":
    for label, ours, peer in CASES:
        t_ours = min(timeit.repeat(ours, number=1, repeat=5))
        t_peer = min(timeit.repeat(peer, number=1, repeat=5))
        print(f"{label}: {t_peer / t_ours:.2f} of parse speed")
