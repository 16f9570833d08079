"""Grammar failures as parse_template reports them: exact positions, rule lists and display texts.

The renderer below is an independent model of the located-error display (line and column, the
cleaned source line, the gutter and the underline); the tables pin it byte for byte and the
properties compare every located error that parse_template raises against it.
"""
import pytest
from hypothesis import given, settings, strategies as st

import velmo_core._rust as rust
from grammar_reference import match_template

tp = rust.template_parser
parse = tp.parse_template

NESTING_LIMIT = 256
PREFIX = "Failed to parse template: "
PYTHON_ITEMS = ("expected python_comment, python_str_triple_double, python_str_triple_single, "
                "python_str_double, python_str_single, or python_other_char")
VALUES = "expected double_quoted_value, single_quoted_value, or unquoted_value"
TAG_NAMES = ("expected html_raw_tag_name, html_script_tag_name, html_style_tag_name, "
             "html_textarea_tag_name, html_title_tag_name, or html_tag_name")
INVALID_BINDING = ("Invalid <vl-fill> data binding. Use a variable name or one-level destructuring such as "
                   "'{ root_attrs, table_attrs as inner_table_attrs, **rest }'.")
VISIBLE = str.maketrans({"\r": "\u240d", "\n": "\u240a"})
BREAKS = str.maketrans("", "", "\r\n")


# ---- the model of the display --------------------------------------------------------------

def line_col(b, p):
    """1-based line and character column of byte offset p of the UTF-8 text b."""
    before = b[:p].decode()
    return before.count("\n") + 1, len(before) - (before.rfind("\n") + 1) + 1


def line_around(b, p):
    start = b.rfind(b"\n", 0, p) + 1
    lf = b.find(b"\n", p)
    end = len(b) if lf < 0 else lf + 1
    return start, end


def underline(text, start_col, end_col, span):
    if span and start_col > end_col:
        start_col, end_col = end_col - 1, start_col + 1
    out = "".join("\t" if c == "\t" else " " for c in text[:max(start_col - 1, 0)])
    if not span:
        return out + "^---"
    out += "^"
    if end_col - start_col > 1:
        out += "-" * (end_col - start_col - 2) + "^"
    return out


def render(src, start, end, message, span):
    b = src.encode()
    sl, sc = line_col(b, start)
    continued = None
    if not span:
        el, ec = sl, sc
        ls, le = line_around(b, start)
        line = b[ls:le].decode()
        text = line.translate(VISIBLE) if start < len(b) and b[start] in b"\r\n" else line.translate(BREAKS)
    else:
        el, ec = line_col(b, end)
        if ec == 1:
            if end == 0:
                el, ec = 1, 2
            else:
                q = end - 1
                while q > 0 and b[q] & 0xC0 == 0x80:
                    q -= 1
                el, ec = line_col(b, q)
                ec += 1
        lines = []
        cur = start
        while cur <= end and cur < len(b):
            ls, le = line_around(b, cur)
            lines.append(b[ls:le].decode())
            cur = le
        piece = b[start:end]
        visible = bool(piece) and (piece[:1] in (b"\r", b"\n") or piece[-1:] in (b"\r", b"\n"))
        first = lines[0] if lines else ""
        text = first.translate(VISIBLE) if visible else first.translate(BREAKS)
        if len(lines) > 1:
            continued = lines[-1] if visible else lines[-1].translate(VISIBLE)
    width = len(str(max(sl, el)))
    pad = " " * width
    out = [f"{pad}--> {sl}:{sc}", f"{pad} |"]
    if continued is None:
        out.append(f"{sl} | {text}")
    else:
        out.append(f"{sl:>{width}} | {text}")
        if el > sl + 1:
            out.append(f"{pad} | ...")
        out.append(f"{el:>{width}} | {continued}")
    out += [f"{pad} | {underline(text, sc, ec, span)}", f"{pad} |", f"{pad} = {message}"]
    return "\n".join(out)


