"""TemplateElement, Node and their variant classes, and Template."""
import pytest

import velmo_core._rust as rust
from model_factories import (TE, comment, end_tag, expr, nested_template, self_closing, start_tag, template,
                             text_element, tok, with_body)

tp = rust.template_parser
T = tok()
NESTED_DIV = 'Token { content: "div", start_index: 0, end_index: 3, line_col: (1, 1) }'


# ---- TemplateElement ----

PAYLOADS = [
    (TE.Node, lambda: self_closing(), tp.Node.SelfClosing),
    (TE.Node, lambda: with_body(), tp.Node.WithBody),
    (TE.Expr, expr, tp.Expr),
    (TE.Text, lambda: tp.Text(T), tp.Text),
    (TE.Foreign, lambda: tp.ForeignSourcePart(T, "p"), tp.ForeignSourcePart),
]


@pytest.mark.parametrize("cls, make, payload_cls", PAYLOADS)
def test_element_variants(cls, make, payload_cls):
    payload = make()
    e = cls(payload)
    assert isinstance(e, tp.TemplateElement) and type(e) is cls
    assert cls(_0=payload) is not e
    assert len(e) == 1
    assert type(e._0) is payload_cls and e._0 is not payload and e[0] is not e._0
    assert type(e[False]) is payload_cls
    assert len(list(e)) == 1
    (value,) = e
    assert type(value) is payload_cls
    assert cls.__match_args__ == ("_0",)
    match e:
        case TE.Node(_0=n) if cls is TE.Node:
            assert isinstance(n, tp.Node)
        case cls(inner):
            assert type(inner) is payload_cls
        case _:
            pytest.fail("no match")


@pytest.mark.parametrize("key, exc, message", [
    (1, IndexError, "tuple index out of range"),
    (True, IndexError, "tuple index out of range"),
    (2**63, IndexError, "tuple index out of range"),
    (-1, OverflowError, None),
    (2**64, OverflowError, None),
    ("0", TypeError, "argument 'idx': 'str' object cannot be interpreted as an integer"),
    (0.0, TypeError, "argument 'idx': 'float' object cannot be interpreted as an integer"),
])
def test_element_item_errors(key, exc, message):
    e = TE.Expr(expr())
    with pytest.raises(exc) as info:
        e[key]
    assert type(info.value) is exc
    if message:
        assert str(info.value) == message


def test_element_payload_checks():
    with pytest.raises(TypeError, match="^argument '_0': 'Expr' object cannot be cast as 'Node'$"):
        TE.Node(expr())
    with pytest.raises(TypeError, match="^argument '_0': 'TemplateElement_Expr' object cannot be cast as 'Expr'$"):
        TE.Expr(TE.Expr(expr()))
    with pytest.raises(TypeError, match=r"^TemplateElement_Text.__new__\(\) missing 1 required positional argument: '_0'$"):
        TE.Text()
    with pytest.raises(TypeError):
        tp.TemplateElement()
    with pytest.raises(TypeError):
        tp.Node()


def test_element_text_forms():
    assert repr(TE.Text(tp.Text(T))) == f"TemplateElement::Text(Text {{ token: {NESTED_DIV} }})"
    assert repr(TE.Expr(tp.Expr(T, T, [], []))) == (
        f"TemplateElement::Expr(Expr {{ token: {NESTED_DIV}, value: {NESTED_DIV}, used_variables: [], comments: [] }})")
    assert repr(TE.Foreign(tp.ForeignSourcePart(T, "p"))) == (
        f'TemplateElement::Foreign(ForeignSourcePart {{ token: {NESTED_DIV}, provider: "p", ordinal: 0, '
        f'may_control_body: false }})')
    st = tp.HtmlStartTag(T, T, [], True, [])
    sc = tp.Node.SelfClosing(st, [T], [], [], True)
    st_text = (f"HtmlStartTag {{ token: {NESTED_DIV}, name: {NESTED_DIV}, attrs: [], is_self_closing: true, "
               f"comments: [], foreign_parts: [] }}")
    assert repr(sc) == f"Node::SelfClosing(start_tag={st_text}, used_variables=[{NESTED_DIV}], introduced_variables=[], comments=[])"
    assert repr(TE.Node(sc)) == (f"TemplateElement::Node(SelfClosing {{ start_tag: {st_text}, used_variables: "
                                 f"[{NESTED_DIV}], introduced_variables: [], comments: [], contains_fills: true }})")


