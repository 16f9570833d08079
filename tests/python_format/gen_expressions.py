"""Random Python expressions over the whole expression grammar, for the
formatter's differential against the reference inside templates.

Every expression kind, every literal spelling, every operator (chains
included), lambdas with every parameter form, every slice form, the four
comprehensions, displays with and without trailing commas, redundant
parentheses 0 to 3 deep, tidy or disturbed spacing, and line breaks and
comments at random gaps inside brackets. Each case is seeded: the same seed
gives the same cases on every machine (`random.Random` only).

    python tests/python_format/gen_expressions.py --known
    python tests/python_format/gen_expressions.py --show SEED [COUNT]

The first form rewrites the generated part of known_differences.json: the
compared cases of the CI seeds (see test_generated.py) in which we write
something else than the reference for a reason of an allowed kind; those
without one are counted and shown, not recorded. It needs the built module,
the test library and the reference.
The second prints the cases of one seed.
"""
import ast
import json
import pathlib
import random
import sys
import warnings

HERE = pathlib.Path(__file__).resolve().parent
NEWLINES = ("\n", "\r\n", "\r")
KNOWN = HERE / "known_differences.json"

# The CI run: CHUNKS seeds of PER_CHUNK templates each.
CHUNKS = 50
PER_CHUNK = 520
LONGEST = 360  # characters of one expression

# Binding strength, weakest first. A child weaker than its place needs
# parentheses.
NAMED, LAMBDA, TERNARY, OR, AND, NOT, COMP, BOR, BXOR, BAND, SHIFT, ARITH, TERM, UNARY, POWER, AWAIT, PRIMARY, ATOM = \
    range(18)

# Free names, lambda parameters and comprehension targets are apart: the
# template language refuses a parameter or a target that shadows a name the
# expression uses elsewhere.
NAMES = ("x", "y", "a", "b", "n", "item", "value", "self", "data_frame", "some_function_name",
         "argument_number_one", "result_of_previous_call", "aaaaaaaaaaaaaaaaaaaa", "_private", "\u00e9t\u00e9")
PARAMETERS = ("p", "q", "s", "t", "u", "v", "w", "parameter_number_one", "k", "m")
TARGETS = ("i", "j", "e", "element", "o")
ATTRS = ("b", "real", "shape", "append", "items", "value", "join", "attribute_with_a_long_name", "T")
COMMENTS = ("# note", "#note", "##double", "#: colon", "# type: ignore", "# noqa", "# a longer remark about this item",
            "#", "# \u00e9t\u00e9")
BINARY = {BOR: ("|",), BXOR: ("^",), BAND: ("&",), SHIFT: ("<<", ">>"), ARITH: ("+", "-"),
          TERM: ("*", "/", "//", "%", "@")}
COMPARISONS = ("<", ">", "==", ">=", "<=", "!=", "in", "not in", "is", "is not")
STRING_PREFIXES = ("", "", "", "r", "R", "u", "U", "f", "F", "fr", "Fr", "fR", "FR", "rf", "rF", "Rf", "RF")
BYTES_PREFIXES = ("b", "B", "br", "Br", "bR", "BR", "rb", "rB", "Rb", "RB")
# The spellings the reference keeps: most expressions use these alone, so
# that the derivation compares them (it skips those whose strings change).
PLAIN_STRING_PREFIXES = ("", "", "", "", "r", "R", "f", "f", "rf", "Rf")
PLAIN_BYTES_PREFIXES = ("b", "rb", "Rb")
QUOTES = ("'", '"', "'", '"', "'''", '"""')


def _sp(text, space=1):
    """A token and whether tidy spacing puts a space before it."""
    return [(text, space)]


