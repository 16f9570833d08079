"""safe_eval: exact rewrites, refusals and the binding's argument handling."""
import ast

import pytest

import velmo_core._rust as rust
from sandbox_support import confinement_violations, dump, reference_rewrite

pytestmark = pytest.mark.skipif(not hasattr(rust.safe_eval, "safe_eval"), reason="safe_eval not registered")


def safe_eval(source):
    return rust.safe_eval.safe_eval(source)


def V(s, e, name):
    return f"variable(context, source, ({s}, {e}), {name!r})"


REWRITES = [
    ("my_var + 1", f"{V(0, 6, 'my_var')} + 1"),
    ("lambda x: x + my_var", f"lambda x: x + {V(14, 20, 'my_var')}"),
    ("", "()"),
    ("  \n\t ", "()"),
    ("# note", "()"),
    ("x  # c", V(0, 1, "x")),
    ("1", "1"),
    ("'text'", "'text'"),
    ("[1, 'a', None, ...]", "[1, 'a', None, ...]"),
    ("x[1:] + f(y)",
     "subscript(context, source, (0, 5), " + V(0, 1, "x") + ", slice(context, source, (2, 4), 1, None, None))"
     " + call(context, source, (8, 12), " + V(8, 9, "f") + ", " + V(10, 11, "y") + ")"),
    ("a.b", f"attribute(context, source, (0, 3), {V(0, 1, 'a')}, 'b')"),
    ("x[a:b:c]", f"subscript(context, source, (0, 8), {V(0, 1, 'x')}, slice(context, source, (2, 7), "
                 f"{V(2, 3, 'a')}, {V(4, 5, 'b')}, {V(6, 7, 'c')}))"),
    ("x[::]", f"subscript(context, source, (0, 5), {V(0, 1, 'x')}, slice(context, source, (2, 4), None, None, None))"),
    ("f(*a, k=1, **m)", f"call(context, source, (0, 15), {V(0, 1, 'f')}, *{V(3, 4, 'a')}, k=1, **{V(13, 14, 'm')})"),
    ("(y := 1)", "assign(context, source, (1, 7), 'y', 1)"),
    ("lambda a=a: a", f"lambda a={V(9, 10, 'a')}: a"),
    ("(lambda a: a + b)", f"lambda a: a + {V(15, 16, 'b')}"),
    ("[y for x in items]", f"[{V(1, 2, 'y')} for x in {V(12, 17, 'items')}]"),
    ("[a for (a, (b, c)) in d]", f"[a for a, (b, c) in {V(22, 23, 'd')}]"),
    ("{k: v for k, v in d.items()}",
     f"{{k: v for k, v in call(context, source, (18, 27), attribute(context, source, (18, 25), "
     f"{V(18, 19, 'd')}, 'items'))}}"),
    ("a, b", f"({V(0, 1, 'a')}, {V(3, 4, 'b')})"),
    ("a,", f"({V(0, 1, 'a')},)"),
    ("a) + (b", f"{V(0, 1, 'a')} + {V(6, 7, 'b')}"),
    ("x +\n  yé", f"{V(0, 1, 'x')} + {V(6, 9, 'yé')}"),
    # f-strings
    ("f'{a}'", f"format(context, source, (0, 6), '{{}}', ({V(3, 4, 'a')}, None, ''))"),
    ("f'{a!r:>{w}}'",
     f"format(context, source, (0, 13), '{{}}', ({V(3, 4, 'a')}, 'r', ('>{{}}', {V(9, 10, 'w')})))"),
    ("f\"it's {x}\"", f"format(context, source, (0, 11), \"it's {{}}\", ({V(8, 9, 'x')}, None, ''))"),
    ("f'{x:>10}'", f"format(context, source, (0, 10), '{{}}', ({V(3, 4, 'x')}, None, '>10'))"),
    # t-strings
    ("t'a{x!r:>{w}}b'",
     f"template(context, source, (0, 15), 'a', interpolation(context, source, (3, 13), {V(4, 5, 'x')}, '', 'r', "
     f"'>{{}}'.format({V(10, 11, 'w')})), 'b')"),
    ("t'{x}'", f"template(context, source, (0, 6), interpolation(context, source, (2, 5), {V(3, 4, 'x')}, '', None, ''))"),
]


