"""Reading a parsed tree back from Python: a full walk that reads every element, attribute and
token, against the parse that built it (ratio above 0.5 means the walk costs under twice the
parse); and `Template.elements` alone."""
import velmo_core._rust as rust
from bench_parse_template import corpus

tp = rust.template_parser
Node, Expr, Text = tp.TemplateElement.Node, tp.TemplateElement.Expr, tp.TemplateElement.Text


def read_token(t):
    return (t.content, t.start_index, t.end_index, t.line_col)


def walk(template):
    """Every element, attribute and token of the tree, read once."""
    count = 0
    stack = [template]
    while stack:
        body = stack.pop()
        for e in body.elements:
            count += 1
            p = e[0]
            if isinstance(e, Node):
                st = p.start_tag
                read_token(st.token), read_token(st.name)
                for a in st.attrs:
                    read_token(a.token), read_token(a.key)
                    if a.value is not None:
                        read_token(a.value), read_token(a.inner_value)
                    for t in a.used_variables:
                        read_token(t)
                for t in p.used_variables:
                    read_token(t)
                if isinstance(p, tp.Node.WithBody):
                    et = p.end_tag
                    read_token(et.token), read_token(et.name)
                    stack.append(p.body)
            elif isinstance(e, Expr):
                read_token(p.token), read_token(p.value)
                for t in p.used_variables:
                    read_token(t)
            else:
                read_token(p.token)
    return count


CASES = []
for size, label in [(100_000, "100 KB"), (1_000_000, "1 MB")]:
    src = corpus(size, False)
    tree = tp.parse_template(src)
    CASES.append((f"full walk of a parsed {label} tree from Python vs its parse",
                  lambda t=tree: walk(t), lambda s=src: tp.parse_template(s)))
    CASES.append((f"Template.elements of a parsed {label} tree vs its parse",
                  lambda t=tree: t.elements, lambda s=src: tp.parse_template(s)))
