"""transform_html: exact output, reader errors, tracking, raw-text bodies, arguments."""
import pytest
from hypothesis import given, settings, strategies as st

import velmo_core._rust as rust

transform = rust.html_transform.transform_html


@pytest.mark.parametrize(
    "html, roots, alls, out",
    [
        ("<div><p>Hi</p></div>", ["r"], ["a"], '<div r="" a=""><p a="">Hi</p></div>'),
        ("<a></a><b><i></i></b>", ["r"], [], '<a r=""></a><b r=""><i></i></b>'),
        ("<br><p></p>", ["r"], ["a"], '<br r="" a=""/><p r="" a=""></p>'),
        ("<br></br>", [], [], "<br/>"),
        ("<BR></Br><IMG src='x'>", [], [], "<BR/><IMG src='x'/>"),
        ('<img src="a">', [], [], '<img src="a"/>'),
        ('<div class="x" >', ["r"], [], '<div class="x"  r="">'),
        ("<div />", ["r"], [], '<div  r=""/>'),
        ("<div/>", ["r", "s"], ["a"], '<div r="" s="" a=""/>'),
        ("<div/><p/>", ["r"], [], '<div r=""/><p r=""/>'),
        ("<div></div >", [], [], "<div></div>"),
        ("<div></div\t\r\n>", [], [], "<div></div>"),
        ("<!doctype   html>", [], [], "<!DOCTYPE html>"),
        ("<!DocType html PUBLIC 'x'>", [], [], "<!DOCTYPE html PUBLIC 'x'>"),
        ("<!DOCTYPE x [<!ENTITY a 'b'>]>", [], [], "<!DOCTYPE x [<!ENTITY a 'b'>]>"),
        ("a &amp; b & c", [], [], "a &amp; b & c"),
        ("&nbsp;&#x20;&unknown; &", [], [], "&nbsp;&#x20;&unknown; &"),
        ("<!-- x -->", ["r"], [], "<!-- x -->"),
        ("<!---->", [], [], "<!---->"),
        ("<!-- a -- b --->", [], [], "<!-- a -- b --->"),
        ("<![CDATA[<p>]]>", ["r"], [], "<![CDATA[<p>]]>"),
        ('<?xml version="1.0"?><?php x ?><??>', [], [], '<?xml version="1.0"?><?php x ?><??>'),
        ("\ufeff<p>x</p>", [], [], "<p>x</p>"),
        ("x\ufeff", [], [], "x\ufeff"),
        ("", ["r"], ["a"], ""),
        ("plain text", ["r"], ["a"], "plain text"),
        ("<div>", ["r"], [], '<div r="">'),
        # Quotes hide `>` inside tags, and a quote anywhere opens a run.
        ('<a title="x>y" b=\'>\'>t</a>', [], ["c"], '<a title="x>y" b=\'>\' c="">t</a>'),
        ("<a b=\"it's\">", [], [], "<a b=\"it's\">"),
        # Names are inserted verbatim, even twice.
        ('<p a="1">', [], ["a", "a"], '<p a="1" a="" a="">'),
        ("<p>", ["x y", '"q'], [], '<p x y="" "q="">'),
        # Non-ASCII passes through.
        ("<p title='é'>ünï</p>", ["r"], [], "<p title='é' r=\"\">ünï</p>"),
        # An end tag with nothing open is an error (see test_reader_errors).
        ("<a></a></b><c></c>", ["r"], [], None),
        # Start tags with odd names are still tags.
        ("<1>x</1>", ["r"], [], '<1 r="">x</1>'),
        ("< >", [], [], "< >"),
    ],
)
def test_exact_output(html, roots, alls, out):
    if out is None:
        with pytest.raises(ValueError):
            transform(html, roots, alls)
        return
    assert transform(html, roots, alls) == (out, {})


def test_depth_below_zero():
    # A void start tag stays on the reader's stack, so a non-void end tag can close
    # it and take the depth below 0: nothing is at root level until it is back at 0.
    assert transform("<br></p><i></i><b></b>", ["r"], []) == ('<br r=""/></p><i></i><b></b>', {})
    assert transform("<br><br></p></q><i></i>", ["r"], []) == ('<br r=""/><br r=""/></p></q><i></i>', {})
    assert transform("<a><br></a></b><c></c>", ["r"], []) == ('<a r=""><br/></a></b><c></c>', {})
    # A void end tag pops the reader's stack but leaves the depth alone.
    assert transform("<p><br></br></p><i></i>", ["r"], []) == ('<p r=""><br/></p><i r=""></i>', {})


