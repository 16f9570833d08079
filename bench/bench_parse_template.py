"""parse_template against Jinja2's Environment().parse on templates of the
same size and shape (100 B to 1 MB), and plain-markup throughput."""
import random

import jinja2
import lxml.html
import minijinja
from selectolax.lexbor import LexborHTMLParser

import velmo_core._rust as rust

parse_template = rust.template_parser.parse_template
ENV = jinja2.Environment()

WORDS = "alpha beta gamma delta lorem ipsum dolor sit amet product price order user item".split()


def block(rng, i, jinja, distinct=False):
    """One realistic chunk of markup with loops, conditions and expressions.
    With `distinct`, every block reads its own names, so no expression text repeats."""
    w = rng.choice(WORDS)
    k = i if distinct else ""
    if jinja:
        return (f'<section class="card card-{i}" id="s{i}">\n'
                f'  <h2 title="{w}">{{{{ page{k}.title }}}} {w}</h2>\n'
                f'  {{% if user{k}.is_active %}}<p class="note">{{{{ user{k}.name }}}} has {{{{ user{k}.count }}}} items</p>{{% endif %}}\n'
                f'  <ul>{{% for item in items{k} %}}<li data-id="{i}">{{{{ item.name{k} }}}}: {{{{ item.price{k} }}}}</li>{{% endfor %}}</ul>\n'
                f'  <!-- {w} comment --><img src="/static/{w}.png" alt="{w}">\n'
                f'</section>\n')
    return (f'<section class="card card-{i}" id="s{i}">\n'
            f'  <h2 title="{w}">{{{{ page{k}.title }}}} {w}</h2>\n'
            f'  <p class="note" vl-if="user{k}.is_active">{{{{ user{k}.name }}}} has {{{{ user{k}.count }}}} items</p>\n'
            f'  <ul><li vl-for="item in items{k}" data-id="{i}">{{{{ item.name{k} }}}}: {{{{ item.price{k} }}}}</li></ul>\n'
            f'  <!-- {w} comment --><img src="/static/{w}.png" alt="{w}">\n'
            f'</section>\n')


def corpus(size, jinja, distinct=False):
    rng = random.Random(size)
    out, n, i = [], 0, 0
    while n < size:
        b = block(rng, i, jinja, distinct)
        out.append(b)
        n += len(b)
        i += 1
    return "".join(out)


def plain(size):
    rng = random.Random(size)
    out, n, i = [], 0, 0
    while n < size:
        w = rng.choice(WORDS)
        b = f'<div class="row r{i}"><span title="{w}">{w} {w} {w}</span><a href="/x/{i}">{w}</a><br></div>\n'
        out.append(b)
        n += len(b)
        i += 1
    return "".join(out)


CASES = []
for size, label in [(100, "100 B"), (10_000, "10 KB"), (100_000, "100 KB"), (1_000_000, "1 MB")]:
    ours_src, peer_src = corpus(size, False), corpus(size, True)
    CASES.append((f"parse_template {label} vs jinja2 parse",
                  lambda s=ours_src: parse_template(s), lambda s=peer_src: ENV.parse(s)))
ours_distinct, peer_distinct = corpus(1_000_000, False, True), corpus(1_000_000, True, True)
CASES.append(("parse_template 1 MB, no expression repeated, vs jinja2 parse",
              lambda: parse_template(ours_distinct), lambda: ENV.parse(peer_distinct)))
# The native anchor: minijinja (Rust) parses and compiles the Jinja form when a
# template is added.
MINI = minijinja.Environment()
for size, label in [(200_000, "200 KB"), (1_000_000, "1 MB")]:
    ours_src, peer_src = corpus(size, False), corpus(size, True)
    CASES.append((f"parse_template {label} vs minijinja add_template (parse + compile)",
                  lambda s=ours_src: parse_template(s), lambda s=peer_src: MINI.add_template("t", s)))
# Items under deep nesting: every level lists everything below it. The peer
# parses the same text (for Jinja2 the comments are text, the expressions its own).
for item, what in [("<!-- c -->", "HTML comments"), ("{{ x }}", "expressions")]:
    deep = "<div>" * 499 + item * 20_000 + "</div>" * 499
    CASES.append((f"parse_template 20,000 {what} under 499 elements vs jinja2 parse",
                  lambda s=deep: parse_template(s), lambda s=deep: ENV.parse(s)))
plain_src = plain(1_000_000)
CASES.append(("parse_template 1 MB plain markup vs jinja2 parse",
              lambda: parse_template(plain_src), lambda: ENV.parse(plain_src)))
# The native HTML parsers a user could pick for plain markup: each builds its
# tree of the same text.
CASES.append(("parse_template 1 MB plain markup vs lxml.html fromstring",
              lambda: parse_template(plain_src), lambda: lxml.html.fromstring(plain_src)))
CASES.append(("parse_template 1 MB plain markup vs selectolax (lexbor)",
              lambda: parse_template(plain_src), lambda: LexborHTMLParser(plain_src)))

if __name__ == "__main__":
    import timeit
    for src, name in [(corpus(1_000_000, False), "templated"), (ours_distinct, "templated, distinct"),
                      (plain_src, "plain")]:
        t = min(timeit.repeat(lambda: parse_template(src), number=1, repeat=5))
        print(f"{name}: {len(src) / t / 1e6:.1f} MB/s")
