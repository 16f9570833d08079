"""HtmlAttrKind, HtmlAttr, HtmlStartTag and HtmlEndTag."""
import pytest

import velmo_core._rust as rust
from model_factories import attr, comment, end_tag, start_tag, tok

tp = rust.template_parser
K = tp.HtmlAttrKind
T = tok()
NESTED_DIV = 'Token { content: "div", start_index: 0, end_index: 3, line_col: (1, 1) }'


def bare_attr(**kw):
    args = dict(token=T, key=T, value=None, inner_value=None, quote_char=None, kind=K.Static, comments=[],
                used_variables=[])
    args.update(kw)
    return tp.HtmlAttr(**args)


# ---- HtmlAttrKind ----

@pytest.mark.parametrize("name, value", [("Static", 0), ("Expression", 1), ("Template", 2), ("Meta", 3)])
def test_attr_kind_members(name, value):
    member = getattr(K, name)
    assert member is getattr(K, name)
    assert int(member) == value
    assert repr(member) == str(member) == f"HtmlAttrKind::{name}"
    assert bool(member) is True
    assert member == member and member != 0 and not (member == value)


def test_attr_kind_behaviour():
    assert K.Expression == K.Expression and K.Expression != K.Meta
    assert K.Static != 0
    with pytest.raises(TypeError):
        K.Static < K.Meta
    with pytest.raises(TypeError):
        {K.Static: 1}
    with pytest.raises(TypeError):
        [1, 2][K.Expression]
    with pytest.raises(TypeError):
        K()
    a = bare_attr()
    assert a.kind == K.Static and a.kind is not K.Static and a.kind is not a.kind
    assert type(a.kind) is K


# ---- HtmlAttr ----

ATTR_ERRORS = [
    (dict(quote_char=""), ValueError, "expected a string of length 1"),
    (dict(quote_char="ab"), ValueError, "expected a string of length 1"),
    (dict(quote_char="e\u0301"), ValueError, "expected a string of length 1"),
    (dict(quote_char=1), TypeError, "argument 'quote_char': 'int' object cannot be cast as 'str'"),
    (dict(quote_char="\ud800"), UnicodeEncodeError, None),
    (dict(kind=0), TypeError, "argument 'kind': 'int' object cannot be cast as 'HtmlAttrKind'"),
    (dict(comments="x"), TypeError, None),
    (dict(value="v"), TypeError, "argument 'value': 'str' object cannot be cast as 'Token'"),
    (dict(inner_value=comment()), TypeError, "argument 'inner_value': 'Comment' object cannot be cast as 'Token'"),
    (dict(fill_data_pattern=T), TypeError, "argument 'fill_data_pattern': 'Token' object cannot be cast as 'FillDataPattern'"),
    (dict(foreign_parts=None), TypeError, "argument 'foreign_parts': 'NoneType' object cannot be cast as 'Sequence'"),
    (dict(used_variables=[comment()]), TypeError, "argument 'used_variables': 'Comment' object cannot be cast as 'Token'"),
]


@pytest.mark.parametrize("kw, exc, message", ATTR_ERRORS)
def test_attr_errors(kw, exc, message):
    with pytest.raises(exc) as info:
        bare_attr(**kw)
    assert type(info.value) is exc
    if message:
        assert str(info.value) == message


def test_attr_required_and_defaults():
    with pytest.raises(TypeError, match=r"^HtmlAttr.__new__\(\) missing 1 required positional argument: 'quote_char'$"):
        tp.HtmlAttr(token=T, key=T, value=None, inner_value=None, kind=K.Static, comments=[], used_variables=[])
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'used_variables'$"):
        tp.HtmlAttr(T, T, None, None, None, K.Static, [])
    a = bare_attr(comments=())
    assert a.comments == [] and a.fill_data_pattern is None and a.foreign_parts == []
    assert bare_attr(fill_data_pattern=None) == a
    assert bare_attr(quote_char="é").quote_char == "é"
    assert repr(a) == (f"HtmlAttr(token={NESTED_DIV}, key={NESTED_DIV}, value=None, inner_value=None, quote_char=None, "
                       f"kind=Static, comments=[], used_variables=[], fill_data_pattern=None, foreign_parts=[])")