def grammar_failure(src):
    """The SyntaxError of a template that the grammar refuses: (position, line, column, own message, text)."""
    with pytest.raises(SyntaxError) as info:
        parse(src)
    e = info.value
    d = e.diagnostic
    assert d.code == "velmo.parse.syntax"
    assert str(e) == d.message and d.message.startswith("Parse error: ")
    own = d.message.rsplit("\n", 1)[-1].split(" = ", 1)[1]
    assert own.startswith(PREFIX), own
    assert d.start_index == d.end_index
    assert (d.start_line, d.start_column) == (d.end_line, d.end_column)
    return d.start_index, d.start_line, d.start_column, own[len(PREFIX):], d.message[len("Parse error: "):]


# ---- the rendering, byte for byte -----------------------------------------------------------

@pytest.mark.parametrize("src, display", [
    ("{{ x", " --> 1:5\n  |\n1 | {{ x\n  |     ^---\n  |\n  = " + PREFIX + PYTHON_ITEMS),
    ("<p>\n\t\t{{ a }\n</p>", " --> 2:8\n  |\n2 | \t\t{{ a }\n  | \t\t     ^---\n  |\n  = " + PREFIX + PYTHON_ITEMS),
    ("a </\r\nb", " --> 1:5\n  |\n1 | a </\u240d\u240a\n  |     ^---\n  |\n  = " + PREFIX
     + "expected html_tag_name"),
    ("x\r\n{{ a", " --> 2:5\n  |\n2 | {{ a\n  |     ^---\n  |\n  = " + PREFIX + PYTHON_ITEMS),
    ("{{ a\n", " --> 2:1\n  |\n2 | \n  | ^---\n  |\n  = " + PREFIX + PYTHON_ITEMS),
    ("\u00e9\u00e9 </ x", " --> 1:6\n  |\n1 | \u00e9\u00e9 </ x\n  |      ^---\n  |\n  = " + PREFIX
     + "expected html_tag_name"),
    ("\n" * 11 + "ab {#", "  --> 12:4\n   |\n12 | ab {#\n   |    ^---\n   |\n   = " + PREFIX
     + "expected EOI or template_element"),
    ("a\rb <c", " --> 1:7\n  |\n1 | ab <c\n  |      ^---\n  |\n  = " + PREFIX + "expected template_comment"),
])
def test_display_text_byte_for_byte(src, display):
    pos, _, _, message, text = grammar_failure(src)
    assert text == display
    # The model renders these the same way, which keeps it honest for the properties below.
    assert render(src, pos, pos, PREFIX + message, False) == display


# ---- failures of the edge cases: position, rule lists ---------------------------------------

@pytest.mark.parametrize("src, pos, expected", [
    # Markup declarations: "<!" with neither "-->" nor ">" after it begins nothing.
    ("<!-- a", 1, TAG_NAMES),
    ("x <!-- a", 3, TAG_NAMES),
    # A "{{" that begins no complete expression stops a container's body.
    ("<script>a {{ b</script>", 23, PYTHON_ITEMS),
    # Tags and attributes that are not tags.
    ("<a t=\"a\\\"b\">", 9, "expected template_comment"),
    ("<a b=\"1\"c=\"2\">", 8, "expected template_comment"),
    ("<a{# note #}b>", 12, "expected template_comment"),
    ("<br/ >", 3, "expected template_comment"),
    ("</ div>", 2, "expected html_tag_name"),
    ("</>", 2, "expected html_tag_name"),
    ("<a b=>", 5, VALUES),
    ("<a b = >", 7, VALUES),
    ("<a b=c=d>", 6, "expected template_comment"),
    ("<a b=\"x>", 5, VALUES),
    # Template expressions, comments, text.
    ("{{ x }", 5, PYTHON_ITEMS),
    ("{{ x", 4, PYTHON_ITEMS),
    ("{{ a {# b #} }}", 14, PYTHON_ITEMS),
    ("{{ a } b }}", 5, PYTHON_ITEMS),
    ("{{ { a }}", 8, PYTHON_ITEMS),
    ("{#}", 0, "expected template"),
    ("{# open", 0, "expected template"),
    ("x {# open", 2, "expected EOI or template_element"),
    ("x<<y", 4, "expected template_comment"),
    ("a<b", 3, "expected template_comment"),
    ("if a<b then", 11, "expected html_attribute_value or template_comment"),
    ("a </ b", 4, "expected html_tag_name"),
    # The furthest attempts come from a container given up for a plain start tag: its body ran to
    # the end of the input looking for the end tag.
    ("<title>ab</title <b", 19, "expected html_title_end_tag, html_title_text, template_expression, "
                                "or template_comment"),
    ("<p>x</p>\n" * 50 + "<title>ab</title <b", 469, "expected html_title_end_tag, html_title_text, "
                                                    "template_expression, or template_comment"),
])
def test_grammar_failure_positions_and_lists(src, pos, expected):
    got_pos, line, col, message, text = grammar_failure(src)
    assert (got_pos, message) == (pos, expected)
    assert match_template(src) == (pos, expected)
    assert (line, col) == line_col(src.encode(), pos)
    assert text == render(src, pos, pos, PREFIX + expected, False)