class _Expressions:
    """Token lists of random expressions: [(text, tidy space before)]."""

    def __init__(self, rng):
        self.rng = rng
        self.plain = True  # only the string spellings the reference keeps
        # Only what templates take: no await, yield, async comprehension or
        # attribute as a comprehension target.
        self.sandboxed = True

    # -- leaves
    def number(self):
        r = self.rng
        kind = r.randrange(9)
        if kind == 0:
            return r.choice(("0", "1", "7", "00", "42", "1_000", "123_456_789", "10000000000000000000000"))
        if kind == 1:
            return r.choice(("0x", "0X")) + r.choice(("ff", "FF", "dead_beef", "DEAD_BEEF", "_1", "7fffffff", "0"))
        if kind == 2:
            return r.choice(("0o", "0O")) + r.choice(("17", "7_7", "_0", "777"))
        if kind == 3:
            return r.choice(("0b", "0B")) + r.choice(("1", "1010_1010", "_1", "0"))
        if kind == 4:
            return r.choice(("1.5", ".5", "5.", "0.0", "1_0.5_0", "3.14159265358979", "1.", "0.000_1"))
        if kind == 5:
            return (r.choice(("1", "1.5", ".5", "5.", "1_0")) + r.choice(("e", "E")) + r.choice(("", "+", "-"))
                    + r.choice(("5", "10", "1_0", "0")))
        if kind == 6:
            return r.choice(("1", "1.5", ".5", "1e3", "0", "1_0", "5.")) + r.choice(("j", "J"))
        return str(r.randrange(0, 1000))

    def _chars(self, quote, raw, is_bytes, fstring):
        r = self.rng
        pieces = ["abc", "hello world", " ", "x", "%s", "%(name)s", "{0}", "long text of some length here"]
        if not raw:
            pieces += ["\\n", "\\t", "\\\\", "\\x41", "\\xab", "\\0", "\\'", '\\"']
            if not self.plain:
                pieces += ["\\xAB"]
            if not is_bytes:
                pieces += ["\\u00e9", "\\U0001f600"] + ([] if fstring else ["\\N{BULLET}"])
                if not self.plain:
                    pieces += ["\\U0001F600", "\\u00E9"]
        if not is_bytes:
            pieces += ["\u00e9t\u00e9", "\u65e5\u672c", "\U0001F600"]
        other = '"' if quote[0] == "'" else "'"
        pieces.append(other)
        if len(quote) == 3:
            pieces.append(quote[0])
        if fstring:
            pieces = [p.replace("{", "{{").replace("}", "}}") for p in pieces]
            name = r.choice(("x", "a.b", "a[0]", "n + 1", "f(x)", "y") + (() if self.plain else ("n+1", "f( x )")))
            pieces += ["{" + name + "}", "{x!r}", "{x:>10}", "{x=}", "{x:{w}}", "{value:.2f}", "{" + name + "!s:^8}"]
            if r.random() < 0.1:
                pieces += ["{{", "}}"]
        out = "".join(r.choice(pieces) for _ in range(r.randrange(0, 4)))
        if raw and out.endswith("\\"):
            out += "x"
        if len(quote) == 3 and out.endswith(quote[0]):
            out += "x"
        if len(quote) == 3 and r.random() < 0.05:
            out += "\nsecond line"  # a multi-line string
        return out

    def string(self, is_bytes=None):
        r = self.rng
        if is_bytes is None:
            is_bytes = r.random() < 0.15
        if self.plain:
            prefix = r.choice(PLAIN_BYTES_PREFIXES if is_bytes else PLAIN_STRING_PREFIXES)
        else:
            prefix = r.choice(BYTES_PREFIXES if is_bytes else STRING_PREFIXES)
        quote = r.choice(QUOTES)
        body = self._chars(quote, "r" in prefix.lower(), is_bytes, "f" in prefix.lower())
        return prefix + quote + body + quote

    def leaf(self):
        r = self.rng
        k = r.randrange(12)
        if k < 5:
            return _sp(r.choice(NAMES)), ATOM
        if k < 8:
            return _sp(self.number()), ATOM
        if k < 10:
            return self.strings(), ATOM
        return _sp(r.choice(("True", "False", "None", "..."))), ATOM

    def strings(self):
        """One string, or an implicit concatenation of two or three."""
        r = self.rng
        if r.random() < (0.93 if self.plain else 0.6):
            return _sp(self.string())
        is_bytes = r.random() < 0.15
        return [(self.string(is_bytes), 1) for _ in range(r.choice((2, 2, 3)))]

    # -- composition
    def child(self, depth):
        """The depth of a child: mostly one less, sometimes a leaf."""
        if depth <= 1:
            return 0
        return depth - 1 if self.rng.random() < 0.55 else self.rng.randrange(0, depth)

    def at(self, depth, need, named_ok=False):
        """An expression of `depth` that binds at least as strongly as
        `need`, in parentheses where it does not; redundant parentheses too."""
        toks, prec = self.expr(depth)
        if prec < need and not (named_ok and prec == NAMED):
            toks = self.paren(toks)
            prec = ATOM
        if self.rng.random() < 0.12:
            for _ in range(self.rng.choice((1, 1, 2, 3))):
                toks = self.paren(toks)
            prec = ATOM
        return toks

    @staticmethod
    def paren(toks, space=1):
        return [("(", space)] + [(toks[0][0], 0)] + toks[1:] + [(")", 0)]

    def expr(self, depth):
        if depth == 0:
            return self.leaf()
        r = self.rng
        kind = r.choice(KINDS)
        while self.sandboxed and kind in ("await", "yield"):
            kind = r.choice(KINDS)
        return getattr(self, "k_" + kind)(depth)

    def k_attribute(self, depth):
        base = self.at(self.child(depth), PRIMARY)
        return base + [(".", 0), (self.rng.choice(ATTRS), 0)], PRIMARY

    def arguments(self, depth, allow_generator=True):
        r = self.rng
        if allow_generator and r.random() < 0.1:
            return self.comprehension_body(depth, ATOM)[0], False
        out = []
        n = r.choice((0, 1, 1, 2, 2, 3, 4, 5))
        for i in range(n):
            k = r.randrange(10)
            if k < 5:
                arg = self.at(self.child(depth), LAMBDA, named_ok=True)
            elif k < 7:
                arg = [(r.choice(NAMES[:6]), 1), ("=", 0)] + self.tight(self.at(self.child(depth), LAMBDA))
            elif k < 9:
                arg = [("*", 1)] + self.tight(self.at(self.child(depth), BOR))
            else:
                arg = [("**", 1)] + self.tight(self.at(self.child(depth), BOR))
            out.append((0 if k < 5 else 1 if k < 7 else r.choice((0, 1)) if k < 9 else 2, arg))
        # Positional arguments before keyword ones, "**" last.
        out = [arg for _, arg in sorted(out, key=lambda a: a[0])]
        return self.commas(out, r.random() < 0.2 and n > 0), n > 0

    @staticmethod
    def tight(toks):
        return [(toks[0][0], 0)] + toks[1:]

    def commas(self, items, trailing):
        toks = []
        for i, item in enumerate(items):
            if i:
                toks.append((",", 0))
                item = [(item[0][0], 1)] + item[1:]
            else:
                item = self.tight(item)
            toks += item
        if trailing:
            toks.append((",", 0))
        return toks

    def k_call(self, depth):
        base = self.at(self.child(depth), PRIMARY)
        args, _ = self.arguments(depth)
        return base + [("(", 0)] + args + [(")", 0)], PRIMARY

    def bound(self, depth):
        return self.tight(self.at(self.child(depth), LAMBDA))

    def slice_(self, depth):
        r = self.rng
        form = r.choice(("[:]", "[x:]", "[:y]", "[::z]", "[x:y:z]", "[x::]", "[x:y]", "[:y:z]", "[x::z]", "[::]",
                         "[:y:]", "[x:y:]"))[1:-1]
        toks = []
        parts = form.split(":")
        for i, p in enumerate(parts):
            if i:
                toks.append((":", 0))
            if p:
                b = self.bound(depth)
                toks += b
        return toks

    def k_subscript(self, depth):
        r = self.rng
        base = self.at(self.child(depth), PRIMARY)
        k = r.randrange(6)
        if k < 2:
            inner = self.tight(self.at(self.child(depth), NAMED))
        elif k < 4:
            inner = self.slice_(depth)
        else:
            items = [self.slice_(depth) if r.random() < 0.4 else self.at(self.child(depth), LAMBDA)
                     for _ in range(r.choice((1, 2, 2, 3)))]
            inner = self.commas([i if i else [("", 0)] for i in items], len(items) == 1 or r.random() < 0.2)
            if r.random() < 0.3 and all(":" not in t for t, _ in inner):
                inner = self.paren(inner, 0)
                for _ in range(r.choice((0, 1, 2))):
                    inner = self.paren(inner, 0)
        return base + [("[", 0)] + inner + [("]", 0)], PRIMARY

    def k_unary(self, depth):
        r = self.rng
        if r.random() < 0.3:
            return [("not", 1)] + self.at(self.child(depth), NOT), NOT
        return [(r.choice(("-", "+", "~")), 1)] + self.tight(self.at(self.child(depth), UNARY)), UNARY

    def k_binary(self, depth):
        r = self.rng
        if r.random() < 0.25:
            left = self.at(self.child(depth), AWAIT)
            right = self.at(self.child(depth), UNARY)
            return left + [("**", 1)] + right, POWER
        level = r.choice(list(BINARY))
        toks = self.at(self.child(depth), level)
        for _ in range(r.choice((1, 1, 2, 3))):
            toks = toks + [(r.choice(BINARY[level]), 1)] + self.at(self.child(depth), level + 1)
        return toks, level

    def k_boolean(self, depth):
        r = self.rng
        level, op = r.choice(((OR, "or"), (AND, "and")))
        toks = self.at(self.child(depth), level + 1)
        for _ in range(r.choice((1, 1, 2, 3))):
            toks = toks + [(op, 1)] + self.at(self.child(depth), level + 1)
        return toks, level

    def k_compare(self, depth):
        r = self.rng
        toks = self.at(self.child(depth), BOR)
        for _ in range(r.choice((1, 1, 2, 3))):
            op = r.choice(COMPARISONS)
            toks = toks + [(w, 1) for w in op.split()] + self.at(self.child(depth), BOR)
        return toks, COMP

    def k_conditional(self, depth):
        body = self.at(self.child(depth), OR)
        test = self.at(self.child(depth), OR)
        orelse = self.at(self.child(depth), TERNARY)
        return body + [("if", 1)] + test + [("else", 1)] + orelse, TERNARY

    def k_lambda(self, depth):
        r = self.rng
        params = []
        names = iter(PARAMETERS)
        form = r.randrange(8)
        if form:
            chance = 0.3  # once a parameter has a default, the next positional ones need one
            for _ in range(r.choice((1, 1, 2, 3))):
                params.append([(next(names), 1)] + self.default(depth, chance))
                chance = 1.0 if len(params[-1]) > 1 else chance
            if form == 2 and params:
                params.append([("/", 1)])
                params.append([(next(names), 1)] + self.default(depth, max(chance, 0.4)))
            if form in (3, 4):
                params.append([("*", 1)] + ([(next(names), 0)] if form == 4 else []))
                params.append([(next(names), 1)] + self.default(depth, 0.5))
            if form in (4, 5):
                params.append([("**", 1), (next(names), 0)])
            if form == 6:
                params.append([("*", 1), (next(names), 0)])
        head = [("lambda", 1)]
        if params:
            head += [(params[0][0][0], 1)] + params[0][1:]
            for p in params[1:]:
                head += [(",", 0), (p[0][0], 1)] + p[1:]
        body = self.at(self.child(depth), LAMBDA)
        return head + [(":", 0)] + body, LAMBDA

    def default(self, depth, chance):
        if self.rng.random() >= chance:
            return []
        return [("=", 0)] + self.tight(self.at(self.child(depth), LAMBDA))

    def k_named(self, depth):
        return [(self.rng.choice(NAMES[:6]), 1), (":=", 1)] + self.at(self.child(depth), LAMBDA), NAMED

    def k_await(self, depth):
        return [("await", 1)] + self.at(self.child(depth), PRIMARY), AWAIT

    def k_yield(self, depth):
        r = self.rng
        k = r.randrange(3)
        if k == 0:
            inner = [("yield", 0)]
        elif k == 1:
            inner = [("yield", 0)] + self.at(self.child(depth), LAMBDA)
        else:
            inner = [("yield", 0), ("from", 1)] + self.at(self.child(depth), LAMBDA)
        return self.paren(inner), ATOM

    def target(self):
        r = self.rng
        k = r.randrange(5 if self.sandboxed else 6)
        if k < 3:
            return [(r.choice(TARGETS), 1)]
        if k == 3:
            return [("i", 1), (",", 0), ("j", 1)]
        if k == 4:
            return [("(", 1), ("i", 0), (",", 0), ("j", 1), (")", 0)]
        return [("self", 1), (".", 0), ("x", 0)]

    def comprehension_body(self, depth, open_close=None):
        """`[elt for ... if ...]`, one of the four; `open_close` ATOM: the
        generator's parentheses are left to the caller."""
        r = self.rng
        kind = r.choice(("list", "set", "dict", "generator")) if open_close is None else "bare"
        if kind == "dict":
            elt = self.tight(self.at(self.child(depth), TERNARY)) + [(":", 0)] + self.at(self.child(depth), TERNARY)
        else:
            elt = self.tight(self.at(self.child(depth), TERNARY))
        toks = list(elt)
        for _ in range(r.choice((1, 1, 1, 2, 3))):
            if not self.sandboxed and r.random() < 0.2:
                toks.append(("async", 1))
            toks += [("for", 1)] + self.target() + [("in", 1)] + self.at(self.child(depth), OR)
            for _ in range(r.choice((0, 0, 1, 1, 2))):
                toks += [("if", 1)] + self.at(self.child(depth), OR)
        if kind == "bare":
            return toks, ATOM
        o, c = {"list": "[]", "set": "{}", "dict": "{}", "generator": "()"}[kind]
        return [(o, 1)] + toks + [(c, 0)], ATOM

    def k_comprehension(self, depth):
        return self.comprehension_body(depth)

    def element(self, depth):
        if self.rng.random() < 0.12:
            return [("*", 1)] + self.tight(self.at(self.child(depth), BOR))
        return self.at(self.child(depth), LAMBDA, named_ok=self.rng.random() < 0.5)

    def k_display(self, depth):
        r = self.rng
        kind = r.choice(("list", "tuple", "set", "dict"))
        n = r.choice((0, 1, 1, 2, 2, 3, 4, 6)) if kind != "set" else r.choice((1, 2, 3))
        if kind == "dict":
            items = []
            for _ in range(n):
                if r.random() < 0.15:
                    items.append([("**", 1)] + self.tight(self.at(self.child(depth), BOR)))
                else:
                    items.append(self.at(self.child(depth), LAMBDA) + [(":", 0)] + self.at(self.child(depth), LAMBDA))
        else:
            items = [self.element(depth) for _ in range(n)]
        trailing = n > 0 and (r.random() < 0.25 or (kind == "tuple" and n == 1))
        o, c = {"list": "[]", "tuple": "()", "set": "{}", "dict": "{}"}[kind]
        return [(o, 1)] + self.commas(items, trailing) + [(c, 0)], ATOM

    def k_strings(self, depth):
        return self.strings(), ATOM

    def k_leaf(self, depth):
        return self.leaf()

    def top(self, depth):
        """The whole expression: sometimes a tuple without parentheses."""
        if self.rng.random() < 0.06:
            items = [self.at(depth - 1 if depth else 0, LAMBDA) for _ in range(self.rng.choice((2, 3)))]
            return self.commas(items, self.rng.random() < 0.3)
        toks, prec = self.expr(depth)
        if prec == NAMED:
            toks = self.paren(toks)
        if self.rng.random() < 0.1:
            for _ in range(self.rng.choice((1, 2, 3))):
                toks = self.paren(toks)
        return self.tight(toks)


