"""CPython's `ast` as the oracle for the expression parser and generator.

Imported by the tests (the host interpreter) and run as a script by a newer
interpreter when one is installed: it then reads a JSON list of sources on
stdin and writes one JSON record per source.
"""
import ast
import json
import sys


def line_starts(source):
    """Byte offset of every line start; LF, CR LF and lone CR end lines."""
    data = source.encode("utf-8", "surrogatepass")
    starts = [0]
    i = 0
    while i < len(data):
        c = data[i]
        if c == 0x0A:
            starts.append(i + 1)
        elif c == 0x0D:
            if i + 1 < len(data) and data[i + 1] == 0x0A:
                i += 1
            starts.append(i + 1)
        i += 1
    return starts


def dump(node):
    """`ast.dump` as CPython 3.11 lays it out, on any interpreter version."""
    if isinstance(node, ast.AST):
        parts = []
        for name in node._fields:
            try:
                value = getattr(node, name)
            except AttributeError:
                continue
            if value is None and not (isinstance(node, ast.Constant) and name == "value"):
                continue
            parts.append(f"{name}={dump(value)}")
        return f"{type(node).__name__}({', '.join(parts)})"
    if isinstance(node, list):
        return "[" + ", ".join(dump(x) for x in node) + "]"
    return repr(node)


def children(node):
    if isinstance(node, ast.arguments):
        positional = node.posonlyargs + node.args
        defaults = [None] * (len(positional) - len(node.defaults)) + node.defaults
        for a, d in zip(positional, defaults):
            yield a
            if d is not None:
                yield d
        if node.vararg:
            yield node.vararg
        for a, d in zip(node.kwonlyargs, node.kw_defaults):
            yield a
            if d is not None:
                yield d
        if node.kwarg:
            yield node.kwarg
        return
    for name in node._fields:
        value = getattr(node, name, None)
        if isinstance(value, ast.AST):
            if not isinstance(value, (ast.expr_context, ast.operator, ast.unaryop, ast.boolop, ast.cmpop)):
                yield value
        elif isinstance(value, list):
            for v in value:
                if isinstance(v, ast.AST) and not isinstance(v, ast.cmpop):
                    yield v


def ranges(tree, source, inside_fstrings=True):
    starts = line_starts(source)
    out = []

    def walk(node, in_fstring):
        if hasattr(node, "col_offset") and not isinstance(node, (ast.arguments, ast.comprehension)):
            if inside_fstrings or not in_fstring:
                a = starts[node.lineno - 1] + node.col_offset
                b = starts[node.end_lineno - 1] + node.end_col_offset
                out.append([type(node).__name__, a, b])
            else:
                out.append([type(node).__name__, None, None])
        for c in children(node):
            walk(c, in_fstring or isinstance(node, ast.JoinedStr))

    walk(tree.body, False)
    return out


def analyze(source, inside_fstrings=True):
    try:
        tree = ast.parse(source, mode="eval")
    except (SyntaxError, ValueError, MemoryError, RecursionError) as e:
        return {"ok": False, "error": f"{type(e).__name__}: {e}"}
    try:
        unparsed = ast.unparse(tree)
    except Exception as e:  # the oracle's own generator may refuse
        unparsed = None
    try:
        reparsed = dump(ast.parse(unparsed, mode="eval")) if unparsed is not None else None
    except SyntaxError:
        reparsed = None
    return {
        "ok": True,
        "dump": "Expression(body=" + dump(tree.body) + ")",
        "ranges": ranges(tree, source, inside_fstrings),
        "unparse": unparsed,
    }


def dump_of(source):
    """The dump of a source, or None when it does not parse."""
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return "Expression(body=" + dump(ast.parse(source, mode="eval").body) + ")"
        except (SyntaxError, ValueError, MemoryError, RecursionError):
            return None


def check_own_stdlib(library, step):
    """Compares the library (the test C interface, through ctypes) with this
    interpreter over every `step`-th expression of its own standard library."""
    import ctypes
    import pathlib

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    from corpus import stdlib_expressions

    lib = ctypes.CDLL(library)
    lib.velmo_pyexpr_analyze.restype = ctypes.c_void_p
    lib.velmo_pyexpr_analyze.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.velmo_pyexpr_free.argtypes = [ctypes.c_void_p]
    failures = []
    sources = stdlib_expressions()[::step]
    for source in sources:
        data = source.encode("utf-8", "surrogatepass")
        p = lib.velmo_pyexpr_analyze(data, len(data))
        ours = json.loads(ctypes.string_at(p).decode("utf-8"))
        lib.velmo_pyexpr_free(p)
        theirs = analyze(source)
        problem = None
        if ours["ok"] != theirs["ok"]:
            problem = "accept"
        elif ours["ok"]:
            if ours["dump"] != theirs["dump"]:
                problem = "dump"
            elif ours["ranges"] != theirs["ranges"]:
                problem = "ranges"
            elif ours["unparse"] != theirs["unparse"]:
                problem = "unparse"
        if problem:
            failures.append([source, problem])
    return {"checked": len(sources), "failures": failures}


if __name__ == "__main__":
    import warnings

    warnings.simplefilter("ignore")
    request = json.load(sys.stdin)
    if request["op"] == "analyze":
        result = [analyze(s) for s in request["sources"]]
    elif request["op"] == "stdlib":
        result = check_own_stdlib(request["library"], request["step"])
    else:
        result = [dump_of(s) for s in request["sources"]]
    json.dump(result, sys.stdout)