@pytest.mark.parametrize(
    "html, message",
    [
        ("a < b", "syntax error: tag not closed: `>` not found before end of input"),
        ("<", "syntax error: tag not closed: `>` not found before end of input"),
        ("</div", "syntax error: tag not closed: `>` not found before end of input"),
        ('<a b=">', "syntax error: tag not closed: `>` not found before end of input"),
        ("<!", "syntax error: unknown or missed symbol in markup"),
        ("<!x>", "syntax error: unknown or missed symbol in markup"),
        ("<!ELEMENT a>", "syntax error: unknown or missed symbol in markup"),
        ("<?", "syntax error: processing instruction or xml declaration not closed: `?>` not found before end of input"),
        ("<?>", "syntax error: processing instruction or xml declaration not closed: `?>` not found before end of input"),
        ("<?x >", "syntax error: processing instruction or xml declaration not closed: `?>` not found before end of input"),
        ("<!-- x", "syntax error: comment not closed: `-->` not found before end of input"),
        ("<!-->", "syntax error: comment not closed: `-->` not found before end of input"),
        ("<!--->", "syntax error: comment not closed: `-->` not found before end of input"),
        ("<!-x-->", "syntax error: comment not closed: `-->` not found before end of input"),
        ("<!DOCTYPE html", "syntax error: DOCTYPE not closed: `>` not found before end of input"),
        ("<!DOCTYPE x [<a>", "syntax error: DOCTYPE not closed: `>` not found before end of input"),
        ("<!DOC>", "syntax error: DOCTYPE not closed: `>` not found before end of input"),
        ("<!dictionary x>", "syntax error: DOCTYPE not closed: `>` not found before end of input"),
        ("<![CDATA[x", "syntax error: CDATA not closed: `]]>` not found before end of input"),
        ("<![cdata[x]]>", "syntax error: CDATA not closed: `]]>` not found before end of input"),
        ("<!DOCTYPE>", "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"),
        ("<!doctype \t >", "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"),
        ("</div>", "ill-formed document: close tag `</div>` does not match any open tag"),
        ("<p></p></div >", "ill-formed document: close tag `</div>` does not match any open tag"),
        ("<br/></br>", "ill-formed document: close tag `</br>` does not match any open tag"),
    ],
)
def test_reader_errors(html, message):
    with pytest.raises(ValueError) as info:
        transform(html, ["r"], ["a"])
    assert str(info.value) == message


@pytest.mark.parametrize(
    "html, message",
    [
        ("<div><br></div>", "ill-formed document: expected `</br>`, but `</div>` was found"),
        ("<div></DIV>", "ill-formed document: expected `</div>`, but `</DIV>` was found"),
        ("<a><b></a>", "ill-formed document: expected `</b>`, but `</a>` was found"),
    ],
)
def test_end_name_check(html, message):
    with pytest.raises(ValueError) as info:
        transform(html, [], [], check_end_names=True)
    assert str(info.value) == message
    # Without the check the same text passes.
    transform(html, [], [])


def test_end_name_check_passes_matching_names():
    assert transform("<div><br/></div>", [], [], check_end_names=True) == ("<div><br/></div>", {})
    assert transform("<div><br></br></div >", [], [], True) == ("<div><br/></div>", {})
    assert transform("<div><br></div>", [], []) == ("<div><br/></div>", {})


# ---- script and style bodies are raw text ----

