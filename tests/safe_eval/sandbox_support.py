"""Shared pieces of the safe_eval tests: sandbox helpers that record and
forward, and a reference rewrite written over CPython's own `ast`."""
import ast
import unicodedata

HELPERS = ("variable", "call", "attribute", "subscript", "slice", "assign", "format", "template",
           "interpolation")


class Policy(Exception):
    """Raised by a strict helper that refuses an access."""


def _convert(value, conversion):
    if conversion is None:
        return value
    return {"r": repr, "s": str, "a": ascii}[conversion](value)


def make_helpers(namespace, log=None, forbid_attribute=None):
    """Helpers that look names up in `namespace`, forward every operation and
    append (helper, span, detail) to `log`. `forbid_attribute(name)` refuses
    an attribute read with Policy."""
    log = [] if log is None else log
    import builtins as _builtins

    def variable(context, source, span, name):
        log.append(("variable", span, name))
        if name in namespace:
            return namespace[name]
        raise NameError(name)

    def call(context, source, span, func, *args, **kwargs):
        log.append(("call", span, func))
        return func(*args, **kwargs)

    def attribute(context, source, span, obj, name):
        log.append(("attribute", span, name))
        if forbid_attribute and forbid_attribute(name):
            raise Policy(name)
        return getattr(obj, name)

    def subscript(context, source, span, obj, index):
        log.append(("subscript", span, index))
        return obj[index]

    def slice_(context, source, span, lower, upper, step):
        log.append(("slice", span, None))
        return _builtins.slice(lower, upper, step)

    def assign(context, source, span, name, value):
        log.append(("assign", span, name))
        namespace[name] = value
        return value

    def _spec(spec):
        if isinstance(spec, tuple):
            return spec[0].format(*spec[1:])
        return spec

    def format_(context, source, span, template, *fields):
        log.append(("format", span, template))
        values = [_builtins.format(_convert(v, c), _spec(s)) for v, c, s in fields]
        return template.format(*values)

    def template(context, source, span, *items):
        log.append(("template", span, None))
        return items

    def interpolation(context, source, span, value, expression, conversion, spec):
        log.append(("interpolation", span, None))
        return (value, expression, conversion, spec)

    return {
        "variable": variable, "call": call, "attribute": attribute, "subscript": subscript,
        "slice": slice_, "assign": assign, "format": format_, "template": template,
        "interpolation": interpolation,
    }, log


def evaluate(rewritten, namespace, source_text="", **kwargs):
    """Evaluates rewritten code with only the helpers, `context` and `source`
    in scope (no builtins)."""
    helpers, log = make_helpers(namespace, **kwargs)
    scope = dict(helpers)
    scope.update({"context": object(), "source": source_text, "__builtins__": {}})
    return eval(compile(rewritten, "<sandboxed>", "eval"), scope), log


# ---- a reference rewrite over CPython's ast (3.11 syntax, no CR in the text) ----

class Refused(Exception):
    pass


def _offset_table(text):
    starts = [0]
    for i, ch in enumerate(text.encode()):
        if ch == 0x0A:
            starts.append(i + 1)
    return starts


def _name(s):
    return ast.Name(id=s, ctx=ast.Load())


def _const(v):
    return ast.Constant(value=v)


