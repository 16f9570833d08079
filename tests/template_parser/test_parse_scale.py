"""parse_template on inputs whose size once cost more than linear work: lists of items under
deep nesting, tags with very many attributes and unclosed strings full of escaped quotes.
What is checked is the result, read back from Python; the time is the benches' business."""
import pytest
from hypothesis import given, settings, strategies as st

from grammar_reference import match_template
from parse_helpers import needs_python, fails_with, names, nodes, parse, span_of, tokens, tp

pytestmark = needs_python

PREFIX = "Failed to parse template: "


# ---- lists of everything below, at every level ------------------------------------------------

def with_body_nodes(container):
    return [n for n in nodes(container) if isinstance(n, tp.Node.WithBody)]


def comments_rule(n):
    """A node's comments: its body's, then its end tag's, its attributes' and its start tag's."""
    out = list(n.body.comments) + list(n.end_tag.comments)
    for a in n.start_tag.attrs:
        out += a.comments
    return out + list(n.start_tag.comments)


def used_rule(n):
    """A node's used variables: its body's without the names it introduces, then its attributes'
    (without those names too on an element that loops over them, except for control flow)."""
    intro = {t.content for t in n.introduced_variables}
    loop = bool(intro) and n.start_tag.name.content not in ("vl-for", "vl-fill") and any(
        a.key.content == "vl-for" for a in n.start_tag.attrs)
    out = [t for t in n.body.used_variables if t.content not in intro]
    for a in n.start_tag.attrs:
        flow = a.key.content in ("vl-if", "vl-elif", "vl-else", "vl-for", "vl-empty")
        out += [t for t in a.used_variables if not (loop and not flow and t.content in intro)]
    return out


def container_used(container):
    out = []
    for e in container.elements:
        if isinstance(e, tp.TemplateElement.Expr):
            out += e[0].used_variables
        elif isinstance(e, tp.TemplateElement.Node):
            out += e[0].used_variables
    return out


def key(items):
    return [repr(i) for i in items]


def level(depth, i):
    if i == depth // 2:
        return f'<div vl-for="x in xs{i}" title="{{{{ y{i} }}}}"><!-- open {i} -->', "</div>"
    if i == depth // 3:
        return f'<section vl-if="c{i}" {{# on tag {i} #}}>', "</section >"
    if i == depth - 2:
        return f'<vl-slot name="s{i}"></vl-slot><span class="{{{{ z }}}}">', "</span>"
    return f"<div>{{{{ a{i} }}}}", f"<!-- after {i} --></div>"


@pytest.mark.parametrize("depth, items", [(1, 40), (12, 25), (60, 3)])
def test_nested_lists_read_back_at_every_level(depth, items):
    opens, closes = zip(*(level(depth, i) for i in range(depth)))
    inner = "".join(f"<!-- c{k} -->{{{{ x.v{k} }}}}{{# t{k} #}}{{{{ w{k} # note {k}\n}}}}" for k in range(items))
    t = parse("".join(opens) + inner + "".join(reversed(closes)))
    body, seen = t, 0
    while with_body_nodes(body):
        n = with_body_nodes(body)[-1]
        assert key(n.comments) == key(comments_rule(n))
        assert tokens(n.used_variables) == tokens(used_rule(n))
        assert tokens(body.used_variables) == tokens(container_used(body))
        body, seen = n.body, seen + 1
    assert seen == depth
    assert tokens(body.used_variables) == tokens(container_used(body))
    # The root holds every comment of the tree, and every name no tag introduced.
    assert len(t.comments) == 3 * items + sum(
        s.count("<!--") + s.count("{#") for s in opens + closes)
    flat = names(t.used_variables)
    assert "x" not in flat
    assert sorted(v for v in flat if v.startswith("w")) == sorted(f"w{k}" for k in range(items))
    assert [s.token.content for s in t.slots] == ([f"s{depth - 2}"] if depth > 2 else [])