KINDS = ("attribute", "attribute", "call", "call", "call", "subscript", "subscript", "unary", "binary", "binary",
         "boolean", "compare", "conditional", "lambda", "lambda", "named", "await", "yield", "comprehension",
         "comprehension", "display", "display", "strings", "leaf")


def _wordy(c):
    return c.isalnum() or c == "_" or c in "'\"" or ord(c) > 127


def _needs_space(prev, tok):
    if (_wordy(prev[-1]) or prev[0].isdigit()) and _wordy(tok[0]):
        return True
    return tok == "." and prev.replace("_", "").isdigit()


def join(toks, rng, tidy, breaks, comments):
    """The text of a token list: tidy or disturbed spacing, and inside
    brackets a line break or a comment at a gap with the given chances."""
    out, depth, prev = [], 0, None
    for tok, space in toks:
        if not tok:
            continue
        if prev is not None:
            need = _needs_space(prev, tok)
            if depth > 0 and rng.random() < comments:
                comment = rng.choice(COMMENTS)
                indent = " " * rng.randrange(0, 9)
                out.append(("  " + comment + "\n" + indent) if rng.random() < 0.55 else
                           ("\n" + indent + comment + "\n" + indent))
            elif depth > 0 and rng.random() < breaks:
                out.append("\n" + " " * rng.randrange(0, 9))
            elif tidy:
                out.append(" " if space or need else "")
            else:
                out.append(" " * (rng.randrange(1, 3) if need else rng.choice((0, 0, 0, 1, 1, 2))))
        if tok in ("(", "[", "{"):
            depth += 1
        elif tok in (")", "]", "}"):
            depth -= 1
        out.append(tok)
        prev = tok
    return "".join(out)


