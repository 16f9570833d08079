"""parse_template: tree shape, tokens and positions, comments, expressions,
attributes and the builder's own errors."""
import pytest
from hypothesis import given, settings, strategies as st

from parse_helpers import all_tokens, needs_python, failure, fails_with, names, node, nodes, parse, span_of, tokens, tp

TE = tp.TemplateElement


def test_empty_template_has_four_empty_lists():
    t = parse("")
    assert (t.elements, t.comments, t.used_variables, t.slots) == ([], [], [], [])


@needs_python
def test_element_with_text_and_expression():
    src = "<div class=\"a\">Hi {{ user.name }}</div>"
    t = parse(src)
    div = nodes(t)[0]
    assert isinstance(div, tp.Node.WithBody)
    assert tokens([div.start_tag.token, div.start_tag.name, div.end_tag.token]) == [
        ("<div class=\"a\">", 0, 15, (1, 1)), ("div", 1, 4, (1, 2)), ("</div>", 33, 39, (1, 34))]
    text, expr = div.body.elements
    assert text[0].token.content == "Hi "
    e = expr[0]
    assert (e.token.content, e.token.start_index, e.token.end_index) == ("{{ user.name }}", 18, 33)
    assert (e.value.content, e.value.start_index) == ("user.name ", 21)
    assert tokens(e.used_variables) == [("user", 21, 25, (1, 22))]
    assert names(div.used_variables) == names(t.used_variables) == ["user"]


@needs_python
def test_positions_follow_lf_lines_and_character_columns():
    # CRLF is one break, a lone CR is an ordinary character, columns count characters.
    src = "é\r\n<b>€\r{{ x }}</b>"
    b = node(src)
    assert b.start_tag.token.line_col == (2, 1)
    e = b.body.elements[1][0]
    assert e.token.line_col == (2, 6)
    assert e.used_variables[0].line_col == (2, 9)
    assert e.token.start_index == len("é\r\n<b>€\r".encode())


@pytest.mark.parametrize("src, needle, line_col", [
    ("ab\r\ncd<br>", "<br>", (2, 3)),       # CR LF is one break
    ("a\rb<br>", "<br>", (1, 4)),            # a lone CR is an ordinary character
    ("\n\r<br>", "<br>", (2, 2)),
    ("\r\r\n\r\n<br>", "<br>", (3, 1)),
    ("\u20ac<br>", "<br>", (1, 2)),          # three bytes, one column
    ("x\n\U0001f600\u00e9<br>", "<br>", (2, 3)),
])
def test_line_and_column_convention(src, needle, line_col):
    start, _ = span_of(src, needle)
    tag = node(src).start_tag.token
    assert (tag.start_index, tag.line_col) == (start, line_col)


@pytest.mark.parametrize("lead", ["", "a", "ab\u00e9", "\u20ac\u20ac", "x\n\U0001f600"])
def test_columns_count_characters_over_long_runs(lead):
    # Long runs of mixed widths, at every alignment of the lead.
    run = "\u00e9\u20ac\U0001f600a\u07ff\U00010000 " * 40
    src = lead + run + "<br>" + run + "<br>"
    first, second = (n.start_tag.token for n in nodes(parse(src)))
    line = lead.count("\n") + 1
    col = len(lead.rsplit("\n", 1)[-1]) + len(run) + 1
    assert (first.line_col, second.line_col) == ((line, col), (line, col + len(run) + 4))


def test_offset_between_cr_and_lf_is_on_the_first_line():
    # Only a projected parse can start a token right after a CR.
    root = "ab\r\nx"
    text = parse("\nx", options=tp.ParseOptions([], 3, root)).elements[0][0].token
    assert (text.start_index, text.line_col) == (3, (1, 4))


@pytest.mark.parametrize("src", ["<br>", "<BR>", "<br/>", "<img src=x>"])
def test_void_and_self_closing_tags_make_self_closing_nodes(src):
    n = node(src)
    assert isinstance(n, tp.Node.SelfClosing)
    assert n.start_tag.is_self_closing == src.endswith("/>")
    assert n.contains_fills is False


def test_tag_names_keep_their_case_and_pair_case_insensitively():
    n = node("<DIV></div>")
    assert (n.start_tag.name.content, n.end_tag.name.content) == ("DIV", "div")