@pytest.mark.parametrize(
    "html, out",
    [
        ("<script>if(a<b){}</script>", '<script a="">if(a<b){}</script>'),
        ("<style>p > a { x: '<' }</style><p></p>", '<style a="">p > a { x: \'<\' }</style><p a=""></p>'),
        ("<SCRIPT>x</b></SCRIPT >y", '<SCRIPT a="">x</b></SCRIPT>y'),
        ("<script>a</scripts>b</script>", '<script a="">a</scripts>b</script>'),
        ("<script><!-- <p> --></script>", '<script a=""><!-- <p> --></script>'),
        ("<script></script>", '<script a=""></script>'),
        ("<script>never closed <p>", '<script a="">never closed <p>'),
        ("<script/><p></p>", '<script a=""/><p a=""></p>'),
        # Other elements keep their markup reading.
        ("<textarea><b></b></textarea>", '<textarea a=""><b a=""></b></textarea>'),
    ],
)
def test_script_and_style_bodies_are_verbatim(html, out):
    assert transform(html, [], ["a"]) == (out, {})


def test_raw_text_close_tag_is_still_checked():
    with pytest.raises(ValueError, match="expected `</script>`, but `</SCRIPT>` was found"):
        transform("<script>x</SCRIPT>", [], [], check_end_names=True)


# ---- tracking ----

TRACK = "track_added_attributes_for_tags_with_this_attribute"


@pytest.mark.parametrize(
    "html, roots, alls, tracked, captured",
    [
        ('<div data-id="123"><p>Hello</p></div>', ["data-root-id"], ["data-v-123"], "data-id",
         {"123": ["data-root-id", "data-v-123"]}),
        ('<div data-id="1"><p data-id=\'2\'></p></div>', ["r"], ["a"], "data-id", {"1": ["r", "a"], "2": ["a"]}),
        ('<p data-id="x"></p><p data-id="x"><i data-id="x"></i></p>', ["r"], ["a"], "data-id", {"x": ["a"]}),
        ('<p data-id="x"></p><p data-id="y"></p><p data-id="x"></p>', [], [], "data-id", {"x": [], "y": []}),
        ("<p data-id=5></p>", [], ["a"], "data-id", {}),
        ('<p data-id = "sp"></p>', [], [], "data-id", {"sp": []}),
        ('<p data-id="&amp;"></p>', [], [], "data-id", {"&amp;": []}),
        ('<br data-id="v">', ["r"], [], "data-id", {"v": ["r"]}),
        ('<br data-id="v"/>', [], ["a"], "data-id", {"v": ["a"]}),
        # A tracked name that is also added is found on every element.
        ('<div a="k"><p></p></div>', [], ["a"], "a", {"k": ["a"], "": ["a"]}),
        # The first match counts.
        ('<p id="1" id="2"></p>', [], [], "id", {"1": []}),
        # An attribute without a value is skipped.
        ('<p hidden id="v"></p>', [], [], "id", {"v": []}),
        ('<p hidden   id="v"></p>', [], [], "id", {"v": []}),
        # An unquoted value does not count, but the scan goes on.
        ('<p x=1 id="v"></p>', [], [], "id", {"v": []}),
        # A name repeated after `=`: skipped up to the next whitespace, so a value
        # holding whitespace is left half-skipped and the scan resumes inside it...
        ("<p x=\"1\" x=\"a id='v w'\" id=\"z\"></p>", [], [], "id", {"v w": []}),
        # ... where a quote that is never closed ends the scan.
        ("<p x=\"1\" x=\"a id='v\" id=\"w\"></p>", [], [], "id", {}),
        ('<p x="1" x="a b" id="v"></p>', [], [], "id", {"v": []}),
        ('<p x="1" x="a" id="v"></p>', [], [], "id", {"v": []}),
        # The tag name is not an attribute.
        ('<id="v"></id="v">', [], [], "id", {}),
        # Case matters.
        ('<p ID="v"></p>', [], [], "id", {}),
        ("<p></p>", ["r"], [], None, {}),
    ],
)
def test_tracking(html, roots, alls, tracked, captured):
    _, result = transform(html, roots, alls, **{TRACK: tracked})
    assert result == captured
    assert list(result) == list(captured)


def test_tracking_dict_keeps_first_insertion_position():
    _, result = transform('<p t="a"></p><p t="b"></p><p t="a"></p>', ["r"], [], **{TRACK: "t"})
    assert list(result.items()) == [("a", ["r"]), ("b", ["r"])]
    assert result["a"] is not result["b"]