@pytest.mark.parametrize("source, expected", REWRITES)
def test_rewrite(source, expected):
    assert safe_eval(source) == expected


# The mended cases: the first iterable is read in the enclosing scope, literal
# braces are escaped, plain parts and `x=` text stay in the template.
MENDED = [
    ("[x for x in x]", f"[x for x in {V(12, 13, 'x')}]"),
    ("[f for f in [open] for open in [0]]", f"[f for f in [{V(13, 17, 'open')}] for open in [0]]"),
    ("[call for call in calls]", f"[call for call in {V(18, 23, 'calls')}]"),
    ("lambda variable: 1", "lambda variable: 1"),
    ("lambda context: context", "lambda context: context"),
    ("f'{{}}{x}'", f"format(context, source, (0, 10), '{{{{}}}}{{}}', ({V(7, 8, 'x')}, None, ''))"),
    ("f'{x}{{}}'", f"format(context, source, (0, 10), '{{}}{{{{}}}}', ({V(3, 4, 'x')}, None, ''))"),
    ("f'{x:<{w}}}}'", f"format(context, source, (0, 13), '{{}}}}}}', ({V(3, 4, 'x')}, None, ('<{{}}', {V(7, 8, 'w')})))"),
    ("'a' f'{x}'", f"format(context, source, (0, 10), 'a{{}}', ({V(7, 8, 'x')}, None, ''))"),
    ("f'{x}' 'b{'", f"format(context, source, (0, 11), '{{}}b{{{{', ({V(3, 4, 'x')}, None, ''))"),
    ("f'{x=}'", f"format(context, source, (0, 7), 'x={{}}', ({V(3, 4, 'x')}, 'r', ''))"),
    ("f'{x = }'", f"format(context, source, (0, 9), 'x = {{}}', ({V(3, 4, 'x')}, 'r', ''))"),
    ("f'{x=!s}'", f"format(context, source, (0, 9), 'x={{}}', ({V(3, 4, 'x')}, 's', ''))"),
    ("f'{x=:>3}'", f"format(context, source, (0, 10), 'x={{}}', ({V(3, 4, 'x')}, None, '>3'))"),
]


@pytest.mark.parametrize("source, expected", MENDED)
def test_mended_rewrite(source, expected):
    assert safe_eval(source) == expected


REFUSALS = [
    ("await x", "Validation Error: Unsupported expression: Await("),
    ("(yield)", "Validation Error: Unsupported expression: Yield("),
    ("(yield from x)", "Validation Error: Unsupported expression: YieldFrom("),
    ("[x := 1 for x in z]",
     "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"),
    ("lambda a: (a := 1)", "SyntaxError: assignment expression cannot rebind lambda parameter 'a'"),
    ("[b async for b in c]", "Validation Error: Async comprehensions are not allowed for security reasons"),
    ("[a for a.b in c]", "Validation Error: Unsupported target type in comprehension: Attribute("),
    ("[a for [a] in c]", "Validation Error: Unsupported target type in comprehension: List("),
    ("[a for a[0] in c]", "Validation Error: Unsupported target type in comprehension: Subscript("),
    ("[a for *a, b in c]", "Validation Error: Unsupported target type in comprehension: "
                           "Starred(value=Name(id='a', ctx=Store()), ctx=Store())"),
    ("(a for a in b for (c, d.e) in f)", "Validation Error: Unsupported target type in comprehension: "
                                         "Attribute(value=Name(id='d', ctx=Load()), attr='e', ctx=Store())"),
    ("await x", "Validation Error: Unsupported expression: Await(value=Name(id='x', ctx=Load()))"),
    # The later refusal in visiting order wins; a conditional visits its test first.
    ("(await a, [b async for b in c])", "Validation Error: Async comprehensions are not allowed for security reasons"),
    ("(await x) if [y async for y in z] else 0", "Validation Error: Unsupported expression: Await("),
]