@pytest.mark.parametrize("src, message, needle", [
    ("<br></br>", "Unexpected closing tag '</br>': no matching opening tag", "</br>"),
    ("</p>", "Unexpected closing tag '</p>': no matching opening tag", "</p>"),
    ("<div><span></div>", "Mismatched tags: expected closing tag '</span>', found '</div>'", "</div>"),
    ("<div><p>", "Unclosed tag <p>: expected </p> before end of template", "<p>"),
    ("<vl-raw>", "Tag name 'vl-raw' is reserved and cannot be used as a regular HTML tag. "
                 "Use the special syntax instead.", "vl-raw"),
    ("<vl-raw/>", "Tag name 'vl-raw' is reserved and cannot be used as a regular HTML tag. "
                  "Use the special syntax instead.", "vl-raw"),
    ("<div></div class=\"x\">", "html_end_tag must not contain any attributes", "class=\"x\""),
    ("<script></script type=\"x\">", "html_script_end_tag must not contain any attributes", "type=\"x\""),
])
def test_builder_errors(src, message, needle):
    fails_with(src, message, span_of(src, needle))


def test_end_tag_accepts_spacing_and_comments():
    n = node("<div></div {# c #}>")
    assert [c.token.content for c in n.end_tag.comments] == ["{# c #}"]
    assert n.comments[0].value.content == " c "
    node("<div></div >")


def test_template_comments_go_to_the_template_list_only():
    src = "{# a #}<div>{# b #}<p>x</p></div>{##}"
    t = parse(src)
    assert [c.value.content for c in t.comments] == [" a ", " b ", ""]
    empty = t.comments[2]
    assert (empty.value.start_index, empty.value.end_index) == (len(src) - 2, len(src) - 2)
    div = nodes(t)[0]
    assert div.comments == [] and div.body.comments == []
    assert len(t.elements) == 1


def test_html_comment_is_text_and_comment():
    t = parse("<!-- hi  -->")
    assert t.elements[0][0].token.content == "<!-- hi  -->"
    assert t.comments[0].value.content == " hi  "
    assert t.comments[0].token.content == "<!-- hi  -->"


def test_doctype_is_text_only():
    t = parse("<!DOCTYPE html>")
    assert isinstance(t.elements[0], TE.Text) and t.comments == []


def test_comments_inside_tags_and_attribute_order():
    src = "<div class=\"a\" {# note #} id=\"b\"></div>"
    n = node(src)
    assert [a.key.content for a in n.start_tag.attrs] == ["class", "id"]
    assert [c.value.content for c in n.start_tag.comments] == [" note "]
    assert [c.value.content for c in n.comments] == [" note "]


@needs_python
def test_expression_comment_is_on_the_expression_and_the_container():
    src = "<p>{{ x # why\n }}</p>"
    p = node(src)
    e = p.body.elements[0][0]
    assert [(c.token.content, c.value.content) for c in e.comments] == [("# why", " why")]
    assert e.comments[0].token.start_index == src.index("#")
    assert p.comments == e.comments


@needs_python
def test_multi_line_expression_positions():
    src = "a\nb\n<p>\n  {{ x +\n  y }}</p>"
    e = node(src).body.elements[1][0]
    assert tokens(e.used_variables) == [("x", src.index("x"), src.index("x") + 1, (4, 6)),
                                        ("y", src.index("y"), src.index("y") + 1, (5, 3))]


@needs_python
def test_text_containers_take_expressions_and_comments_only():
    src = "<script>a {{ x }} b {# note #} <b>c</b></script>"
    s = node(src)
    kinds = [type(e).__name__ for e in s.body.elements]
    assert kinds == ["TemplateElement_Text", "TemplateElement_Expr", "TemplateElement_Text", "TemplateElement_Text"]
    assert s.body.elements[3][0].token.content == " <b>c</b>"
    assert names(s.used_variables) == ["x"]
    assert [c.value.content for c in s.comments] == [" note "]
    assert node("<SCRIPT></SCRIPT>").body.elements == []


def test_raw_block_is_opaque_text():
    src = "<vl-raw>{{ x }}<b></b></vl-raw>"
    t = parse(src)
    raw = nodes(t)[0]
    assert [e[0].token.content for e in raw.body.elements] == ["{{ x }}<b></b>"]
    assert t.used_variables == []
    empty = node("<vl-raw></vl-raw>")
    assert tokens([empty.body.elements[0][0].token]) == [("", 8, 8, (1, 9))]