def test_with_body_text_forms():
    body = template([TE.Text(tp.Text(T))], comments=[tp.Comment(T, T)])
    st = tp.HtmlStartTag(T, T, [], False, [])
    et = tp.HtmlEndTag(T, T, [])
    node = tp.Node.WithBody(st, et, body, [], [T], [], False)
    body_text = (f"Template {{ elements: [Text(Text {{ token: {NESTED_DIV} }})], comments: [Comment {{ token: "
                 f"{NESTED_DIV}, value: {NESTED_DIV} }}], used_variables: [], slots: [] }}")
    st_text = (f"HtmlStartTag {{ token: {NESTED_DIV}, name: {NESTED_DIV}, attrs: [], is_self_closing: false, "
               f"comments: [], foreign_parts: [] }}")
    et_text = f"HtmlEndTag {{ token: {NESTED_DIV}, name: {NESTED_DIV}, comments: [] }}"
    assert repr(node) == (f"Node::WithBody(start_tag={st_text}, end_tag={et_text}, body={body_text}, used_variables=[], "
                          f"introduced_variables=[{NESTED_DIV}], comments=[])")
    element_text = (f"Node(WithBody {{ start_tag: {st_text}, end_tag: {et_text}, body: {body_text}, used_variables: "
                    f"[], introduced_variables: [{NESTED_DIV}], comments: [], contains_fills: false }})")
    assert repr(TE.Node(node)) == "TemplateElement::" + element_text
    assert repr(template([TE.Node(node)], used=[T])) == (
        f"Template(elements=[{element_text}], used_variables=[{NESTED_DIV}], slots=[])")


# ---- Node ----

def test_node_fields_and_name():
    body = template([text_element()])
    n = tp.Node.WithBody(start_tag("section"), end_tag("section"), body, (T,), [], [comment()], True)
    assert isinstance(n, tp.Node)
    assert n.name == "section"
    assert n.body == body and n.body is not n.body
    assert n.used_variables == [T] and n.comments == [comment()] and n.contains_fills is True
    assert n.start_tag == start_tag("section") and n.end_tag == end_tag("section")
    sc = self_closing("img")
    assert sc.name == "img" and sc.contains_fills is False
    assert not hasattr(sc, "body")
    empty_name = tp.HtmlStartTag(T, tp.Token("", 1, 1, (1, 2)), [], True, [])
    assert tp.Node.SelfClosing(empty_name, [], [], [], False).name == ""
    with pytest.raises(TypeError):
        tp.Node.WithBody.body.__get__(sc)
    element = TE.Node(n)
    assert type(element._0) is tp.Node.WithBody and element._0 is not n


@pytest.mark.parametrize("args, name", [
    (lambda: (start_tag(), [], [], [], 1), "contains_fills"),
    (lambda: (start_tag(), "x", [], [], True), "used_variables"),
    (lambda: (end_tag(), [], [], [], True), "start_tag"),
    (lambda: (start_tag(), [], [T], [T], True), "comments"),
])
def test_self_closing_errors(args, name):
    with pytest.raises(TypeError, match=f"^argument '{name}'"):
        tp.Node.SelfClosing(*args())


def test_with_body_errors():
    st, et, body = start_tag(), end_tag(), template()
    with pytest.raises(TypeError, match="^argument 'used_variables'"):
        tp.Node.WithBody(st, et, body, "x", [], [], False)
    with pytest.raises(TypeError, match="^argument 'end_tag': 'HtmlStartTag' object cannot be cast as 'HtmlEndTag'$"):
        tp.Node.WithBody(st, st, body, "x", [], [], 1)
    with pytest.raises(TypeError, match="^argument 'body': 'list' object cannot be cast as 'Template'$"):
        tp.Node.WithBody(st, et, [], [], [], [], False)
    assert tp.Node.SelfClosing(st, [], [], [], True).contains_fills is True


def test_node_pattern_matching():
    element = TE.Node(with_body(template([text_element("x")])))
    match element:
        case TE.Node(tp.Node.WithBody(start_tag=st, body=b)):
            assert st.name.content == "div"
            assert b.elements[0]._0.token.content == "x"
        case _:
            pytest.fail("no match")
    match TE.Node(self_closing()):
        case TE.Node(tp.Node.SelfClosing(st, used, introduced, comments, fills)):
            assert st.is_self_closing and fills is False
        case _:
            pytest.fail("no match")


# ---- Template ----

def test_template_construction():
    t = tp.Template([], None, [], None)
    assert (t.elements, t.comments, t.used_variables, t.slots) == ([], [], [], [])
    assert repr(t) == "Template(elements=[], used_variables=[], slots=[])"
    e = TE.Expr(expr())
    t = tp.Template((e,), (), (T,), [tp.StaticNamedSlot(T, True)])
    assert len(t.elements) == 1 and type(t.elements[0]) is TE.Expr
    assert t.elements[0] is not e and t.elements[0] is not t.elements[0]
    assert t.elements != t.elements  # identity-compared elements
    assert tp.Template(t.elements, [], [T], t.slots) == t


