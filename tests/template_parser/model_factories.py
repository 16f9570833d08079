"""Small builders of template model objects shared by the model tests."""
import velmo_core._rust as rust

tp = rust.template_parser
TE = tp.TemplateElement


def tok(content="div", start=0, line_col=(1, 1)):
    return tp.Token(content, start, start + len(content.encode()), line_col)


def comment(text=" c "):
    return tp.Comment(tok("{#" + text + "#}"), tok(text, 2))


def expr(src="x"):
    return tp.Expr(tok("{{ " + src + " }}"), tok(src, 3), [tok(src, 3)], [])


def start_tag(name="div", attrs=(), self_closing=False):
    return tp.HtmlStartTag(tok("<" + name + ">"), tok(name, 1), list(attrs), self_closing, [])


def end_tag(name="div"):
    return tp.HtmlEndTag(tok("</" + name + ">"), tok(name, 2), [])


def attr(key="id", quote="\"", kind=None):
    kind = tp.HtmlAttrKind.Static if kind is None else kind
    return tp.HtmlAttr(tok(key + "=" + quote + "v" + quote), tok(key), tok(quote + "v" + quote),
                       tok("v"), quote, kind, [], [])


def template(elements=(), comments=None, used=(), slots=None):
    return tp.Template(list(elements), comments, list(used), slots)


def with_body(body=None, name="div", fills=False):
    body = template() if body is None else body
    return tp.Node.WithBody(start_tag(name), end_tag(name), body, [], [], [], fills)


def self_closing(name="img", fills=False):
    return tp.Node.SelfClosing(start_tag(name, self_closing=True), [], [], [], fills)


def text_element(content="hi"):
    return TE.Text(tp.Text(tok(content)))


def nested_template(depth, leaf="x"):
    """A template whose first element nests `depth` WithBody nodes."""
    t = template([text_element(leaf)])
    for _ in range(depth):
        t = template([TE.Node(with_body(t))])
    return t