class TestAttributes:
    def test_kinds_values_and_quotes(self):
        src = "<p disabled class=x title=\"a b\" vl-else></p>"
        with pytest.raises(SyntaxError):
            parse(src)  # vl-else needs a vl-if before it
        a = node("<p disabled class=x title=\"a b\" data-x='1'></p>").start_tag.attrs
        assert (a[0].value, a[0].inner_value, a[0].quote_char, a[0].kind) == (None, None, None, tp.HtmlAttrKind.Static)
        assert a[1].value == a[1].inner_value and a[1].quote_char is None
        assert a[2].value.content == "\"a b\"" and a[2].quote_char == "\""
        assert tokens([a[2].inner_value]) == [("a b", a[2].value.start_index + 1, a[2].value.end_index - 1,
                                               (1, a[2].value.line_col[1] + 1))]
        assert a[3].quote_char == "'"

    @pytest.mark.parametrize("key", ["VL-if", "Vl-if"])
    def test_directive_prefix_is_case_sensitive(self, key):
        a = node(f"<p {key}=\"x\"></p>").start_tag.attrs[0]
        assert a.kind == tp.HtmlAttrKind.Static and a.used_variables == []

    @needs_python
    def test_expression_directive(self):
        src = "<p vl-if=\"user.ok\"></p>"
        a = node(src).start_tag.attrs[0]
        assert a.kind == tp.HtmlAttrKind.Expression
        assert tokens(a.used_variables) == [("user", 10, 14, (1, 11))]

    @needs_python
    @pytest.mark.parametrize("src, inner", [("<p vl-if=\"a b\"></p>", "a b"), ("<p #vl-key='a b'></p>", "a b"),
                                            ("<p vl-x=\u00e9( ></p>", "\u00e9("), ("<p vl-x=\"<em>\"></p>", "<em>")])
    def test_refused_expression_values_span_the_inner_value(self, src, inner):
        own, d = failure(src)
        assert own.startswith("Failed to parse expression: ")
        assert (d.start_index, d.end_index) == span_of(src, inner)

    @pytest.mark.parametrize("src", ["<p vl-else=\"x\"></p>", "<p vl-empty=\"\"></p>"])
    def test_markers_take_no_value(self, src):
        key = src[3:src.index("=")]
        fails_with(src, f"'{key}' takes no value. Write it as a bare control-flow marker.",
                   span_of(src, src[3:src.index(">")]))

    @pytest.mark.parametrize("src, key", [("<p vl-if=\"<>x</>\"></p>", "vl-if"),
                                          ("<p vl-elif=\" <br/> \"></p>", "vl-elif")])
    def test_conditions_refuse_template_values(self, src, key):
        fails_with(src, f"'{key}' condition must be an expression; template values are not allowed.",
                   span_of(src, src[3:src.index("\">") + 1]))

    def test_loop_refuses_template_values(self):
        src = "<p vl-for=\"<>x</>\"></p>"
        fails_with(src, "'vl-for' must contain a for-loop clause expression; template values are not allowed.",
                   span_of(src, "vl-for=\"<>x</>\""))

    @needs_python
    def test_template_values(self):
        src = "<p vl-label=\"  <>hi {{ name }}</>  \"></p>"
        a = node(src).start_tag.attrs[0]
        assert a.kind == tp.HtmlAttrKind.Template
        assert tokens(a.used_variables) == [("name", src.index("name"), src.index("name") + 4,
                                             (1, src.index("name") + 1))]
        for value in ["<em>hi</em>", "<br>", "<></>"]:
            assert node(f"<p vl-x=\"{value}\"></p>").start_tag.attrs[0].kind == tp.HtmlAttrKind.Template

    def test_nested_template_declares_slots(self):
        t = parse("<p vl-x=\"<vl-slot name='a'></vl-slot>\"></p>")
        assert names(s.token for s in t.slots) == ["a"]

    @needs_python
    def test_meta_attributes(self):
        a = node("<li #vl-key=\"item.id\"></li>").start_tag.attrs[0]
        assert a.kind == tp.HtmlAttrKind.Meta and names(a.used_variables) == ["item"]
        assert node("<li #vl-ignore></li>").start_tag.attrs[0].kind == tp.HtmlAttrKind.Meta

    @pytest.mark.parametrize("value", ["", "=\"\"", "=\"  \""])
    def test_key_needs_an_expression(self, value):
        src = f"<li #vl-key{value}></li>"
        fails_with(src, "'#vl-key' must have an expression value whose result is the node's key, "
                        "e.g. #vl-key=\"item.id\".", span_of(src, f"#vl-key{value}"))

    def test_ignore_takes_no_value(self):
        fails_with("<li #vl-ignore=\"\"></li>",
                   "'#vl-ignore' takes no value. Write the bare marker ('#vl-ignore') to opt the element subtree "
                   "or component range out of morphing.", (4, 17))

    def test_unknown_meta_attribute_at_its_name(self):
        src = "<li #vl-other=\"1\"></li>"
        fails_with(src, "Unknown '#vl-*' attribute '#vl-other'. The '#vl-*' channel is reserved for framework "
                        "metadata about the node, and has exactly two members: '#vl-key' and '#vl-ignore'.",
                   span_of(src, "#vl-other"))