@pytest.mark.parametrize("source, message", REFUSALS)
def test_refusal(source, message):
    with pytest.raises(SyntaxError) as info:
        safe_eval(source)
    assert info.value.args[0].startswith(message)
    assert len(info.value.args) == 1
    if not message.endswith("("):
        assert info.value.args[0] == message


SHADOWING = [
    # (source, name, kind)
    ("(lambda context: x)(0)", "context", "Lambda parameter"),
    ("lambda source: x", "source", "Lambda parameter"),
    ("lambda *call: f()", "call", "Lambda parameter"),
    ("lambda **attribute: a.b", "attribute", "Lambda parameter"),
    ("lambda a, /, subscript: a[0]", "subscript", "Lambda parameter"),
    ("lambda *, slice=1: a[1:]", "slice", "Lambda parameter"),
    ("lambda variable: y", "variable", "Lambda parameter"),
    ("lambda assign: (q := 1)", "assign", "Lambda parameter"),
    ("lambda format: f'{1}'", "format", "Lambda parameter"),
    ("lambda template: t'{1}'", "template", "Lambda parameter"),
    ("lambda interpolation: t'{1}'", "interpolation", "Lambda parameter"),
    ("lambda call: lambda: f()", "call", "Lambda parameter"),
    ("[a.b for attribute in c]", "attribute", "Comprehension target"),
    ("[context for context in xs if y]", "context", "Comprehension target"),
    ("[v for (v, variable) in xs if w]", "variable", "Comprehension target"),
    ("[1 for a in b for call in c(a)]", "call", "Comprehension target"),
    # NFKC look-alikes bind the same name in Python.
    ("lambda ｃontext: x", "context", "Lambda parameter"),
    ("[1 for ｖariable in y if z]", "variable", "Comprehension target"),
    ("[1 for 𝐜all in y if f()]", "call", "Comprehension target"),
]


@pytest.mark.parametrize("source, name, kind", SHADOWING)
def test_shadowing_refused(source, name, kind):
    with pytest.raises(SyntaxError) as info:
        safe_eval(source)
    message = info.value.args[0]
    assert message.startswith(f"Validation Error: {kind} '{name}'")


@pytest.mark.parametrize("source", [
    "lambda call: 1", "lambda variable: variable", "[call for call in calls]", "[x for x in call]",
    "lambda format: lambda format: 1", "(lambda x: x)(call)", "lambda a=b, *, c=d: a",
    "[attribute for attribute in attrs if attribute]",
    # a nested scope that rebinds the helper's name hides the outer binding
    "lambda call: (lambda call: call)",
    # defaults and the first iterable are evaluated outside the scope that binds the name
    "lambda call=f(): 0", "[context for context in context]", "[v for v in variable]",
])
def test_shadowing_allowed(source):
    # Allowed, and still confined: every helper call and every `context` and
    # `source` argument refers to the sandbox's own names, and the rewrite is
    # the reference one.
    out = safe_eval(source)
    assert confinement_violations(out) == [], out
    assert dump(ast.parse(out, mode="eval")) == reference_rewrite(source)


def test_parse_error_is_relative_to_the_source():
    with pytest.raises(SyntaxError) as info:
        safe_eval("x +")
    message = info.value.args[0]
    assert message.startswith("Parse error: ")


def test_parse_error_names_the_offending_text():
    with pytest.raises(SyntaxError) as info:
        safe_eval("a b")
    message = info.value.args[0]
    assert message.startswith("Parse error: ")
    assert "byte range 2..3: 'b'" in message


@pytest.mark.parametrize("source", [
    "x = 1", "def f(): pass", "a b", "(", ")", "x +", "'open", "f'{'", "1 if 2", "lambda: (yield)",
    "\x00", "a\n)\n(b", "$",
])
def test_invalid_sources_raise_syntax_error(source):
    with pytest.raises(SyntaxError):
        safe_eval(source)