def parses(text):
    """Whether the text is one expression, without a warning of the parser
    (a number run into a keyword)."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        try:
            ast.parse(text, mode="eval")
            return True
        except (SyntaxError, ValueError, SyntaxWarning, DeprecationWarning):
            return False


def expressions(seed, count):
    """`count` expressions that parse, of depths 1 to 6, drawn from `seed`."""
    rng = random.Random(seed)
    gen = _Expressions(rng)
    out = []
    while len(out) < count:
        depth = rng.choice((1, 1, 2, 2, 3, 3, 4, 4, 5, 6))
        gen.plain = rng.random() < 0.85
        gen.sandboxed = rng.random() < 0.85
        toks = gen.top(depth)
        tidy = rng.random() < 0.5
        odd = rng.random()
        breaks = 0.0 if odd < 0.5 else rng.choice((0.02, 0.05, 0.15))
        comments = 0.0 if odd < 0.7 else rng.choice((0.02, 0.05, 0.1))
        text = join(toks, rng, tidy, breaks, comments)
        if len(text) <= LONGEST and parses(text):
            out.append(text)
    return out


def cases(seed, count):
    """Generated templates: each expression with the width of a template
    nested 0 to 48 levels deep and one line break style. A seed uses six
    depths, one from each band from narrow to wide, so that the reference
    runs once per depth and line break."""
    rng = random.Random(seed * 7919 + 1)
    depths = [rng.randrange(lo, lo + 8) for lo in range(0, 48, 8)] + [rng.choice((0, 48))]
    out = []
    for text in expressions(seed, count):
        newline = rng.choice(NEWLINES)
        depth = rng.choice(depths)
        if depth == 0 and "\n" not in text:
            newline = "\n"  # a template without any line break is written with LF
        out.append({"text": text.replace("\n", newline), "width": max(0, 94 - 2 * depth), "newline": newline})
    return out


def seeds():
    """The CI run's seeds."""
    return list(range(1, CHUNKS + 1))