def test_unknown_language_and_argument_errors():
    for lang in ["Python", "JS", "", "py"]:
        with pytest.raises(ValueError) as info:
            parse("x", lang)
        assert str(info.value) == f"Unknown language: '{lang}'. Supported: python, js, php, go, rust"
    with pytest.raises(TypeError, match="^argument 'user_rules': "):
        parse("x", "nope", [("a", tp.TagRules())])
    for bad in [{1: tp.TagRules()}, {"a": 1}]:
        with pytest.raises(TypeError, match="^argument 'user_rules': "):
            parse("x", None, bad)
    with pytest.raises(TypeError, match="^argument 'input': "):
        parse(1)
    with pytest.raises(TypeError, match="^argument 'options': "):
        parse("x", options=1)
    with pytest.raises(TypeError):
        parse("x", None, None, None)


@needs_python
def test_defaults_are_the_same_as_omitted():
    import collections
    src = "<div vl-if=\"a\">{{ b }}</div>"
    ref = parse(src)
    assert parse(src, None, collections.OrderedDict()) == ref  # a dict subclass is a dict
    assert parse(src, None, None, options=None) == ref
    assert parse(src, "python", {}) == ref
    assert parse(src, options=tp.ParseOptions()) == ref


def test_refusing_languages_fail_at_the_first_expression():
    assert parse("<p>plain</p>", "go") == parse("<p>plain</p>")
    own, d = failure("<p>{{ a }}</p>", "js")
    assert own == "Failed to parse expression: JavaScript/TypeScript expression parsing is not yet implemented"
    assert (d.start_index, d.end_index) == (6, 8)


# (start, end) offsets, then (line, column) of the start and of the end. A
# span's end at column 1 is reported one column past the character before it.
@pytest.mark.parametrize("src, message, rng, start, end", [
    ("\u00e9\r\n</p>", "Unexpected closing tag '</p>': no matching opening tag", (4, 8), (2, 1), (2, 5)),
    ("\u20ac<p>", "Unclosed tag <p>: expected </p> before end of template", (3, 6), (1, 2), (1, 5)),
    ("<div\n", "Failed to parse template: expected html_attribute or template_comment", (5, 5), (2, 1), (2, 1)),
    ("\r\n<div", "Failed to parse template: expected template_comment", (6, 6), (2, 5), (2, 5)),
    pytest.param("<p>\n{{ a b\n}}</p>", "Failed to parse expression: Parse error: invalid syntax. Perhaps you "
                 "forgot a comma? at byte range 2..3: 'b'", (7, 11), (2, 4), (2, 8), marks=needs_python),
    pytest.param("<p>\n{{ a b\r\n}}</p>", "Failed to parse expression: Parse error: invalid syntax. Perhaps you "
                 "forgot a comma? at byte range 2..3: 'b'", (7, 12), (2, 4), (2, 9), marks=needs_python),
    ("<p vl-if=\"\n\"></p>", "'vl-if' attribute must have a non-empty value.", (3, 12), (1, 4), (2, 2)),
])
def test_diagnostic_ranges(src, message, rng, start, end):
    own, d = failure(src)
    assert own == message and d.code == "velmo.parse.syntax"
    assert ((d.start_index, d.end_index), (d.start_line, d.start_column), (d.end_line, d.end_column)) == (
        rng, start, end)


