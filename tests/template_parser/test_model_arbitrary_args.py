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


def good_values():
    """A right-typed value for each parameter name (the variant payload `_0` takes any model object)."""
    objs = {type(o).__name__: o for o in model_objects()}
    u64 = st.integers(0, 2**64 - 1)
    one = lambda name: st.just(objs[name])  # noqa: E731
    many = lambda name: st.lists(one(name), max_size=2)  # noqa: E731
    token = one("Token")
    return {
        "content": st.text(max_size=3), "provider": st.text(max_size=3), "root_source": st.none() | st.text(max_size=3),
        "start_index": u64, "end_index": u64, "ordinal": u64, "source_offset": u64, "start_byte": u64, "end_byte": u64,
        "line_col": st.tuples(u64, u64), "token": token, "value": st.none() | token, "key": token, "name": token,
        "source": token, "target": token, "whole": st.none() | token, "rest": st.none() | token,
        "inner_value": st.none() | token, "used_variables": many("Token"), "introduced_variables": many("Token"),
        "comments": st.none() | many("Comment"), "attrs": st.lists(st.builds(
            tp.HtmlAttr, token, token, st.none() | token, st.none() | token, st.sampled_from([None, '"', "'"]),
            st.just(tp.HtmlAttrKind.Static), st.just([]), st.just([])), max_size=2),
        "is_self_closing": st.booleans(), "may_control_body": st.booleans(), "contains_fills": st.booleans(),
        "required": st.none() | st.booleans(), "quote_char": st.sampled_from([None, '"', "é"]),
        "kind": st.sampled_from([tp.HtmlAttrKind.Static, tp.HtmlAttrKind.Template]),
        "fill_data_pattern": st.none() | one("FillDataPattern"), "foreign_parts": many("ForeignSourcePart"),
        "fields": many("FillDataField"), "elements": st.lists(st.sampled_from([objs["TemplateElement_Expr"],
                                                                              objs["TemplateElement_Node"]]),
                                                              max_size=2),
        "slots": st.none() | many("StaticNamedSlot"), "start_tag": one("HtmlStartTag"), "end_tag": one("HtmlEndTag"),
        "body": one("Template"), "_0": st.sampled_from(model_objects()),
        "allowed_attrs": st.none() | st.just([["a", "b"]]), "required_attrs": st.just([("a",)]),
        "allowed_slots": st.none() | st.just(["default"]), "required_slots": st.just(()),
        "slot_data_fields": st.just({"b": ["x"], "a": []}), "foreign_spans": many("ForeignSpan"),
    }


GOOD = good_values()


@st.composite
def calls(draw):
    cls = draw(st.sampled_from(CLASSES))
    names = params(cls)
    required = cls.__text_signature__.count(",") + 1 - cls.__text_signature__.count("=")
    # Mostly a full, right-typed call, so that construction often gets through.
    count = draw(st.integers(required, len(names)) | st.integers(required, len(names)) | st.integers(0, len(names) + 1))
    args = []
    for i in range(count):
        if i < len(names) and draw(st.integers(0, 9)) > 0:
            args.append(draw(GOOD[names[i]]))
        else:
            args.append(draw(values))
    kwargs = draw(st.just({}) | st.dictionaries(st.sampled_from(names + ["bogus"]), values, max_size=1))
    return cls, args, kwargs


@settings(max_examples=500, deadline=None)
@given(calls())
def test_constructors_never_fault(call):
    cls, args, kwargs = call
    try:
        obj = cls(*args, **kwargs)
    except Exception:
        return
    for name in params(cls):
        getattr(obj, name)
    assert repr(obj) == str(obj)
    if isinstance(obj, TE):
        assert len(obj) == 1 and len(list(obj)) == 1
