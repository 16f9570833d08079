"""prepare_embedded_format and finish_embedded_format against format_template,
on the parser bench's blocks each followed by a script and a style body. The
ratio is our time over format_template's on the same text: for prepare the
source, for finish (every reply "unchanged") the formatted text."""
import random
import timeit

import velmo_core._rust as rust

from bench_parse_template import block

tf = rust.template_formatter

SCRIPT = "<script>\n  const n{i} = document.querySelectorAll('.r{i}');\n  n{i}.forEach((e) => e.remove());\n</script>\n"
STYLE = "<style>\n  .r{i} > span {{ color: #{c:06x}; margin: 0 4px; }}\n</style>\n"


def embedded_corpus(size):
    rng = random.Random(size)
    out, n, i = [], 0, 0
    while n < size:
        b = block(rng, i, False, False) + SCRIPT.format(i=i) + STYLE.format(i=i, c=rng.randrange(1 << 24))
        out.append(b)
        n += len(b)
        i += 1
    return "".join(out)


def _best(fn, repeat=5):
    return min(timeit.repeat(fn, number=1, repeat=repeat))


CASES = []
for size, label in [(100_000, "100 KB"), (1_000_000, "1 MB")]:
    source = embedded_corpus(size)
    plan = tf.prepare_embedded_format(source)
    formatted = plan.formatted_source
    replies = [("unchanged", plan.id, r[0], None, None, None) for r in plan.requests]
    assert tf.finish_embedded_format(plan, replies)[0] == formatted
    CASES.append((f"prepare_embedded_format {label} vs format_template",
                  lambda s=source: tf.prepare_embedded_format(s), lambda s=source: tf.format_template(s)))
    CASES.append((f"finish_embedded_format {label} unchanged vs format_template",
                  lambda p=plan, r=replies: tf.finish_embedded_format(p, r),
                  lambda s=formatted: tf.format_template(s)))

if __name__ == "__main__":
    for label, ours, peer in CASES:
        t_ours, t_peer = _best(ours), _best(peer)
        print(f"{label}: {t_ours / t_peer:.2f}x the peer's time")