@pytest.mark.parametrize("args, name", [
    (([], [], None, []), "used_variables"),
    (("ab", [], [], []), "elements"),
    (([expr()], [], [], []), "elements"),
    (({}, [], [], []), "elements"),
    ((None, [], [], []), "elements"),
    (([tp.Node.SelfClosing(start_tag(), [], [], [], False)], [], [], []), "elements"),
    (([], "x", [], []), "comments"),
    (([], [], [], [T]), "slots"),
    ((5, [], [], 5), "elements"),
])
def test_template_errors(args, name):
    with pytest.raises(TypeError, match=f"^argument '{name}'"):
        tp.Template(*args)


def test_template_equality():
    a = template([text_element()], comments=[comment()], used=[T])
    b = template([text_element()], comments=[], used=[T])
    assert repr(a) == repr(b) and a != b
    assert template(used=[tok("x", 0)]) != template(used=[tok("x", 1)])
    assert a == template([text_element()], comments=[comment()], used=[T])
    assert template([TE.Text(tp.Text(T))]) != template([TE.Expr(tp.Expr(T, T, [], []))])
    assert template([TE.Node(with_body())]) != template([TE.Node(self_closing("div"))])
    assert template([TE.Node(with_body(fills=True))]) != template([TE.Node(with_body(fills=False))])
    assert a != 5 and not (a == 5)
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)
    e = expr()
    assert TE.Expr(e) != TE.Expr(e)
    assert template([TE.Expr(e)]) == template([TE.Expr(e)])


class HugeLength:
    def __init__(self, items):
        self.items = items

    def __len__(self):
        import sys
        return sys.maxsize

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        return iter(self.items)


def test_reported_length_reserves_nothing():
    # A giant reported length must not turn into a giant allocation.
    t = tp.Template(HugeLength([text_element()]), HugeLength([]), HugeLength([T]), None)
    assert len(t.elements) == 1 and t.used_variables == [T]


# ---- deep trees ----

def test_deep_tree_from_python():
    depth = 600  # each constructor copies its subtree: building costs depth**2
    t = nested_template(depth)
    u = nested_template(depth)
    assert t == u
    assert t != nested_template(depth, leaf="y")
    text = repr(t)
    assert text.count("WithBody {") == depth
    assert text.endswith("used_variables: [], introduced_variables: [], comments: [], contains_fills: false })], "
                         "used_variables=[], slots=[])")
    node = t.elements[0]._0
    assert node.body == nested_template(depth - 1)
    del t, u, node


# ---- a record whose variant differs from its class ----

@pytest.mark.parametrize("make, other, reads", [
    (lambda: TE.Expr(expr()), TE.Text, [lambda e: e._0, lambda e: e[0], lambda e: list(e)]),
    (lambda: TE.Node(self_closing()), TE.Foreign, [lambda e: e._0, lambda e: e[0]]),
    (lambda: with_body(), tp.Node.SelfClosing, [lambda n: n.start_tag, lambda n: n.contains_fills]),
    (lambda: self_closing(), tp.Node.WithBody, [lambda n: n.body, lambda n: n.end_tag, lambda n: n.start_tag]),
])
def test_reassigned_class_raises_instead_of_reading(make, other, reads):
    obj = make()
    obj.__class__ = other
    for read in reads:
        with pytest.raises(BaseException) as info:
            read(obj)
        assert type(info.value).__name__ == "InternalFault"
        assert not isinstance(info.value, Exception)
        assert "holds a record of another variant" in str(info.value)
    assert repr(obj)  # the text form follows the record, not the class
    if isinstance(obj, tp.Node):
        assert obj.name
    del obj


def test_deep_tree_on_a_small_thread_stack():
    # Every path from Python into a tree (constructor copies, getters, ==,
    # repr, deallocation) walks it without recursion: a thread with a stack
    # far smaller than depth x frame size gets through.
    import threading
    depth = 1200
    t = nested_template(depth)
    box = [t, tp.Template(t.elements, t.comments, t.used_variables, t.slots)]
    del t
    results = []

    def work():
        a, b = box.pop(), box.pop()
        results.append(a == b)
        results.append(repr(a).count("WithBody {"))
        node = a.elements[0]._0
        results.append(tp.Node.WithBody(node.start_tag, node.end_tag, node.body, [], [], [], False).body
                       == b.elements[0]._0.body)
        del a, b, node

    old = threading.stack_size(32 * 1024)
    try:
        thread = threading.Thread(target=work)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(old)
    assert results == [True, depth, True]
