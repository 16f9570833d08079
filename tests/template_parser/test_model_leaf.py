"""Token, Comment, Expr, Text, ForeignSourcePart, StaticNamedSlot and the
fill-data records: construction, errors, attributes, equality, text forms."""
import sys

import pytest

import velmo_core._rust as rust
from model_factories import comment, expr, tok

tp = rust.template_parser
T = tok()
NESTED_DIV = 'Token { content: "div", start_index: 0, end_index: 3, line_col: (1, 1) }'


def numpy_bool(value, has_bool=True):
    ns = {"__module__": "numpy"}
    if has_bool:
        ns["__bool__"] = lambda self: value
    return type("bool_", (), ns)()


# ---- construction errors: (callable, exception type, exact message) ----

class LyingLength:
    """A sequence whose reported length has nothing to do with its items."""

    def __init__(self, items, length):
        self.items, self.length = items, length

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        return iter(self.items)


class FailingIteration:
    def __getitem__(self, i):
        raise IndexError

    def __iter__(self):
        raise KeyError("boom")


ERRORS = [
    (lambda: tp.Token("a", -1, 3, (1, 1)), OverflowError, "can't convert negative int to unsigned"),
    (lambda: tp.Token("a", 2**64, 3, (1, 1)), OverflowError, None),
    (lambda: tp.Token("a", 1.5, 3, (1, 1)), TypeError,
     "argument 'start_index': 'float' object cannot be interpreted as an integer"),
    (lambda: tp.Token(1, 0, 3, (1, 1)), TypeError, "argument 'content': 'int' object cannot be cast as 'str'"),
    (lambda: tp.Token("a", 0, 3, [1, 1]), TypeError, "argument 'line_col': 'list' object cannot be cast as 'tuple'"),
    (lambda: tp.Token("a", 0, 3, (1, 2, 3)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (lambda: tp.Token("a", 0, 3, (1, "2")), TypeError,
     "argument 'line_col': 'str' object cannot be interpreted as an integer"),
    (lambda: tp.Token("a", 0, 3), TypeError, "Token.__new__() missing 1 required positional argument: 'line_col'"),
    (lambda: tp.Token("a"), TypeError,
     "Token.__new__() missing 3 required positional arguments: 'start_index', 'end_index', and 'line_col'"),
    (lambda: tp.Token("a", 0, 3, (1, 1), 5), TypeError,
     "Token.__new__() takes 4 positional arguments but 5 were given"),
    (lambda: tp.Token("a", 0, 3, (1, 1), x=1), TypeError, "Token.__new__() got an unexpected keyword argument 'x'"),
    (lambda: tp.Token("a", 0, 3, (1, 1), content="b"), TypeError,
     "Token.__new__() got multiple values for argument 'content'"),
    (lambda: tp.Token("\ud800", 0, 3, (1, 1)), UnicodeEncodeError, None),
    (lambda: tp.Comment("x", T), TypeError, "argument 'token': 'str' object cannot be cast as 'Token'"),
    (lambda: tp.Comment(T, comment()), TypeError, "argument 'value': 'Comment' object cannot be cast as 'Token'"),
    (lambda: tp.Comment(T, None), TypeError, "argument 'value': 'NoneType' object cannot be cast as 'Token'"),
    (lambda: tp.Expr(T, T, set(), []), TypeError, "argument 'used_variables': 'set' object cannot be cast as 'Sequence'"),
    (lambda: tp.Expr(T, T, {}, []), TypeError, "argument 'used_variables': 'dict' object cannot be cast as 'Sequence'"),
    (lambda: tp.Expr(T, T, 5, []), TypeError, "argument 'used_variables': 'int' object cannot be cast as 'Sequence'"),
    (lambda: tp.Expr(T, T, "ab", []), TypeError, None),
    (lambda: tp.Expr(T, T, [], [T]), TypeError, "argument 'comments': 'Token' object cannot be cast as 'Comment'"),
    (lambda: tp.Expr(T, T, [T, "x"], []), TypeError,
     "argument 'used_variables': 'str' object cannot be cast as 'Token'"),
    (lambda: tp.Expr(T, T, FailingIteration(), []), KeyError, None),
    (lambda: tp.Expr(1, 2, 3, 4), TypeError, "argument 'token': 'int' object cannot be cast as 'Token'"),
    (lambda: tp.Text(), TypeError, "Text.__new__() missing 1 required positional argument: 'token'"),
    (lambda: tp.ForeignSourcePart(T, "p", None), TypeError,
     "argument 'ordinal': 'NoneType' object cannot be interpreted as an integer"),
    (lambda: tp.ForeignSourcePart(T, "p", -1), OverflowError, None),
    (lambda: tp.ForeignSourcePart(T, "p", may_control_body=1), TypeError,
     "argument 'may_control_body': 'int' object cannot be cast as 'bool'"),
    (lambda: tp.ForeignSourcePart(T, "p", may_control_body=None), TypeError,
     "argument 'may_control_body': 'NoneType' object cannot be cast as 'bool'"),
    (lambda: tp.ForeignSourcePart(T, "p", 1, 2, 3), TypeError,
     "ForeignSourcePart.__new__() takes from 2 to 4 positional arguments but 5 were given"),
    (lambda: tp.StaticNamedSlot(T), TypeError,
     "StaticNamedSlot.__new__() missing 1 required positional argument: 'required'"),
    (lambda: tp.StaticNamedSlot(T, 0), TypeError, "argument 'required': 'int' object cannot be cast as 'bool'"),
    (lambda: tp.StaticNamedSlot(T, numpy_bool(True, has_bool=False)), TypeError,
     "argument 'required': object of type 'bool_' does not define a '__bool__' conversion"),
    (lambda: tp.FillDataPattern(T), TypeError,
     "FillDataPattern.__new__() missing 3 required positional arguments: 'whole', 'fields', and 'rest'"),
    (lambda: tp.FillDataPattern(T, None, "ab", None), TypeError, None),
    (lambda: tp.FillDataPattern(T, None, [T], None), TypeError,
     "argument 'fields': 'Token' object cannot be cast as 'FillDataField'"),
    (lambda: tp.FillDataField(T, "b"), TypeError, "argument 'target': 'str' object cannot be cast as 'Token'"),
]


@pytest.mark.parametrize("make, exc, message", ERRORS)
def test_construction_errors(make, exc, message):
    with pytest.raises(exc) as info:
        make()
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value) == message


def test_first_failing_argument_wins():
    with pytest.raises(TypeError, match="^argument 'token'"):
        tp.Expr("x", T, "not a list", 5)
    with pytest.raises(TypeError, match="^argument 'comments'"):
        tp.Expr(T, T, [], "x")


def test_integer_rules():
    t = tp.Token("a", True, False, (True, 2**64 - 1))
    assert (t.start_index, t.end_index, t.line_col) == (1, 0, (1, 2**64 - 1))

    class Idx:
        def __index__(self):
            return 7

    assert tp.Token("a", Idx(), 3, (1, 1)).start_index == 7
    assert tp.Token("a", 9, 3, (1, 1)).end_index == 3  # no relation is checked

    class MyTuple(tuple):
        pass

    assert tp.Token("a", 0, 1, MyTuple((4, 5))).line_col == (4, 5)

    class MyStr(str):
        pass

    assert type(tp.Token(MyStr("ab"), 0, 1, (1, 1)).content) is str


def test_keywords_in_any_order_match_positional():
    a = tp.Token("div", 0, 3, (1, 1))
    b = tp.Token(line_col=(1, 1), end_index=3, content="div", start_index=0)
    assert a == b


@pytest.mark.parametrize("seq", [lambda items: tuple(items), lambda items: LyingLength(items, 0),
                                 lambda items: LyingLength(items, sys.maxsize), lambda items: LyingLength(items, 100)])
def test_lists_take_what_iteration_yields(seq):
    items = [tok("a"), tok("b", 2)]
    e = tp.Expr(T, T, seq(items), seq([]))
    assert e.used_variables == items
    assert type(e.used_variables) is list


def test_list_length_failure_is_ignored():
    class NoLen(LyingLength):
        def __len__(self):
            raise RuntimeError("no length")

    assert tp.Expr(T, T, NoLen([T], 0), []).used_variables == [T]


def test_arguments_and_results_are_copies():
    items = [tok("a")]
    e = tp.Expr(T, T, items, [])
    items.append(tok("b"))
    assert len(e.used_variables) == 1
    got = e.used_variables
    got.append(tok("c"))
    assert len(e.used_variables) == 1
    c = comment()
    assert c.token == c.token and c.token is not c.token


def test_booleans():
    p = tp.ForeignSourcePart(T, "p")
    assert (p.ordinal, p.may_control_body) == (0, False)
    assert tp.ForeignSourcePart(T, "p", may_control_body=numpy_bool(True)).may_control_body is True
    assert tp.StaticNamedSlot(T, numpy_bool(False)).required is False
    for value in (None, True, False):
        assert tp.StaticNamedSlot(T, value).required is value


# ---- text forms ----

@pytest.mark.parametrize("content, top, nested", [
    ("div", "div", '"div"'),
    ("a'b", "a'b", '"a\'b"'),
    ('q"b\\', 'q"b\\', '"q\\"b\\\\"'),
    ("a\nb\tc\r\0", "a\nb\tc\r\0", '"a\\nb\\tc\\r\\0"'),
    ("\x01\x1f\x7f", "\x01\x1f\x7f", '"\\u{1}\\u{1f}\\u{7f}"'),
    ("é€😀", "é€😀", '"é€😀"'),
    ("\xa0", "\xa0", '"\\u{a0}"'),
    ("e\u0301", "e\u0301", '"e\\u{301}"'),
    ("\u0301x", "\u0301x", '"\\u{301}x"'),
    ("\u200d\u2028\u2029\ue000\U000e0001", "\u200d\u2028\u2029\ue000\U000e0001",
     '"\\u{200d}\\u{2028}\\u{2029}\\u{e000}\\u{e0001}"'),
    ("\u0378", "\u0378", '"\\u{378}"'),  # unassigned
    ("\u3000 ", "\u3000 ", '"\\u{3000} "'),  # ideographic space vs ASCII space
])
def test_token_text_forms(content, top, nested):
    t = tp.Token(content, 0, 3, (1, 1))
    assert repr(t) == f"Token(content='{top}', start_index=0, end_index=3, line_col=(1, 1))"
    c = tp.Comment(t, t)
    inner = f"Token {{ content: {nested}, start_index: 0, end_index: 3, line_col: (1, 1) }}"
    assert repr(c) == f"Comment(token={inner}, value={inner})"


def test_leaf_text_forms():
    assert repr(tp.Text(T)) == f"Text(token={NESTED_DIV})"
    assert repr(tp.Expr(T, T, [], [])) == f"Expr(token={NESTED_DIV}, value={NESTED_DIV}, used_variables=[], comments=[])"
    c = tp.Comment(T, T)
    assert repr(tp.Expr(T, T, [T, T], [c])) == (
        f"Expr(token={NESTED_DIV}, value={NESTED_DIV}, used_variables=[{NESTED_DIV}, {NESTED_DIV}], "
        f"comments=[Comment {{ token: {NESTED_DIV}, value: {NESTED_DIV} }}])")
    assert repr(tp.ForeignSourcePart(T, 'py"x', 3, True)) == (
        f'ForeignSourcePart(token={NESTED_DIV}, provider="py\\"x", ordinal=3, may_control_body=true)')
    for value, shown in ((None, "None"), (True, "Some(true)"), (False, "Some(false)")):
        assert repr(tp.StaticNamedSlot(T, value)) == f"StaticNamedSlot(token={NESTED_DIV}, required={shown})"
    a = tp.Token("a", 2, 3, (1, 3))
    b = tp.Token("b", 7, 8, (1, 8))
    field = tp.FillDataField(a, b)
    assert repr(field) == ('FillDataField(source=Token { content: "a", start_index: 2, end_index: 3, line_col: (1, 3) }, '
                           'target=Token { content: "b", start_index: 7, end_index: 8, line_col: (1, 8) })')
    pattern = tp.FillDataPattern(T, None, [field], T)
    assert repr(pattern) == (
        f"FillDataPattern(token={NESTED_DIV}, whole=None, fields=[FillDataField {{ source: Token {{ content: \"a\", "
        f"start_index: 2, end_index: 3, line_col: (1, 3) }}, target: Token {{ content: \"b\", start_index: 7, "
        f"end_index: 8, line_col: (1, 8) }} }}], rest=Some({NESTED_DIV}))")


# ---- equality ----

def test_token_equality_covers_every_field():
    base = tp.Token("div", 0, 3, (1, 1))
    for other in (tp.Token("dív", 0, 3, (1, 1)), tp.Token("div", 1, 3, (1, 1)), tp.Token("div", 0, 4, (1, 1)),
                  tp.Token("div", 0, 3, (2, 1)), tp.Token("div", 0, 3, (1, 2))):
        assert base != other and not (base == other)
    assert base == tp.Token("div", 0, 3, (1, 1))


def test_record_equality_and_order():
    a, b = tok("a"), tok("b", 2)
    assert tp.Expr(T, T, [a, b], []) != tp.Expr(T, T, [b, a], [])
    assert tp.FillDataField(a, b) != tp.FillDataField(b, a)
    assert tp.FillDataField(a, b) == tp.FillDataField(tok("a"), tok("b", 2))
    f1, f2 = tp.FillDataField(a, a), tp.FillDataField(b, b)
    assert tp.FillDataPattern(T, None, [f1, f2], None) != tp.FillDataPattern(T, None, [f2, f1], None)
    assert tp.FillDataPattern(T, a, [f1, f2], None) == tp.FillDataPattern(T, a, [f1, f2], None)
    assert tp.StaticNamedSlot(T, None) != tp.StaticNamedSlot(T, False)
    assert tp.ForeignSourcePart(T, "p") != tp.ForeignSourcePart(T, "p", 1)
    assert tp.Text(T) != expr()
    assert tp.Text(T) != T  # different classes never compare equal
    assert tp.Comment(T, T) != tp.FillDataField(T, T)
