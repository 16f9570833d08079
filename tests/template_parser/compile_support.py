"""Executing compiled templates with recording stand-ins for the runtime node classes."""
import velmo_core._rust as rust

compile_template = rust.template_parser.compile_template

CALLEES = (
    "ExprNode", "ForeignNode", "IfNode", "ForNode", "SlotNode", "FillNode", "ComponentNode",
    "ElementAttrsNode", "ElementKeyNode", "StaticHtmlAttr", "ExprHtmlAttr", "TemplateHtmlAttr",
    "ForeignHtmlAttr", "FillDataBinding",
)

SOURCE = object()


class Call(tuple):
    """A recorded runtime call: (callee, *arguments); `source` shows as "source"."""

    def __new__(cls, callee, args):
        return super().__new__(cls, (callee, *("source" if a is SOURCE else a for a in args)))

    @property
    def callee(self):
        return self[0]

    @property
    def args(self):
        return self[1:]


def _recorder(name):
    def record(*args, **kwargs):
        assert not kwargs, "generated calls take positional arguments only"
        return Call(name, args)
    return record


def run(code):
    """Compiles and executes generated source; returns the list that generate_template() builds."""
    namespace = {name: _recorder(name) for name in CALLEES}
    namespace["source"] = SOURCE
    exec(compile(code, "<generated>", "exec"), namespace)
    assert set(namespace) - set(CALLEES) == {"source", "generate_template", "__builtins__"}
    return namespace["generate_template"]()


def run_template(template, lang=None):
    return run(compile_template(template, lang))


def calls(values, callee):
    """Every recorded call named `callee` anywhere in a value tree, in document order."""
    found, stack = [], [values]
    while stack:
        v = stack.pop()
        if isinstance(v, Call) and v.callee == callee:
            found.append(v)
        if isinstance(v, (list, tuple)):
            stack.extend(reversed(v))
    return found


# ---- model builders (positions are arbitrary but consistent) ----

tp = rust.template_parser
TE = tp.TemplateElement
Kind = tp.HtmlAttrKind


def tok(content, start=0):
    return tp.Token(content, start, start + len(content.encode()), (1, start + 1))


def text(content, start=0):
    return TE.Text(tp.Text(tok(content, start)))


def expr(source, used=(), start=0):
    return TE.Expr(tp.Expr(tok("{{" + source + "}}", start), tok(source, start + 2),
                           [tok(u, start + 2) for u in used], []))


def attr(key, value=None, kind=None, used=(), start=0, pattern=None, foreign=()):
    kind = Kind.Static if kind is None else kind
    written = None if value is None else '"' + value + '"'
    whole = key if value is None else key + "=" + written
    vstart = start + len(key.encode()) + 1
    return tp.HtmlAttr(tok(whole, start), tok(key, start),
                       None if value is None else tok(written, vstart),
                       None if value is None else tok(value, vstart + 1),
                       None if value is None else '"', kind, [],
                       [tok(u, vstart + 1) for u in used], pattern, list(foreign))


def node(name, attrs=(), body=None, used=(), introduced=(), fills=False):
    attrs = list(attrs)
    start = tp.HtmlStartTag(tok("<" + name + ">"), tok(name, 1), attrs, body is None, [])
    used = [tok(u) for u in used] + [u for a in attrs for u in a.used_variables]
    introduced = [tok(i) for i in introduced]
    if body is None:
        return TE.Node(tp.Node.SelfClosing(start, used, introduced, [], fills))
    end = tp.HtmlEndTag(tok("</" + name + ">", 10), tok(name, 12), [])
    return TE.Node(tp.Node.WithBody(start, end, template(body), used, introduced, [], fills))


def template(elements=()):
    return tp.Template(list(elements), [], [], [])
