"""Every nesting and size limit of src/platform/limits.h at its edge, per
entry point that reaches it: the deepest input accepted and the first one
refused, with the refusal's message. Each call runs on a thread of its own
with a bounded stack: 4 MB in the plain build, so the deepest accepted input
shows that a level costs no more than the limit allows for; far more in the
unoptimised sanitizer build, whose frames are many times larger.

The limits are read from the header, so a changed constant moves its edge
here too. Each entry point reaches a limit with its own offset (the wrapper
the formatter parses, the levels a parenthesis costs), stated per case.
Tested at their edges next to their cores: the client-graph depth
(tests/client_graph) and the JSON reader's depth in the reader, the artifact
reader and the loader (tests/cpp). No template reaches the nested-template
depth (attribute values nest through two quote styles only); the
JavaScript tree height and the Python output depth are second guards behind
the nesting limits and have no edge case here."""
import gc
import json
import os
import pathlib
import re
import sys
import threading

import pytest

import velmo_core._rust as rust

tp = rust.template_parser
tf = rust.template_formatter
safe_eval = rust.safe_eval.safe_eval
i18n = rust.i18n

LIMITS_H = pathlib.Path(__file__).resolve().parents[2] / "src" / "platform" / "limits.h"


def read_limits():
    values = {}
    for name, expr in re.findall(r"inline constexpr std::(?:size_t|int32_t) (kM(?:ax|in)\w+) = ([^;]+);",
                                 LIMITS_H.read_text()):
        expr = re.sub(r"std::size_t\{(\w+)\}", r"\1", expr)  # typed literals
        values[name] = eval(expr, {}, dict(values))  # sums, products and shifts of earlier constants
    return values


L = read_limits()

# The sanitizer run preloads its runtime into the interpreter.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
STACK_BYTES = (512 if SANITIZED else 4) << 20


def test_every_limit_is_read():
    assert set(L) >= {"kMaxPythonNesting", "kMaxPythonTreeDepth", "kMaxPythonIntDigits", "kMaxPythonRadixIntDigits",
                      "kMaxTemplateExpressionNesting", "kMaxJsNestingDepth", "kMaxFluentNesting",
                      "kMaxTemplateNesting", "kMaxClientGraphDepth", "kMaxJsonReadDepth", "kMaxDecimalPartLength",
                      "kMaxDecimalDigitPosition", "kMinDecimalDigitPosition", "kMaxPluralOperandInteger",
                      "kMaxPluralOperandFraction"}


def outcome(call):
    """None when the call succeeds, else the last line of its error."""
    result = []

    def run():
        try:
            call()
            result.append(None)
        except (SyntaxError, ValueError, tf.TemplateFormatError, i18n.I18nCompileError) as e:
            result.append(str(e).splitlines()[-1].strip())
        except BaseException as e:  # reported on the test's own thread
            result.append(e)

    previous = threading.stack_size(STACK_BYTES)
    try:
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(previous)
    if isinstance(result[0], BaseException):
        raise result[0]
    return result[0]


def elements(n):
    return "<div>" * n + "</div>" * n


def parens(n):
    return "(" * n + "x" + ")" * n


def compiled(template):
    return tp.compile_template(tp.parse_template(template))


def fluent_compile(source):
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", source]]}
    return i18n.CatalogCompiler().compile(json.dumps(request))


def placeables(n):
    return "k = " + "{ " * n + "$x" + " }" * n + "\n"


TOO_MANY_ELEMENTS = "= Template nesting is too deep: more than {} elements are open"
NESTED_EXPRESSIONS = "too many nested expressions"
TREE_TOO_DEEP = "expression is too deeply nested"
FLUENT_NESTING = "Expressions are nested more than {} levels deep"