@needs_python
def test_node_variables_and_comments_order():
    # Used: the body's first, then the attributes', without the introduced
    # names (compared in NFKC form). Comments: body, end tag, attributes, tag.
    n = node("<li vl-for=\"x in xs\" #vl-key=\"x.id + a\">{{ \uff58 }}{{ b }}</li>")
    assert names(n.used_variables) == ["b", "xs", "a"]
    n = node("<div {# s #} vl-if=\"x # a\n\">{{ y # b\n}}<!-- h --></div {# e #}>")
    assert [c.value.content for c in n.comments] == [" b", " h ", " e ", " a", " s "]


@needs_python
@pytest.mark.parametrize("src, used", [
    # The only read of each template comes from a different source.
    ("<ul><vl-for each=\"x in xs\"></vl-for></ul>", ["xs"]),
    ("<ul><li vl-for=\"x in xs\"></li></ul>", ["xs"]),
    ("<ul><li vl-label=\"<>{{ a }}</>\"></li></ul>", ["a"]),
    ("<ul><li><b>{{ a }}</b></li></ul>", ["a"]),
    ("<ul><li #vl-key=\"k\"></li></ul>", ["k"]),
    ("<ul><li><b>x</b></li></ul>", []),
])
def test_used_variables_reach_every_enclosing_list(src, used):
    t = parse(src)
    ul = nodes(t)[0]
    assert names(t.used_variables) == names(ul.used_variables) == names(ul.body.used_variables) == used


def line_col(src, byte_offset):
    before = src.encode()[:byte_offset].decode()
    return before.count("\n") + 1, len(before) - (before.rfind("\n") + 1) + 1


@needs_python
def test_repeated_expressions_and_clauses_are_placed_where_each_stands():
    # The same texts met again, at other lines and columns, report their own positions.
    expr, clause = "{{ a.b + c # why\n }}", "<li vl-for=\"x in xs if x\">{{ x }}</li>"
    src = f"{expr}<ul>{clause}\n  \u00e9{expr}<p title=\"{{{{ a.b + c # why\n }}}}\">{clause}</p></ul>{expr}"
    t = parse(src)
    exprs = [e[0] for e in t.elements if isinstance(e, TE.Expr)]
    ul = nodes(t)[0]
    exprs.insert(1, ul.body.elements[2][0])
    lis = [ul.body.elements[0][0], nodes(ul.body)[1].body.elements[0][0]]
    toks = [v for e in exprs for v in e.used_variables] + [c for e in exprs for c in e.comments]
    toks += [v for li in lis for v in li.start_tag.attrs[0].used_variables + li.introduced_variables]
    assert len(toks) == 3 * 2 + 3 + 2 * 2
    toks = [getattr(x, "token", x) for x in toks]
    b = src.encode()
    for tok in toks:
        assert b[tok.start_index:tok.end_index].decode() == tok.content
        assert tok.line_col == line_col(src, tok.start_index)
    assert len({tok.start_index for tok in toks}) == len(toks)


@needs_python
def test_assignment_target_is_not_a_used_variable():
    t = parse("{{ (y := 1) + y }}")
    assert tokens(t.used_variables) == [("y", 14, 15, (1, 15))]


def test_grammar_failure_diagnostic():
    own, d = failure("<div")
    assert own.startswith("Failed to parse template: ")
    assert d.code == "velmo.parse.syntax"
    assert d.start_index == d.end_index is not None
    assert (d.start_line, d.start_column) == (d.end_line, d.end_column)


DEEP = 100_000


@pytest.mark.parametrize("src, message, span", [
    # The 501st open element is refused at its own tag.
    ("<div>" * DEEP, "Template nesting is too deep: more than 500 elements are open", (2500, 2505)),
    ("<div>" * DEEP + "</div>" * DEEP, "Template nesting is too deep: more than 500 elements are open", (2500, 2505)),
    # Braces are counted by the grammar, brackets by the expression parser.
    ("{{ " + "{" * DEEP + " }}",
     "Failed to parse template: braces nested more than 256 levels deep in a template expression", (259, 259)),
    ("{{ " + "{" * DEEP + "}" * DEEP + " }}",
     "Failed to parse template: braces nested more than 256 levels deep in a template expression", (259, 259)),
    pytest.param("{{ " + "(" * DEEP + ")" * DEEP + " }}",
                 "Failed to parse expression: Parse error: too many nested parentheses at byte range 199..200: '('",
                 (3, 2 * DEEP + 4), marks=needs_python),
    pytest.param("<p vl-if=\"" + "{" * DEEP + "}" * DEEP + "\"></p>",
                 "Failed to parse expression: Parse error: too many nested parentheses at byte range 199..200: '{'",
                 (10, 2 * DEEP + 10), marks=needs_python),
], ids=["open-tags", "balanced-tags", "open-braces", "balanced-braces", "parentheses", "directive-braces"])
def test_deep_nesting_is_a_clean_error(src, message, span):
    own, d = failure(src)
    assert own == message
    assert (d.start_index, d.end_index) == span