class _Reference:
    def __init__(self, source):
        self.wrapped = "(\n" + source + "\n)"
        self.starts = _offset_table(self.wrapped)

    def span(self, node):
        a = self.starts[node.lineno - 1] + node.col_offset - 2
        b = self.starts[node.end_lineno - 1] + node.end_col_offset - 2
        return ast.Tuple(elts=[_const(max(a, 0)), _const(max(b, 0))], ctx=ast.Load())

    def helper(self, name, node, *args, keywords=()):
        return ast.Call(func=_name(name), args=[_name("context"), _name("source"), self.span(node), *args],
                        keywords=list(keywords))

    def visit(self, node, bound, uses):
        """Returns the rewritten node. `bound`: names bound by enclosing
        lambdas/comprehensions; `uses`: set collecting helper names emitted."""
        v = lambda n: self.visit(n, bound, uses)  # noqa: E731
        if isinstance(node, ast.Name):
            if node.id in bound:
                return node
            uses.update({"variable", "context", "source"})
            return self.helper("variable", node, _const(node.id))
        if isinstance(node, ast.Attribute):
            uses.update({"attribute", "context", "source"})
            return self.helper("attribute", node, v(node.value), _const(node.attr))
        if isinstance(node, ast.Subscript):
            uses.update({"subscript", "context", "source"})
            return self.helper("subscript", node, v(node.value), v(node.slice))
        if isinstance(node, ast.Slice):
            uses.update({"slice", "context", "source"})
            parts = [v(p) if p is not None else _const(None) for p in (node.lower, node.upper, node.step)]
            return self.helper("slice", node, *parts)
        if isinstance(node, ast.Call):
            uses.update({"call", "context", "source"})
            func = v(node.func)
            args = [v(a) for a in node.args]
            keywords = [ast.keyword(arg=k.arg, value=v(k.value)) for k in node.keywords]
            return self.helper("call", node, func, *args, keywords=keywords)
        if isinstance(node, ast.NamedExpr):
            value = v(node.value)
            if node.target.id in bound:
                raise Refused(node.target.id)
            uses.update({"assign", "context", "source"})
            return self.helper("assign", node, _const(node.target.id), value)
        if isinstance(node, ast.JoinedStr):
            uses.update({"format", "context", "source"})
            template, fields = self.fstring(node, bound, uses)
            return self.helper("format", node, _const(template), *fields)
        if isinstance(node, ast.Lambda):
            a = node.args
            a.defaults = [v(d) for d in a.defaults]
            a.kw_defaults = [v(d) if d is not None else None for d in a.kw_defaults]
            params = [p.arg for p in a.posonlyargs + a.args + a.kwonlyargs]
            params += [p.arg for p in (a.vararg, a.kwarg) if p is not None]
            inner = set()
            node.body = self.visit(node.body, bound | set(params), inner)
            for p in params:
                if p in inner:
                    raise Refused(p)
            uses.update(inner - set(params))
            return node
        if isinstance(node, (ast.ListComp, ast.SetComp, ast.GeneratorExp, ast.DictComp)):
            names = set()
            for g in node.generators:
                if g.is_async:
                    raise Refused("async")
                names |= _targets(g.target)
            inner = set()
            scope = bound | names
            for i, g in enumerate(node.generators):
                g.iter = self.visit(g.iter, bound if i == 0 else scope, uses if i == 0 else inner)
                g.ifs = [self.visit(c, scope, inner) for c in g.ifs]
            if isinstance(node, ast.DictComp):
                node.key = self.visit(node.key, scope, inner)
                node.value = self.visit(node.value, scope, inner)
            else:
                node.elt = self.visit(node.elt, scope, inner)
            for n in names:
                if n in inner:
                    raise Refused(n)
            uses.update(inner - names)
            return node
        if isinstance(node, (ast.Await, ast.Yield, ast.YieldFrom)):
            raise Refused(type(node).__name__)
        for field, value in ast.iter_fields(node):
            if isinstance(value, ast.AST) and isinstance(value, ast.expr):
                setattr(node, field, v(value))
            elif isinstance(value, list):
                setattr(node, field, [v(x) if isinstance(x, ast.expr) else x for x in value])
        return node

    def fstring(self, node, bound, uses):
        template, fields = [], []
        for part in node.values:
            if isinstance(part, ast.Constant):
                template.append(part.value.replace("{", "{{").replace("}", "}}"))
                continue
            template.append("{}")
            value = self.visit(part.value, bound, uses)
            conversion = _const(None) if part.conversion == -1 else _const(chr(part.conversion))
            if part.format_spec is None:
                spec = _const("")
            elif all(isinstance(p, ast.Constant) for p in part.format_spec.values):
                spec = _const("".join(p.value for p in part.format_spec.values))
            else:
                spec_template, inner = [], []
                for p in part.format_spec.values:
                    if isinstance(p, ast.Constant):
                        spec_template.append(p.value.replace("{", "{{").replace("}", "}}"))
                    else:
                        spec_template.append("{}")
                        inner.append(self.visit(p.value, bound, uses))
                spec = ast.Tuple(elts=[_const("".join(spec_template)), *inner], ctx=ast.Load())
            fields.append(ast.Tuple(elts=[value, conversion, spec], ctx=ast.Load()))
        return "".join(template), fields