def test_tracking_many_repeated_names_stays_linear():
    attrs = " ".join(f'n{i}="x"' for i in range(5000)) + " " + " ".join(f'n{i}="y"' for i in range(5000))
    html = f'<p {attrs} id="v"></p>'
    assert transform(html, [], [], **{TRACK: "id"})[1] == {"v": []}


# ---- arguments ----

def test_arguments_by_position_and_keyword():
    html = '<div t="1"><br></div>'
    expected = ('<div t="1" r=""><br/></div>', {"1": ["r"]})
    assert transform(html, ["r"], [], False, "t") == expected
    assert transform(html=html, root_attributes=("r",), all_attributes=[], check_end_names=None, **{TRACK: "t"}) == expected
    assert transform(html, ["r"], [], None, None) == ('<div t="1" r=""><br/></div>', {})
    assert transform.__text_signature__ == (
        "(html, root_attributes, all_attributes, *, check_end_names=False, "
        "track_added_attributes_for_tags_with_this_attribute=None)")
    assert transform.__doc__.startswith("Transform given HTML string.")
    assert transform.__module__ == "html_transform"


class Strish(str):
    pass


def test_str_subclasses_are_accepted():
    assert transform(Strish("<p>"), [Strish("r")], [], **{TRACK: Strish("x")}) == ('<p r="">', {})


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1, [], []), {}, "argument 'html': 'int' object cannot be cast as 'str'"),
        (("", "ab", []), {}, "argument 'root_attributes': 'str' object cannot be used as a list"),
        (("", [], [1]), {}, "argument 'all_attributes': 'int' object cannot be cast as 'str'"),
        (("", [], {"a"}), {}, "argument 'all_attributes': 'set' object cannot be cast as 'Sequence'"),
        (("", [], [], 1), {}, "argument 'check_end_names': 'int' object cannot be cast as 'bool'"),
        (("", [], []), {TRACK: 5}, f"argument '{TRACK}': 'int' object cannot be cast as 'str'"),
        ((1, "x", []), {}, "argument 'html': 'int' object cannot be cast as 'str'"),
        (("",), {}, "transform_html() missing 2 required positional arguments: 'root_attributes' and 'all_attributes'"),
        (("", [], [], False, None, 1), {}, "transform_html() takes from 3 to 5 positional arguments but 6 were given"),
    ],
)
def test_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        transform(*args, **kwargs)
    assert str(info.value) == message


def test_lone_surrogate_raises_unicode_encode_error():
    with pytest.raises(UnicodeEncodeError):
        transform("<p>\ud800</p>", [], [])


# ---- properties ----

VOID = ["br", "img", "hr"]
NORMAL = ["div", "p", "span", "ul", "li"]


@st.composite
def trees(draw, depth=0):
    """A list of nodes: ("text", s) | ("void", name, attrs) | ("el", name, attrs, children)."""
    nodes = []
    for _ in range(draw(st.integers(0, 3 if depth < 4 else 0))):
        kind = draw(st.sampled_from(["text", "void", "el"]))
        attrs = draw(st.lists(st.sampled_from(['id="1"', "class='c x'", "hidden", 'title="a>b"']), max_size=2))
        if kind == "text":
            nodes.append(("text", draw(st.text(st.characters(exclude_categories=["Cs"], exclude_characters="<&\ufeff"), max_size=6))))
        elif kind == "void":
            nodes.append(("void", draw(st.sampled_from(VOID)), attrs))
        else:
            nodes.append(("el", draw(st.sampled_from(NORMAL)), attrs, draw(trees(depth + 1))))
    return nodes


def render(nodes, depth=0, roots=(), alls=(), void_close=">", void_end=True):
    out = []
    for node in nodes:
        if node[0] == "text":
            out.append(node[1])
            continue
        added = [*(roots if depth == 0 else ()), *alls]
        head = node[1] + "".join(" " + a for a in node[2]) + "".join(f' {a}=""' for a in added)
        if node[0] == "void":
            out.append(f"<{head}{void_close}")
            if void_end:
                out.append(f"</{node[1]}>")
        else:
            out.append(f"<{head}>" + render(node[3], depth + 1, roots, alls, void_close, void_end) + f"</{node[1]}>")
    return "".join(out)


