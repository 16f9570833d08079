"""parse_template + compile_template against Jinja2's Environment().compile on
templates of the same size and shape (the corpus of the parse bench)."""
import jinja2

import velmo_core._rust as rust
from bench_parse_template import corpus

tp = rust.template_parser
ENV = jinja2.Environment()


def ours(source):
    return tp.compile_template(tp.parse_template(source))


CASES = []
for size, label in [(100, "100 B"), (10_000, "10 KB"), (100_000, "100 KB"), (1_000_000, "1 MB")]:
    ours_src, peer_src = corpus(size, False), corpus(size, True)
    CASES.append((f"parse+compile_template {label} vs jinja2 compile",
                  lambda s=ours_src: ours(s), lambda s=peer_src: ENV.compile(s)))
    CASES.append((f"parse+compile_template {label} vs jinja2 compile(raw=True)",
                  lambda s=ours_src: ours(s), lambda s=peer_src: ENV.compile(s, raw=True)))
for size, label in [(100_000, "100 KB"), (1_000_000, "1 MB")]:
    parsed = tp.parse_template(corpus(size, False))
    CASES.append((f"compile_template alone {label} vs jinja2 compile(raw=True)",
                  lambda t=parsed: tp.compile_template(t), lambda s=corpus(size, True): ENV.compile(s, raw=True)))