# (limit, entry point, input of depth n, deepest accepted n, fragment of the
# first refusal's message; "{}" stands for the limit).
CASES = [
    ("kMaxTemplateNesting", "parse_template", lambda n: tp.parse_template(elements(n)), 0, TOO_MANY_ELEMENTS),
    ("kMaxTemplateNesting", "compile_template", lambda n: compiled(elements(n)), 0, TOO_MANY_ELEMENTS),
    # The renderer's own depth bound admits every tree the parser does.
    ("kMaxTemplateNesting", "format_template", lambda n: tf.format_template(elements(n)), 0, TOO_MANY_ELEMENTS),
    # An expression admits two levels fewer parentheses than the limit: the
    # expression itself and its atom take one each.
    ("kMaxPythonNesting", "safe_eval", lambda n: safe_eval(parens(n)), -2, NESTED_EXPRESSIONS),
    ("kMaxPythonNesting", "parse_template", lambda n: tp.parse_template("{{ " + parens(n) + " }}"), -2,
     NESTED_EXPRESSIONS),
    # The formatter parses the expression again inside its "x((...))" wrapper.
    ("kMaxPythonNesting", "format_template", lambda n: tf.format_template("{{ " + parens(n) + " }}"), -3,
     "Python expression wrapper failed to parse: " + NESTED_EXPRESSIONS),
    ("kMaxPythonTreeDepth", "parse_template operators",
     lambda n: tp.parse_template("{{ " + "+".join(["a"] * n) + " }}"), 0, TREE_TOO_DEEP),
    ("kMaxPythonTreeDepth", "safe_eval operators", lambda n: safe_eval("+".join(["a"] * n)), 0, TREE_TOO_DEEP),
    ("kMaxPythonTreeDepth", "parse_template attributes", lambda n: tp.parse_template("{{ a" + ".b" * n + " }}"), -1,
     TREE_TOO_DEEP),
    ("kMaxPythonTreeDepth", "format_template attributes", lambda n: tf.format_template("{{ a" + ".b" * n + " }}"),
     -2, "Python expression wrapper failed to parse: " + TREE_TOO_DEEP),
    ("kMaxPythonIntDigits", "safe_eval", lambda n: safe_eval("7" * n), 0,
     "Exceeds the limit ({} digits) for integer string conversion"),
    ("kMaxPythonIntDigits", "parse_template", lambda n: tp.parse_template("{{ " + "7" * n + " }}"), 0,
     "Exceeds the limit ({} digits) for integer string conversion"),
    ("kMaxPythonRadixIntDigits", "safe_eval", lambda n: safe_eval("0x" + "f" * n), 0,
     "integer literal is too large"),
    ("kMaxPythonRadixIntDigits", "parse_template binary", lambda n: tp.parse_template("{{ 0b" + "1" * n + " }}"), 0,
     "integer literal is too large"),
    ("kMaxFluentNesting", "CatalogCompiler.analyze_source",
     lambda n: i18n.CatalogCompiler().analyze_source("app/en.ftl", placeables(n)), 0, FLUENT_NESTING),
    # What compiles at the source limit loads: lowering's VELMO_TEXT call adds
    # the one level the loader allows compiled bundle text.
    ("kMaxFluentNesting", "CatalogCompiler.compile", lambda n: fluent_compile(placeables(n)), 0, FLUENT_NESTING),
    ("kMaxFluentNesting", "CatalogCompiler.analyze_source calls",
     lambda n: i18n.CatalogCompiler().analyze_source("app/en.ftl", "k = { " + "F(" * (n - 1) + "1" + ")" * (n - 1) + " }\n"),
     0, FLUENT_NESTING),
]


@pytest.mark.parametrize("limit,entry,build,offset,refusal", CASES, ids=[f"{c[0]}-{c[1]}" for c in CASES])
def test_limit_edge(limit, entry, build, offset, refusal):
    deepest = L[limit] + offset
    assert outcome(lambda: build(deepest)) is None
    refused = outcome(lambda: build(deepest + 1))
    assert refused is not None and refusal.format(L[limit]) in refused, refused


# The JavaScript analyses answer (False, ...) for what they cannot read. A
# parenthesis costs two levels of the parser's nesting, a unary operator one;
# the statement or assignment around the expression takes the rest.
JS_CASES = [
    ("analyze_browser_source", lambda s: tp.analyze_browser_source(s, "expression")[0], "paren", -3),
    ("analyze_browser_source unary", lambda s: tp.analyze_browser_source(s, "expression")[0], "unary", -6),
    ("analyze_component_source", lambda s: tp.analyze_component_source("x = " + s)[0], "paren", -2),
    ("analyze_component_members", lambda s: tp.analyze_component_members(s)[0], "paren", -2),
]