@settings(max_examples=200, deadline=None)
@given(trees())
def test_transform_matches_a_tree_model(nodes):
    source = render(nodes)  # void elements written as <br></br>
    expected = render(nodes, roots=["r"], alls=["a"], void_close="/>", void_end=False)
    assert transform(source, ["r"], ["a"], check_end_names=True) == (expected, {})


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=st.sampled_from(list("<>/!?-[]'\"=&; abDOCTYPEscript\n")), max_size=40))
def test_arbitrary_markup_never_crashes(text):
    try:
        out, captured = transform(text, ["r"], ["a"], **{TRACK: "a"})
    except ValueError as e:
        assert str(e).startswith(("syntax error: ", "ill-formed document: "))
    else:
        assert isinstance(out, str) and isinstance(captured, dict)


def test_deep_nesting_is_iterative():
    n = 200000
    html = "<div>" * n + "</div>" * n
    out, _ = transform(html, ["r"], [], check_end_names=True)
    assert out == '<div r="">' + "<div>" * (n - 1) + "</div>" * n


# ---- differential: the reading and writing rules as a plain-Python model ----

from transform_model import ModelError, transform as model_transform  # noqa: E402

TOKENS = ["<", ">", "</", "/>", "<!--", "-->", "<!-", "<![CDATA[", "]]>", "<!DOCTYPE", "<!doctype ", "<!",
          "<?", "?>", "<?xml", "<script>", "</script>", "</SCRIPT >", "<style>", "</style", "<br>", "</br>",
          "<img src='a>b'>", "<div", "<div>", "</div>", "</div >", "<p", ">", "</p>", " t=\"1\"", " t='2'",
          " t=3", " t", "=", "\"", "'", "/", "&amp;", "&", ";", "text", " ", "\t", "\n", "\ufeff", "\u00e9", "[",
          "<P>", "</P>", "-", "x-y", "<t ", "t=\"a b\""]
token_markup = st.lists(st.sampled_from(TOKENS), max_size=18).map("".join)
char_markup = st.text(alphabet=st.sampled_from(list("<>/!?-[]'\"= \t\nabDdOCTYPEscriptbr&;\u00e9")), max_size=40)


def outcome(call):
    try:
        return call()
    except (ValueError, ModelError) as e:
        return ("error", str(e))


@settings(max_examples=1500, deadline=None)
@given(st.one_of(token_markup, char_markup), st.booleans(), st.sampled_from([None, "t", "a"]))
def test_matches_the_rule_model(html, check, tracked):
    ours = outcome(lambda: transform(html, ["r"], ["a"], check, tracked))
    expected = outcome(lambda: model_transform(html, ["r"], ["a"], check, tracked))
    assert ours == expected


def test_model_agrees_on_the_raw_text_mend():
    # Without a script or style element, the raw-text reading changes nothing:
    # the model without raw text and the module agree byte for byte.
    html = '<div t="1"><p>a &amp; b</p><br><!-- c --></div >'
    assert transform(html, ["r"], ["a"], False, "t") == model_transform(html, ["r"], ["a"], False, "t")
    assert model_transform("<script>if(a<b){}</script>", [], ["a"]) == ('<script a="">if(a<b){}</script>', {})


ATTRIBUTE_TOKENS = [' t="v"', " t='w'", " t=x", " t", " t =", ' = "e"', ' u="a t=\'z\'"', "  ", ' t="', "\t",
                    ' u="1"', " u='2 t=\"q\"'", "=", ' a="k"', " u", "u=\"3\""]
tags = st.tuples(st.sampled_from(["<p", "<br", "<div", "<x/"]), st.lists(st.sampled_from(ATTRIBUTE_TOKENS), max_size=6),
                 st.sampled_from([">", "/>", " >"])).map(lambda t: t[0] + "".join(t[1]) + t[2])


@settings(max_examples=800, deadline=None)
@given(st.lists(tags, min_size=1, max_size=3).map("".join), st.sampled_from(["t", "u", "a"]))
def test_tracked_attribute_scan_matches_the_rule_model(html, tracked):
    ours = outcome(lambda: transform(html, ["r"], ["a"], False, tracked))
    assert ours == outcome(lambda: model_transform(html, ["r"], ["a"], False, tracked))