@needs_python
def test_moderate_nesting_parses():
    depth = 300
    t = parse("<i>" * depth + "{{ x }}" + "</i>" * depth)
    assert names(t.used_variables) == ["x"]


# ---- properties ----

ALPHABET = st.sampled_from(list("<>/=\"' {}#!-abvl\n\r\té") + ["vl-if", "{{ x }}", "{# c #}", "<div>", "</div>",
                                                               "<br>", "vl-for", "=\"", "<!--", "-->"])


@settings(max_examples=300, deadline=None)
@given(st.lists(ALPHABET, max_size=30).map("".join))
def test_any_text_parses_or_raises_and_tokens_match_the_source(src):
    try:
        t = parse(src)
    except (SyntaxError, ValueError) as e:
        assert e.diagnostic.message == str(e)
        return
    b = src.encode()
    for tok in all_tokens(t):
        assert tok.content.encode() == b[tok.start_index:tok.end_index]
        before = b[:tok.start_index].decode()
        line = before.count("\n") + 1
        col = len(before) - (before.rfind("\n") + 1) + 1
        assert tok.line_col == (line, col)


def test_argument_conversion_order():
    # The language is looked up only after every argument converted.
    with pytest.raises(TypeError, match="^argument 'user_rules': "):
        parse("x", "nope", 1)
    with pytest.raises(TypeError, match="^argument 'options': "):
        parse("x", "nope", {}, options=[])
    with pytest.raises(TypeError, match="^argument 'lang': "):
        parse("x", 1, 1)
    with pytest.raises(UnicodeEncodeError):
        parse("\ud800")
    with pytest.raises(UnicodeEncodeError):
        parse("x", None, {"\ud800": tp.TagRules()})
    rules = tp.TagRules(allowed_attrs=[["a"]])
    parse("<vl-x a=\"1\"></vl-x><vl-y a=\"1\"></vl-y>", None, {"vl-x": rules, "vl-y": rules})


def test_value_error_has_an_empty_diagnostic():
    with pytest.raises(ValueError) as info:
        parse("x", options=tp.ParseOptions([], 3))
    d = info.value.diagnostic
    assert d.code == "velmo.parse.value"
    assert [d.start_index, d.end_index, d.start_line, d.start_column, d.end_line, d.end_column] == [None] * 6


def test_deepest_admitted_tree_in_a_small_thread_stack():
    # The passes over the finished tree walk it without recursion: the
    # deepest tree the nesting limit admits parses on a 1 MB thread stack.
    import threading
    depth = 500
    srcs = ["<i>" * depth + "</i>" * depth,
            "<vl-C>" + "<vl-if cond=\"a\">" * (depth - 2) + "<vl-fill name=\"x\"></vl-fill>"
            + "</vl-if>" * (depth - 2) + "</vl-C>"]
    results = []

    def run():
        for s in srcs:
            try:
                results.append(len(parse(s).elements))
            except SyntaxError as e:  # conditions need the Python backend
                results.append(str(e).splitlines()[-1])
    old = threading.stack_size(1 << 20)
    try:
        t = threading.Thread(target=run)
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    assert results[0] == 1 and len(results) == 2


def test_signature_and_docstring():
    assert parse.__text_signature__ == "(input, lang=None, user_rules=None, *, options=None)"
    assert parse.__doc__ == (
        "Parse a Velmo template string into a Template AST.\n\n**Args:**\n\n"
        "- input (str): The template string to parse.\n"
        "- lang (str, optional): Expression language. One of \"python\" (default),\n"
        "  \"js\", \"php\", \"go\", \"rust\".\n"
        "- user_rules (dict[str, TagRules], optional): Custom validation rules\n  keyed by tag name.\n\n"
        "**Returns:**\n\n- Template: The parsed AST.\n\n**Raises:**\n\n"
        "- SyntaxError: If the template has invalid syntax.\n"
        "- ValueError: If an unknown language is specified or a semantic error occurs.")
