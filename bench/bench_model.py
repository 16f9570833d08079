"""Template model: build a 1,000-node tree from Python and print it, against the
same tree made of plain dataclasses with their generated repr."""
from dataclasses import dataclass, field
from typing import Optional

import velmo_core._rust as rust

tp = rust.template_parser
TE = tp.TemplateElement

GROUPS, CHILDREN = 50, 19  # 50 nodes with 19 children each: 1,000 nodes


@dataclass
class Token:
    content: str
    start_index: int
    end_index: int
    line_col: tuple


@dataclass
class Expr:
    token: Token
    value: Token
    used_variables: list
    comments: list


@dataclass
class Text:
    token: Token


@dataclass
class HtmlStartTag:
    token: Token
    name: Token
    attrs: list
    is_self_closing: bool
    comments: list
    foreign_parts: list = field(default_factory=list)


@dataclass
class HtmlEndTag:
    token: Token
    name: Token
    comments: list


@dataclass
class Template:
    elements: list
    comments: Optional[list]
    used_variables: list
    slots: Optional[list]


@dataclass
class NodeWithBody:
    start_tag: HtmlStartTag
    end_tag: HtmlEndTag
    body: Template
    used_variables: list
    introduced_variables: list
    comments: list
    contains_fills: bool


@dataclass
class Element:
    kind: str
    payload: object


def build(token, expr, text, start, end, template, node, wrap_node, wrap_expr, wrap_text):
    offset = 0
    groups = []
    for g in range(GROUPS):
        children = []
        for c in range(CHILDREN):
            t = token(f"item {g}.{c}", offset, offset + 8, (g + 1, c + 1))
            offset += 8
            if c % 2:
                children.append(wrap_expr(expr(t, token("x", offset, offset + 1, (g + 1, 3)), [t], [])))
            else:
                children.append(wrap_text(text(t)))
        name = token("div", offset + 1, offset + 4, (g + 1, 2))
        st = start(token("<div>", offset, offset + 5, (g + 1, 1)), name, [], False, [])
        et = end(token("</div>", offset, offset + 6, (g + 1, 1)), name, [])
        groups.append(wrap_node(node(st, et, template(children, None, [], None), [], [], [], False)))
    return repr(template(groups, None, [], None))


def ours():
    return build(tp.Token, tp.Expr, tp.Text, tp.HtmlStartTag, tp.HtmlEndTag, tp.Template, tp.Node.WithBody, TE.Node,
                 TE.Expr, TE.Text)


def peer():
    return build(Token, Expr, Text, HtmlStartTag, HtmlEndTag, Template, NodeWithBody,
                 lambda n: Element("Node", n), lambda e: Element("Expr", e), lambda t: Element("Text", t))


CASES = [("template model: build + repr 1,000-node tree vs dataclasses", ours, peer)]