def known():
    import conftest
    import test_generated
    exe, formatter = conftest.ruff_executable(), conftest.Formatter(conftest._library_path())
    entries = [k for k in json.loads(KNOWN.read_text(encoding="utf-8")) if k.get("sample") != "generated"]
    unexplained = []
    for seed in seeds():
        for case, reference, reason in test_generated.disagreements(seed, exe, formatter):
            if reason == "unexplained":
                unexplained.append((case, reference))
                continue
            entries.append({"sample": "generated", "text": case["text"], "width": case["width"],
                            "newline": case["newline"], "reference": reference, "reason": reason})
    KNOWN.write_text(json.dumps(entries, ensure_ascii=False, indent=0) + "\n", encoding="utf-8")
    generated = sum(e.get("sample") == "generated" for e in entries)
    print(f"{generated} generated known differences -> {KNOWN}; {len(unexplained)} unexplained (not recorded)")
    for case, reference in unexplained[:20]:
        print(repr(case["text"]), case["width"], repr(case["newline"]))


if __name__ == "__main__":
    sys.path.insert(0, str(HERE))
    if sys.argv[1:2] == ["--known"]:
        known()
    elif sys.argv[1:2] == ["--show"]:
        for c in cases(int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 20):
            print(c["width"], repr(c["newline"]), repr(c["text"]))
    else:
        sys.exit(__doc__)