@pytest.mark.parametrize("source", [
    "(" * 100_000 + ")" * 100_000,
    "[" * 100_000,
    "-" * 100_000 + "x",
    "not " * 100_000 + "x",
    "a" + ".b" * 100_000,
    "a" + "[0]" * 100_000,
    "f" + "()" * 100_000,
    "+".join(["a"] * 100_000),
    "lambda: " * 100_000 + "x",
    "f'{" * 1_000 + "x" + "}'" * 1_000,
    "t'{" * 1_000 + "x" + "}'" * 1_000,
    "f'{x:{" * 1_000 + "y" + "}}'" * 1_000,
    "1 if 1 else " * 100_000 + "1",
    "(1 if " * 100_000 + "1" + " else 1)" * 100_000,
    "[x for x in " * 100_000 + "y" + "]" * 100_000,
    "lambda x=" * 100_000 + "1" + ": 0" * 100_000,
    "{**" * 100_000 + "a" + "}" * 100_000,
    "**".join(["a"] * 100_000),
])
def test_deep_input_is_a_clean_error(source):
    with pytest.raises(SyntaxError) as info:
        safe_eval(source)
    assert info.value.args[0].startswith("Parse error: ")


@pytest.mark.parametrize("source", [
    "(" * 150 + "x" + ")" * 150,
    "a" + ".b" * 198,
    "f(" * 98 + ")" * 98,
    "+".join(["a"] * 900),
    "[x for x in " * 40 + "y" + "]" * 40,
    "f'{x:{" * 2 + "y" + "}}'" * 2,
    # brackets inside string literals do not nest
    "'" + "([{" * 300 + "'", "f'" + "{{" * 300 + "{x}'", "\"'\" + '(' * 300 + \"\\\\\" + a",
])
def test_deep_but_admitted_input_is_rewritten(source):
    out = safe_eval(source)
    assert confinement_violations(out) == []  # which parses it with the host


@pytest.mark.parametrize("source", [
    # Each step of a chain becomes a helper call: 199 attributes nest 201
    # brackets, one more than the interpreter reads.
    "a" + ".b" * 199,
    "a" + "[0]" * 199,
    "f" + "()" * 199,
    "f(" * 199 + ")" * 199,
])
def test_rewrite_deeper_than_the_interpreter_reads_is_refused(source):
    with pytest.raises(SyntaxError) as info:
        safe_eval(source)
    assert info.value.args == ("Validation Error: Expression is nested too deeply",)


def test_arguments():
    fn = rust.safe_eval.safe_eval
    assert fn.__text_signature__ == "(source)"
    assert fn.__doc__.splitlines()[0] == "Transform a Python expression string to make it safe for evaluation."
    assert fn(source="x") == V(0, 1, "x")
    with pytest.raises(TypeError, match="source"):
        fn()
    with pytest.raises(TypeError, match="source"):
        fn(1)
    with pytest.raises(TypeError):
        fn("x", "y")
    with pytest.raises(TypeError):
        fn(src="x")
    with pytest.raises(UnicodeEncodeError):
        fn("\ud800")


def test_non_ascii_spans_are_bytes():
    assert safe_eval("é + x") == f"{V(0, 2, 'é')} + {V(5, 6, 'x')}"


def test_names_are_nfkc_normalised_in_calls():
    # Python binds the NFKC form; the helper receives that name.
    assert safe_eval("ｘ") == V(0, 3, "x")


def test_created_string_quoting():
    assert safe_eval("f'a\"b{x}'") == f"format(context, source, (0, 9), 'a\"b{{}}', ({V(6, 7, 'x')}, None, ''))"
    assert safe_eval("f'\\n{x}'") == f"format(context, source, (0, 8), '\\n{{}}', ({V(5, 6, 'x')}, None, ''))"


@pytest.mark.parametrize("source, value", [
    ("(lambda 𝐍one: 𝐍one)(7)", 7),
    ("[𝐓rue for 𝐓rue in [1, 2]]", [1, 2]),
    ("(lambda *, 𝐢f: 𝐢f)(𝐢f=3)", 3),
])
def test_names_that_normalise_to_keywords_stay_usable(source, value):
    # Spelt in ASCII the bound names would read as keywords.
    from sandbox_support import evaluate
    assert evaluate(safe_eval(source), {})[0] == value