@pytest.mark.parametrize("src", [
    "", "<!---->", "<!--a--b-->", "<!-->x-->", "<!-->", "<!-- a > b", "<!DOCTYPE html>",
    "<?xml version='1.0'?>", "<vl-raw>{{ x }}<b>{# y #}</vl-raw>", "<vl-raw>a</vl-raw >",
    "<vl-raw>a</vl-raw\n>", "<SCRIPT>x</Script>", "<script>var s = '</script>';", "<script>a {{ b }} c</script>",
    "<script>{# note #}</script>", "<script></script>", "<style>a</style >", "<style>a</style\n>",
    "<textarea>x</title></textarea>", "<div{# c #}>", "<a href = \"x\">", "<a title=\"x > y\">",
    "<a {# note #} b>", "<br/>", "<br />", "<img src=a.png/>", "<img src=a.png />", "<a b={{x}}>",
    "<a #vl-key=\"k\" #vl-ignore #vl->", "<a\n\tb\r\n=\n'c'\n>", "<div   >", "Hello {{ name }}!", "{{ x }}",
    "{{ \"}}\" }}", "a }} b", "a #} b", "{##}", "{# a {# b #} c #}", "<3", "a < b", "a <= b", "1<<2", "x <",
    "{{ x # note }}", "{{ x # note\n+ y }}", "{{ x[\"}}\"] }}", "{{ {\"a\": 1} }}", "{{ f\"{x}\" }}",
    "{{ '''it's''' }}", "{{ " + "{" * NESTING_LIMIT + "x" + "}" * NESTING_LIMIT + " }}",
])
def test_texts_the_grammar_accepts_raise_no_grammar_failure(src):
    if len(src) < 200:
        assert match_template(src) is None
    assert_no_grammar_failure(src)


def assert_no_grammar_failure(src):
    try:
        parse(src)
    except (SyntaxError, ValueError) as e:
        assert not e.diagnostic.message.split(" = ")[-1].startswith(PREFIX), e.diagnostic.message


# ---- fill-data patterns, through a <vl-fill> data attribute ---------------------------------

def fill_message(pattern):
    src = f'<vl-MyComp><vl-fill name="s" data="{pattern}">x</vl-fill></vl-MyComp>'
    try:
        parse(src)
    except (SyntaxError, ValueError) as e:
        return e.diagnostic.message.rsplit(" = ", 1)[-1]
    return None


@pytest.mark.parametrize("pattern", [
    "row", " row ", "row\n", "{a}", "{ a }", "{a,}", "{ a , b , }", "{a,b}", "{ a as b }", "{**rest}",
    "{ ** rest }", "{\na\tas\rb\n}", "{a as  b}", "{**rest, a}", "{**a, **b}", "{as}", "{class, None as x}",
    "{_}", "{_1}", "{a1}", "{gr\u00f6\u00dfe}", "{\u00df as stra\u00dfe}", "{\u540d\u524d}", "{a\u0301}",
    "{a\u0660}", "{\U000323b0}",
])
def test_fill_patterns_the_grammar_accepts(pattern):
    assert fill_message(pattern) != INVALID_BINDING


@pytest.mark.parametrize("pattern", [
    "", " ", "{}", "{ }", "{,}", "{a,,}", "a b", "a,", "a.b", "{a}b", "{a}{b}", "{{a}}", "**rest", "{* *rest}",
    "{a as}", "{a as b as c}", "{aas b}", "{a AS b}", "{a as b c}", "{**rest as x}", "{1a}", "{a-b}",
    "{\u0301a}", "{\u0660}", "\frow", "row\v", "\u00a0row", "row\u00a0",
])
def test_fill_patterns_the_grammar_refuses(pattern):
    assert fill_message(pattern) == INVALID_BINDING


