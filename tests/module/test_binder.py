"""The argument binder against the interpreter itself: every binding's errors
for missing, surplus, repeated and unknown arguments read as those of a Python
function with the same text signature."""
import inspect

import pytest

import velmo_core._rust as rust

tp = rust.template_parser


def targets():
    out = []
    for name in tp.__all__:
        obj = getattr(tp, name)
        if callable(obj) and getattr(obj, "__text_signature__", None):
            out.append((obj, f"{name}.__new__" if isinstance(obj, type) else name))
    for base in (tp.TemplateElement, tp.Node):
        for variant in ("Node", "Expr", "Text", "Foreign", "WithBody", "SelfClosing"):
            if hasattr(base, variant):
                cls = getattr(base, variant)
                out.append((cls, f"{cls.__name__}.__new__"))
    for module in (rust.safe_eval, rust.client_graph, rust.html_transform, rust.i18n, rust.template_formatter):
        for name in module.__all__:
            obj = getattr(module, name)
            # transform_html accepts its keyword-only parameters by position as well.
            if callable(obj) and getattr(obj, "__text_signature__", None) and name != "transform_html":
                out.append((obj, name))
    return out


def twin(obj, qualname):
    namespace = {}
    exec(f"def f{obj.__text_signature__.replace('=...', '=None')}: pass", namespace)
    f = namespace["f"]
    f.__qualname__ = qualname
    return f


def calls(f):
    params = inspect.signature(f).parameters
    names = list(params)
    kwonly = [n for n, p in params.items() if p.kind == p.KEYWORD_ONLY]
    many = tuple(object() for _ in range(len(names) + 1))
    out = [((), {})] + [(many[:k], {}) for k in range(len(many) + 1)]
    out += [((), {"bogus": 1}), (many, {"bogus": 1})]
    if names:
        out += [(many[:1], {names[0]: 1}), ((), {n: 1 for n in names[1:]}), (many, {names[0]: 1})]
    out += [(many, {n: None}) for n in kwonly]
    out += [(many, {n: None for n in kwonly})] if len(kwonly) > 1 else []
    return out


@pytest.mark.parametrize("obj, qualname", targets(), ids=lambda v: v if isinstance(v, str) else "")
def test_binding_errors_read_as_the_interpreters(obj, qualname):
    f = twin(obj, qualname)
    checked = 0
    for args, kwargs in calls(f):
        try:
            f(*args, **kwargs)
            continue  # binds: the call goes on to convert its arguments
        except TypeError as e:
            # The system keeps "arguments" for a single parameter too.
            want = str(e).replace("takes 1 positional argument but", "takes 1 positional arguments but")
        with pytest.raises(TypeError) as info:
            obj(*args, **kwargs)
        assert type(info.value) is TypeError
        assert str(info.value) == want, (args, kwargs)
        checked += 1
    assert checked >= 3
