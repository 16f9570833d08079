"""The shape of a Fluent resource as both parsers see it, for comparison.

Built from the test library's dump on one side and from fluent.syntax's tree on
the other. Text is compared only as "some text here" (the reference joins the
lines of a text into one element; ours keeps one element per line), identifier
spans in UTF-8 bytes (the reference counts code points).
"""
from fluent.syntax import FluentParser, ast


class Bytes:
    """Code point offsets of one text to UTF-8 byte offsets."""

    def __init__(self, text):
        self.table = [0]
        for ch in text:
            self.table.append(self.table[-1] + len(ch.encode("utf-8", "surrogatepass")))

    def __call__(self, offset):
        return self.table[offset]


def _texts_merged(elements):
    out = []
    for el in elements:
        if el == "Text" and out and out[-1] == "Text":
            continue
        out.append(el)
    return out


# ---- our dump ----

def _native_pattern(p):
    if p is None:
        return None
    return _texts_merged(["Text" if el["type"] == "Text" else _native_expr(el["expression"]) for el in p])


def _native_args(a):
    if a is None:
        return None
    return ([_native_expr(x) for x in a["positional"]], [(n["name"], _native_expr(n["value"])) for n in a["named"]])


def _native_expr(e):
    t = e["type"]
    if t == "Select":
        return ("Select", _native_expr(e["selector"]),
                [(v["key_type"], v["key"], v["default"], _native_pattern(v["value"])) for v in e["variants"]])
    if t == "Placeable":
        return ("Placeable", _native_expr(e["expression"]))
    attr = e.get("attribute")
    if t in ("StringLiteral", "NumberLiteral", "VariableReference"):
        return (t, e["value"])
    if t == "MessageReference":
        return (t, e["value"], attr)
    return (t, e["value"], attr, _native_args(e.get("arguments")))


def native_shape(dump):
    if "error" in dump:
        return None
    out = []
    for e in dump["body"]:
        t = e["type"]
        if t in ("Message", "Term"):
            out.append((t, e["id"], tuple(e["id_span"]),
                        None if e["comment"] is None else "\n".join(e["comment"]),
                        _native_pattern(e["value"]),
                        [(a["id"], tuple(a["id_span"]), _native_pattern(a["value"])) for a in e["attributes"]]))
        else:
            out.append((t, "\n".join(e["lines"])))
    return out


# ---- the reference ----

def _ref_pattern(p):
    if p is None:
        return None
    return _texts_merged(["Text" if isinstance(el, ast.TextElement) else _ref_expr(el.expression)
                          for el in p.elements])


def _ref_args(a):
    if a is None:
        return None
    return ([_ref_expr(x) for x in a.positional], [(n.name.name, _ref_expr(n.value)) for n in a.named])


def _ref_expr(e):
    if isinstance(e, ast.SelectExpression):
        return ("Select", _ref_expr(e.selector),
                [("NumberLiteral" if isinstance(v.key, ast.NumberLiteral) else "Identifier",
                  v.key.value if isinstance(v.key, ast.NumberLiteral) else v.key.name,
                  v.default, _ref_pattern(v.value)) for v in e.variants])
    if isinstance(e, ast.Placeable):
        return ("Placeable", _ref_expr(e.expression))
    if isinstance(e, ast.StringLiteral):
        return ("StringLiteral", e.value)
    if isinstance(e, ast.NumberLiteral):
        return ("NumberLiteral", e.value)
    if isinstance(e, ast.VariableReference):
        return ("VariableReference", e.id.name)
    attr = e.attribute.name if getattr(e, "attribute", None) else None
    if isinstance(e, ast.MessageReference):
        return ("MessageReference", e.id.name, attr)
    if isinstance(e, ast.TermReference):
        return ("TermReference", e.id.name, attr, _ref_args(e.arguments))
    if isinstance(e, ast.FunctionReference):
        return ("FunctionReference", e.id.name, None, _ref_args(e.arguments))
    raise AssertionError(type(e))


def reference_shape(source):
    """The shape, or None when the reference finds an error (a Junk entry)."""
    res = FluentParser(with_spans=True).parse(source)
    to_bytes = Bytes(source)
    out = []
    for e in res.body:
        if isinstance(e, ast.Junk):
            return None
        if isinstance(e, (ast.Message, ast.Term)):
            kind = "Message" if isinstance(e, ast.Message) else "Term"
            span = (to_bytes(e.id.span.start), to_bytes(e.id.span.end))
            out.append((kind, e.id.name, span, None if e.comment is None else e.comment.content,
                        _ref_pattern(e.value),
                        [(a.id.name, (to_bytes(a.id.span.start), to_bytes(a.id.span.end)), _ref_pattern(a.value))
                         for a in e.attributes]))
        else:
            out.append((type(e).__name__, e.content))
    return out
