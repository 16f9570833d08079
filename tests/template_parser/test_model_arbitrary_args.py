"""Any arguments at all: a model constructor either builds an object whose
attributes and text form can be read, or raises an ordinary exception. It never
crashes and never reports an internal fault."""
import sys

from hypothesis import given, settings
from hypothesis import strategies as st

import velmo_core._rust as rust

tp = rust.template_parser
TE = tp.TemplateElement
T = tp.Token("t", 0, 1, (1, 1))


class Evil:
    """Sequence-like and integer-like at once, failing in every hook."""

    def __index__(self):
        raise TypeError("no index")

    def __len__(self):
        return sys.maxsize

    def __getitem__(self, i):
        raise KeyError(i)

    def __iter__(self):
        raise RuntimeError("no iteration")


class Lying:
    def __init__(self, items):
        self.items = items

    def __len__(self):
        raise ValueError("no length")

    def __getitem__(self, i):
        return self.items[i]


class Str(str):
    pass


class Tuple(tuple):
    pass


def model_objects():
    expr = tp.Expr(T, T, [T], [tp.Comment(T, T)])
    st_tag = tp.HtmlStartTag(T, T, [], False, [])
    end = tp.HtmlEndTag(T, T, [])
    body = tp.Template([], None, [], None)
    node = tp.Node.WithBody(st_tag, end, body, [], [], [], True)
    return [T, tp.Comment(T, T), expr, tp.Text(T), tp.ForeignSourcePart(T, "p"), tp.StaticNamedSlot(T, None),
            tp.FillDataField(T, T), tp.FillDataPattern(T, None, [], T), tp.HtmlAttrKind.Meta, st_tag, end, body,
            node, tp.Node.SelfClosing(st_tag, [], [], [], False), TE.Expr(expr), TE.Node(node), tp.TagRules(),
            tp.ForeignSpan(0, 1, "p"), tp.ParseOptions()]


scalars = (st.none() | st.booleans() | st.integers(-2**70, 2**70) | st.floats(allow_nan=True)
           | st.text(max_size=3) | st.sampled_from(["\ud800", "", "'", Str("s"), Tuple((1, 2)), (1, 2), b"x"])
           | st.sampled_from(model_objects()) | st.builds(Evil))
values = st.recursive(scalars, lambda inner: (st.lists(inner, max_size=3) | st.tuples(inner, inner)
                                              | st.dictionaries(st.text(max_size=2), inner, max_size=2)
                                              | st.builds(Lying, st.lists(inner, max_size=2))), max_leaves=6)

CLASSES = [tp.Token, tp.Comment, tp.Expr, tp.Text, tp.ForeignSourcePart, tp.StaticNamedSlot, tp.FillDataField,
           tp.FillDataPattern, tp.HtmlAttr, tp.HtmlStartTag, tp.HtmlEndTag, tp.Template, tp.TagRules, tp.ForeignSpan,
           tp.ParseOptions, TE.Node, TE.Expr, TE.Text, TE.Foreign, tp.Node.WithBody, tp.Node.SelfClosing]


def params(cls):
    return [p.strip().split("=")[0] for p in cls.__text_signature__[1:-1].split(",")]


@settings(max_examples=400, deadline=None)
@given(st.sampled_from(CLASSES), st.lists(values, max_size=11), st.dictionaries(st.sampled_from(
    ["token", "value", "comments", "elements", "slots", "kind", "quote_char", "foreign_parts", "required", "bogus"]),
    values, max_size=2))
def test_constructors_never_fault(cls, args, kwargs):
    try:
        obj = cls(*args, **kwargs)
    except Exception:
        return
    for name in params(cls):
        getattr(obj, name)
    assert repr(obj) == str(obj)
    if isinstance(obj, TE):
        assert len(obj) == 1 and len(list(obj)) == 1