# ---- nesting limit ----------------------------------------------------------------------------

LIMIT_MESSAGE = f"braces nested more than {NESTING_LIMIT} levels deep in a template expression"


@pytest.mark.parametrize("lead", ["", "<p>\n  ", "<script>", "\u00e9 "])
def test_deep_braces_fail_at_the_offending_brace(lead):
    src = lead + "{{ " + "{" * 100_000
    pos, line, col, message, text = grammar_failure(src)
    assert message == LIMIT_MESSAGE
    assert pos == len(lead.encode()) + 3 + NESTING_LIMIT
    assert src.encode()[pos:pos + 1] == b"{"
    assert (line, col) == line_col(src.encode(), pos)
    assert text == render(src, pos, pos, PREFIX + LIMIT_MESSAGE, False)


def test_braces_at_the_limit_are_no_grammar_failure():
    assert_no_grammar_failure("{{ " + "{" * NESTING_LIMIT + "}" * NESTING_LIMIT + " }}")
    _, _, _, message, _ = grammar_failure("{{ " + "{" * (NESTING_LIMIT + 1) + "}" * (NESTING_LIMIT + 1) + " }}")
    assert message == LIMIT_MESSAGE


# ---- properties -------------------------------------------------------------------------------

PIECES = st.sampled_from(list("<>/=\"' {}#!?-abxv\n\r\t\u00e9\u540d") + [
    "{{", "}}", "{#", "#}", "</", "/>", "<!--", "-->", "vl-raw", "script", "title", "\"\"\"", "'''", "\\",
    "<div>", "</div>", "{{ x }}", "{# c #}", "#vl-", "\r\n", "<script>", "</script>", "<vl-raw>", "</vl-raw>",
    "<Style>", "</STYLE>", "<textarea>", "</title>", "<?", "=\"", "<a b=c>"])


@settings(max_examples=400, deadline=None)
@given(st.lists(PIECES, max_size=40).map("".join))
def test_every_located_error_renders_as_the_model(src):
    """Matching terminates; a failure lies inside the text and its display puts the caret at its column."""
    try:
        parse(src)
    except (SyntaxError, ValueError) as e:
        d = e.diagnostic
        if d.code != "velmo.parse.syntax":
            return
        b = src.encode()
        assert 0 <= d.start_index <= d.end_index <= len(b)
        assert (d.start_line, d.start_column) == line_col(b, d.start_index)
        message = d.message.rsplit("\n", 1)[-1].split(" = ", 1)[1]
        text = d.message[len("Parse error: "):]
        if message.startswith(PREFIX):
            # Grammar failures are positions.
            assert d.start_index == d.end_index
            assert text == render(src, d.start_index, d.start_index, message, False)
            caret_line = text.split("\n")[3]
            gutter = " " * len(str(d.start_line)) + " | "
            line_text = text.split("\n")[2].split(" | ", 1)[1]
            assert caret_line.index("^") - len(gutter) == min(d.start_column - 1, len(line_text))
        else:
            candidates = {render(src, d.start_index, d.end_index, message, True)}
            if d.start_index == d.end_index:
                candidates.add(render(src, d.start_index, d.end_index, message, False))
            assert text in candidates


@settings(max_examples=500, deadline=None)
@given(st.lists(PIECES, max_size=40).map("".join))
def test_grammar_failures_agree_with_the_reference_grammar(src):
    """Whether the grammar matches, and where and with which rule lists it fails, as a literal
    reading of the rules and of attempt tracking says."""
    want = match_template(src)
    try:
        parse(src)
        got = None
    except (SyntaxError, ValueError) as e:
        d = e.diagnostic
        message = d.message.rsplit("\n", 1)[-1].split(" = ", 1)[-1]
        got = (d.start_index, message[len(PREFIX):]) if message.startswith(PREFIX) else None
        if want is None and got is not None:
            # A fragment value ("<>...</>") of an attribute is parsed as a template of its own.
            assert "<>" in src
            return
    assert got == want