def test_lists_read_twice_are_equal_and_independent():
    src = "<p>" * 30 + "<!-- c -->{{ v }}" * 5 + "</p>" * 30
    t = parse(src)
    inner = with_body_nodes(t)[0]
    first, second = inner.comments, inner.comments
    assert first is not second and key(first) == key(second)
    first.clear()
    assert len(inner.comments) == 5 and len(inner.used_variables) == 5
    assert parse(src) == t


# ---- many attributes on one tag ---------------------------------------------------------------

def many(n, fmt='a{}="v"'):
    return " ".join(fmt.format(i) for i in range(n))


@pytest.mark.parametrize("src, message, needle", [
    (f'<div {many(300)} A150="b"></div>',
     "Duplicate attribute 'A150' found. Each attribute name can only appear once (except 'vl-bind').",
     'A150="b"'),
    (f'<div {many(300)} vl-a299="b"></div>',
     "Attributes 'a299' and 'vl-a299' provide the same logical attribute 'a299'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", 'vl-a299="b"'),
    (f'<div {many(40, "vl-A{}=x")} {many(20, "a{}=y")}></div>',
     "Attributes 'vl-A0' and 'a0' provide the same logical attribute 'a0'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", "a0=y"),
    (f'<vl-card {many(100)} a7="b"></vl-card>',
     "Duplicate attribute 'a7' found. Each attribute name can only appear once (except 'vl-bind').", 'a7="b"'),
])
def test_many_attributes_conflicts(src, message, needle):
    fails_with(src, message, span_of(src, needle, src.count(needle) - 1))


@pytest.mark.parametrize("src, count", [
    (f'<div {many(500)} vl-bind="x" vl-bind="y"></div>', 502),
    # Component attribute names keep their case: these are all distinct.
    (f'<vl-card {many(100)} {many(100, "A{}=w")}></vl-card>', 200),
    (f'<vl-card {many(20, "a{}=w")} {many(20, "$vl-a{}=w")}></vl-card>', 40),
])
def test_many_distinct_attributes_pass(src, count):
    assert len(nodes(parse(src))[0].start_tag.attrs) == count


# ---- unclosed strings with escaped quotes -----------------------------------------------------

def grammar_failure(src):
    """(position, text) of the grammar's failure; None when the grammar matched."""
    try:
        parse(src)
    except (SyntaxError, ValueError) as e:
        d = e.diagnostic
        message = d.message.rsplit("\n", 1)[-1].split(" = ", 1)[-1]
        if message.startswith(PREFIX):
            return d.start_index, message[len(PREFIX):]
    return None


QUOTED = st.lists(st.sampled_from(["'", '"', "\\'", '\\"', "\\\\", "\\", "a", " ", "}}", "{", "}", "#"]),
                  max_size=30).map("".join)


@settings(max_examples=150, deadline=None)
@given(QUOTED)
def test_strings_after_failed_scans_agree_with_the_reference_grammar(body):
    src = "{{ " + body
    assert grammar_failure(src) == match_template(src)


@pytest.mark.parametrize("unit", ["\\'", "\\\"", "'\\'", "\\'\"\\\""])
def test_long_unclosed_string_fails_where_a_short_one_does(unit):
    short, long = "{{ '" + unit * 3, "{{ '" + unit * 20_000
    assert grammar_failure(short) == match_template(short)
    got = grammar_failure(long)
    assert got is not None and got[0] == len(long)
    assert got[1] == grammar_failure(short)[1]


def test_deep_trees_compare_by_their_lists():
    src = "<p>" * 40 + "<!-- c -->{{ v }}{# t #}" * 10 + "</p>" * 40
    a = parse(src)
    assert a == parse(src) and not (a != parse(src))
    # Lists given as plain lists compare equal to the parsed, shared ones.
    rebuilt = tp.Template(a.elements, a.comments, a.used_variables, a.slots)
    assert rebuilt == a and a == rebuilt
    changed = a.comments[:-1] + [a.comments[0]]
    assert tp.Template(a.elements, changed, a.used_variables, a.slots) != a
    assert tp.Template(a.elements, a.comments, a.used_variables[:-1], a.slots) != a
    # A difference deep down.
    assert parse(src.replace("{{ v }}", "{{ w }}", 1)) != a
    assert parse(src.replace("{# t #}", "{# u #}", 1)) != a