@pytest.mark.parametrize("entry,accepts,shape,offset", JS_CASES, ids=[c[0] for c in JS_CASES])
def test_js_nesting_edge(entry, accepts, shape, offset):
    limit = L["kMaxJsNestingDepth"]

    def text(n):
        return "(" * n + "a" + ")" * n if shape == "paren" else "!" * n + "a"

    deepest = (limit // 2 if shape == "paren" else limit) + offset
    assert accepts(text(deepest)) is True
    assert accepts(text(deepest + 1)) is False


def test_template_expression_brace_edge():
    # The grammar counts brace groups outside string literals; no expression
    # language takes 256 of them, so at the edge the grammar passes the text
    # on and the expression parser refuses it with its own, lower limit.
    limit = L["kMaxTemplateExpressionNesting"]
    grammar = f"braces nested more than {limit} levels deep in a template expression"

    def braces(n):
        return outcome(lambda: tp.parse_template("{{ " + "{" * n + "}" * n + " }}"))

    at_edge = braces(limit)
    assert at_edge is not None and grammar not in at_edge and "too many nested" in at_edge
    assert grammar in braces(limit + 1)
    # Inside a string literal braces are text, at any depth.
    assert outcome(lambda: tp.parse_template("{{ '" + "{" * (limit + 1) + "}" * (limit + 1) + "' }}")) is None


class Leaf:
    pass


@pytest.mark.parametrize("extra", [-1, 0, 1, 2])
def test_direct_release_edge(extra):
    # Journals and tables nested one past the direct-release depth queue the
    # rest for the outermost: either way every level is released once.
    own = rust.ownership
    depth = L["kMaxDirectReleaseDepth"] + extra
    leaf = Leaf()
    before = sys.getrefcount(leaf)
    j = own.Journal(leaf, [leaf], None, None, None)
    t = own.RecordTable(None, 1)
    t.append_values((leaf,))
    for _ in range(depth):
        j = own.Journal(j, [j], None, None, None)
        n = own.RecordTable(None, 1)
        n.append_values((t,))
        t = n
    del j, t, n
    gc.collect()
    assert sys.getrefcount(leaf) == before


# ---- exact decimals of the value methods ----

@pytest.fixture(scope="module")
def values():
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]],
               "formats": {"number": {"n": {}}, "percent": {"p": {"input": {"affix": "required"}}},
                           "unit": {"u": {"width": "long"}}}}
    return i18n.CatalogCompiler().compile(json.dumps(request))


DECIMAL_LIMITS = "Magnitude or number of digits exceeded"

# (limit, value method, value text of size n, deepest accepted n, fragment of
# the first refusal's message).
DECIMAL_CASES = [
    ("kMaxDecimalPartLength", "integer digits", lambda c, n: c.format_number("en", "n", "7" * n), 0, DECIMAL_LIMITS),
    ("kMaxDecimalPartLength", "fraction digits", lambda c, n: c.format_number("en", "n", "0." + "7" * n), 0,
     DECIMAL_LIMITS),
    ("kMaxDecimalDigitPosition", "exponent", lambda c, n: c.format_number("en", "n", f"1e{n}"), 0, DECIMAL_LIMITS),
    # Multiplying by 100 moves the highest digit two places up.
    ("kMaxDecimalDigitPosition", "percent", lambda c, n: c.format_percent("en", "p", f"1e{n}"), -2,
     "percent ratio is too large to multiply by 100"),
]


@pytest.mark.parametrize("limit,entry,build,offset,refusal", DECIMAL_CASES,
                         ids=[f"{c[0]}-{c[1]}" for c in DECIMAL_CASES])
def test_decimal_limit_edge(values, limit, entry, build, offset, refusal):
    n = L[limit] + offset
    assert outcome(lambda: build(values, n)) is None
    refused = outcome(lambda: build(values, n + 1))
    assert refused is not None and refusal in refused, refused


def test_lowest_decimal_digit_position(values):
    lowest = L["kMinDecimalDigitPosition"]
    assert len(values.format_number("en", "n", f"1e{lowest}")) > -lowest
    refused = outcome(lambda: values.format_number("en", "n", f"1e{lowest - 1}"))
    assert refused is not None and DECIMAL_LIMITS in refused, refused


def unit_word(catalog, locale, value):
    """The word of the plural form a unit pattern chose for `value`."""
    return catalog.format_unit(locale, "u", value, "meter").split()[-1]


def test_plural_operand_fraction_edge(values):
    # Icelandic's "one" reads the visible fraction digits without trailing
    # zeros (t % 10 = 1): a 1 at the last fraction digit the operand keeps
    # selects "one"; one digit further it is cut off, and the value reads as 0.
    keep = L["kMaxPluralOperandFraction"]
    one, other = unit_word(values, "is", "0.1"), unit_word(values, "is", "0.2")
    assert one != other
    assert unit_word(values, "is", "0." + "0" * (keep - 1) + "1") == one
    assert unit_word(values, "is", "0." + "0" * keep + "1") == other


@pytest.mark.parametrize("tail, like", [("1", "21"), ("2", "22"), ("11", "11"), ("5", "25")])
def test_plural_operand_integer_edge(values, tail, like):
    # Russian rules read i % 10 and i % 100: a cut integer keeps its last
    # digits, so the category stays that of the short number on both sides of
    # the edge and far past it.
    keep = L["kMaxPluralOperandInteger"]
    word = unit_word(values, "ru", like)
    for digits in (keep, keep + 1, keep + 40):
        value = "3" * (digits - len(tail)) + tail
        assert unit_word(values, "ru", value) == word, value
