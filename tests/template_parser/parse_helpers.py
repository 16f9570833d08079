"""Helpers for the parse_template tests: walking the tree and reading errors."""
import pytest

import velmo_core._rust as rust
from spans import span as span_of  # noqa: F401  (re-exported)

tp = rust.template_parser
parse = tp.parse_template


def _python_backend_ready():
    try:
        parse("{{ x }}")
    except SyntaxError as e:
        return "not supported yet" not in str(e)
    return True


# The Python expression backend lands separately; until then every template
# expression is refused and the tests that need one wait for it.
needs_python = pytest.mark.skipif(not _python_backend_ready(),
                                  reason="the Python expression backend is not built yet")


def nodes(container):
    """The nodes among a template's (or body's) elements."""
    return [e[0] for e in container.elements if isinstance(e, tp.TemplateElement.Node)]


def node(src, i=0, **kw):
    return nodes(parse(src, **kw))[i]


def tokens(ts):
    """(content, start, end, line_col) of a list of tokens."""
    return [(t.content, t.start_index, t.end_index, t.line_col) for t in ts]


def names(ts):
    return [t.content for t in ts]


def failure(src, *args, exc=SyntaxError, **kw):
    """The error of a parse that must fail: (own message, diagnostic)."""
    with pytest.raises(exc) as info:
        parse(src, *args, **kw)
    e = info.value
    d = e.diagnostic
    assert str(e) == d.message and d.message.startswith("Parse error: ")
    last = d.message.rsplit("\n", 1)[-1]
    own = last.split(" = ", 1)[1] if d.code == "velmo.parse.syntax" else d.message[len("Parse error: "):]
    return own, d


def fails_with(src, message, span=None, **kw):
    own, d = failure(src, **kw)
    assert own == message
    if span is not None:
        assert (d.start_index, d.end_index) == span
    return d


def all_tokens(t):
    """Every token of a parsed tree, at any depth."""
    out = []
    stack = [t]
    while stack:
        c = stack.pop()
        out += c.comments + c.used_variables
        out += [s.token for s in c.slots]
        for e in c.elements:
            v = e[0]
            if isinstance(v, (tp.Node.WithBody, tp.Node.SelfClosing)):
                s = v.start_tag
                out += [s.token, s.name]
                for a in s.attrs:
                    out += [a.token, a.key] + [x for x in (a.value, a.inner_value) if x] + a.used_variables
                if isinstance(v, tp.Node.WithBody):
                    out += [v.end_tag.token, v.end_tag.name]
                    stack.append(v.body)
            else:
                out.append(v.token)
    flat = []
    for x in out:
        if isinstance(x, tp.Comment):
            flat += [x.token, x.value]
        else:
            flat.append(x)
    return flat