def _targets(t):
    if isinstance(t, ast.Name):
        return {t.id}
    if isinstance(t, ast.Tuple):
        out = set()
        for e in t.elts:
            out |= _targets(e)
        return out
    raise Refused("target")


def reference_rewrite(source):
    """ast.dump of the expected rewrite of `source`, or raises Refused."""
    tree = ast.parse("(\n" + source + "\n)", mode="eval")
    ref = _Reference(source)
    body = ref.visit(tree.body, set(), set())
    return dump(ast.Expression(body=body))


def dump(tree):
    for node in ast.walk(tree):
        if isinstance(node, ast.Constant):
            node.kind = None
    return ast.dump(tree)


def nfkc(name):
    return unicodedata.normalize("NFKC", name)


# ---- confinement: the rewritten code reaches nothing but the helpers ----

SANDBOX_NAMES = frozenset(HELPERS) | {"context", "source"}


def confinement_violations(rewritten):
    """Every way in which the rewritten expression could touch something
    other than its own local names and the sandbox helpers: attribute or
    subscript syntax, a free name, a helper or `context`/`source` reference
    that a local binding captures, an assignment expression, an f-string."""
    tree = ast.parse(rewritten, mode="eval")
    problems = []

    def check(node, bound):
        if isinstance(node, ast.Call):
            func = node.func
            if isinstance(func, ast.Name) and func.id in HELPERS:
                if func.id in bound:
                    problems.append(f"helper {func.id} captured")
                for i, a in enumerate(node.args[:2]):
                    want = ("context", "source")[i]
                    if not (isinstance(a, ast.Name) and a.id == want):
                        problems.append(f"{func.id} argument {i} is not {want}")
                    elif want in bound:
                        problems.append(f"{want} captured")
                if len(node.args) < 3 or not isinstance(node.args[2], ast.Tuple):
                    problems.append(f"{func.id} without span")
                for a in node.args[3:]:
                    check(a, bound)
                for k in node.keywords:
                    check(k.value, bound)
                return
            if (isinstance(func, ast.Attribute) and func.attr == "format"
                    and isinstance(func.value, ast.Constant) and isinstance(func.value.value, str)):
                for a in node.args:  # a t-string format specifier
                    check(a, bound)
                if node.keywords:
                    problems.append("keywords in a format specifier call")
                return
            problems.append("call of " + ast.dump(func))
            return
        if isinstance(node, ast.Name):
            if node.id not in bound:
                problems.append(f"free name {node.id}")
            return
        if isinstance(node, (ast.Attribute, ast.Subscript, ast.NamedExpr, ast.JoinedStr, ast.FormattedValue,
                             ast.Await, ast.Yield, ast.YieldFrom, ast.Slice)):
            problems.append(type(node).__name__)
            return
        if isinstance(node, ast.Lambda):
            a = node.args
            for d in a.defaults + [d for d in a.kw_defaults if d is not None]:
                check(d, bound)
            params = {p.arg for p in a.posonlyargs + a.args + a.kwonlyargs}
            params |= {p.arg for p in (a.vararg, a.kwarg) if p is not None}
            check(node.body, bound | params)
            return
        if isinstance(node, (ast.ListComp, ast.SetComp, ast.GeneratorExp, ast.DictComp)):
            names = set()
            for g in node.generators:
                names |= _targets(g.target)
            inner = bound | names
            for i, g in enumerate(node.generators):
                check(g.iter, bound if i == 0 else inner)
                for c in g.ifs:
                    check(c, inner)
            for part in ([node.key, node.value] if isinstance(node, ast.DictComp) else [node.elt]):
                check(part, inner)
            return
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.expr):
                check(child, bound)
            elif isinstance(child, ast.keyword):
                check(child.value, bound)

    check(tree.body, frozenset())
    return problems