def test_attr_copies():
    a = bare_attr(comments=[comment()])
    got = a.comments
    got.append(comment())
    assert len(a.comments) == 1


def test_attr_equality():
    a = attr()
    assert a == attr()
    assert a != attr(quote="'")
    assert a != attr(kind=K.Expression)
    u1, u2 = tok("a"), tok("b", 2)
    assert bare_attr(used_variables=[u1, u2]) != bare_attr(used_variables=[u2, u1])
    assert a != "id"


@pytest.mark.parametrize("quote, shown", [("'", "Some('\\'')"), ('"', "Some('\"')"), ("\n", "Some('\\n')"),
                                          ("\\", "Some('\\\\')"), ("\u0301", "Some('\\u{301}')"), ("é", "Some('é')")])
def test_attr_quote_char_text(quote, shown):
    assert f"quote_char={shown}, kind=Static" in repr(bare_attr(quote_char=quote))


def test_attr_nested_fields():
    pattern = tp.FillDataPattern(T, T, [], None)
    part = tp.ForeignSourcePart(T, "p")
    a = bare_attr(value=T, kind=K.Meta, fill_data_pattern=pattern, foreign_parts=[part])
    assert a.fill_data_pattern == pattern and a.fill_data_pattern is not a.fill_data_pattern
    assert a.foreign_parts == [part]
    text = repr(a)
    assert f"value=Some({NESTED_DIV})" in text and "kind=Meta" in text
    assert f"fill_data_pattern=Some(FillDataPattern {{ token: {NESTED_DIV}, whole: Some({NESTED_DIV}), fields: [], rest: None }})" in text
    assert (f"foreign_parts=[ForeignSourcePart {{ token: {NESTED_DIV}, provider: \"p\", ordinal: 0, "
            f"may_control_body: false }}])") in text


# ---- tags ----

def test_start_tag():
    a = bare_attr()
    tag = tp.HtmlStartTag(T, T, (a, a), True, [])
    assert tag.attrs == [a, a] and tag.is_self_closing is True and tag.foreign_parts == []
    assert tag.attrs[0] == tag.attrs[0] and tag.attrs[0] is not tag.attrs[0]
    assert repr(tp.HtmlStartTag(T, T, [], False, [])) == (
        f"HtmlStartTag(token={NESTED_DIV}, name={NESTED_DIV}, attrs=[], is_self_closing=false, comments=[], "
        f"foreign_parts=[])")
    assert "is_self_closing=true" in repr(tag)
    assert f"attrs=[HtmlAttr {{ token: {NESTED_DIV}, key: {NESTED_DIV}, value: None," in repr(tag)


@pytest.mark.parametrize("args, message", [
    ((T, T, [], 1, []), "argument 'is_self_closing': 'int' object cannot be cast as 'bool'"),
    ((T, T, [T], False, []), "argument 'attrs': 'Token' object cannot be cast as 'HtmlAttr'"),
    ((T, T, "ab", False, []), None),
    ((T, T, [], False, [], None), "argument 'foreign_parts': 'NoneType' object cannot be cast as 'Sequence'"),
    ((T, T, [], False, [], [T]), "argument 'foreign_parts': 'Token' object cannot be cast as 'ForeignSourcePart'"),
])
def test_start_tag_errors(args, message):
    with pytest.raises(TypeError) as info:
        tp.HtmlStartTag(*args)
    if message:
        assert str(info.value) == message


def test_end_tag():
    with pytest.raises(TypeError, match=r"^HtmlEndTag.__new__\(\) missing 1 required positional argument: 'comments'$"):
        tp.HtmlEndTag(T, T)
    e = tp.HtmlEndTag(T, T, [])
    assert repr(e) == f"HtmlEndTag(token={NESTED_DIV}, name={NESTED_DIV}, comments=[])"
    assert e == tp.HtmlEndTag(T, T, [])
    s = tp.HtmlStartTag(T, T, [], False, [])
    assert s != e and e != s
    assert e != tp.HtmlEndTag(T, T, [comment()])
    assert start_tag() != start_tag("span") and end_tag() == end_tag()
