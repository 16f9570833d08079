"""parse_template: tag rules, control flow, slots and fills, loop clauses,
fill data bindings and variable scopes; with the exact texts and places."""
import pytest

from parse_helpers import needs_python, failure, fails_with, names, node, nodes, parse, span_of, tokens, tp

pytestmark = needs_python

R = tp.TagRules


def comp(body, attrs=""):
    return f"<vl-MyComp{attrs}>{body}</vl-MyComp>"


# ---- tag-name case -------------------------------------------------------

@pytest.mark.parametrize("src, message, needle", [
    ("<VL-Card></VL-Card>", "Velmo component tag prefixes are lowercase. Write '<vl-Card>' instead of '<VL-Card>'.",
     "VL-Card"),
    ("<vl-card></Vl-card>", "Velmo component tag prefixes are lowercase. Write '</vl-card>' instead of '</Vl-card>'.",
     "Vl-card"),
    ("<vl-IF cond=\"a\"></vl-IF>", "Reserved Velmo structural tags are lowercase. Write '<vl-if>' instead of "
                                  "'<vl-IF>'.", "vl-IF"),
    ("<VL-IF></VL-IF>", "Velmo component tag prefixes are lowercase. Write '<vl-IF>' instead of '<VL-IF>'.", "VL-IF"),
    ("<vL-x></vL-x>", "Velmo component tag prefixes are lowercase. Write '<vl-x>' instead of '<vL-x>'.", "vL-x"),
    ("<vl-if cond=\"a\"></vl-If>", "Reserved Velmo structural tags are lowercase. Write '</vl-if>' instead of "
                                   "'</vl-If>'.", "vl-If"),
    # The name's case is checked before the placement of a fill.
    ("<vl-Fill name=\"a\"></vl-Fill>", "Reserved Velmo structural tags are lowercase. Write '<vl-fill>' instead of "
                                      "'<vl-Fill>'.", "vl-Fill"),
])
def test_tag_name_case(src, message, needle):
    fails_with(src, message, span_of(src, needle))


def test_component_names_keep_their_case():
    assert node("<vl-Card></vl-Card>").start_tag.name.content == "vl-Card"


# ---- attribute rules ------------------------------------------------------

CARD = {"vl-card": R(allowed_attrs=[["title"], ["size", "vl-size"]], required_attrs=[["title"]])}


@pytest.mark.parametrize("attrs, message", [
    (" title=\"t\" size=\"1\" vl-size=\"2\"",
     "Tag '<vl-card>' must have only one of the attributes: size, vl-size, but found multiple: size, vl-size."),
    (" title=\"t\" color=\"r\"",
     "Tag '<vl-card>' can only have the following attributes: 'title', 'size', 'vl-size'. "
     "Found invalid attributes: color."),
    (" size=\"1\"", "Tag '<vl-card>' must have a 'title' attribute."),
])
def test_user_rules(attrs, message):
    src = f"<vl-card{attrs}></vl-card>"
    fails_with(src, message, span_of(src, f"<vl-card{attrs}>"), user_rules=CARD)


def test_user_rules_exemptions_and_lookup():
    parse("<vl-card vl-bind=\"attrs\" #vl-key=\"k\" @click=\"go\"></vl-card>", user_rules=CARD)
    parse("<vl-Card title=\"t\"></vl-Card>", user_rules=CARD)  # looked up in lower case
    parse("<vl-card color=\"r\"></vl-card>", user_rules={"vl-Card": CARD["vl-card"]})  # never applies
    # A user rule for a built-in tag never takes effect.
    parse("<vl-if cond=\"a\"></vl-if>", user_rules={"vl-if": R(allowed_attrs=[])})


@pytest.mark.parametrize("src, message", [
    ("<vl-component IS=\"x\"></vl-component>",
     "Tag '<vl-component>' must have one of the following attributes: 'is', 'vl-is', 'vl-bind'."),
    ("<vl-if></vl-if>", "Tag '<vl-if>' must have a 'cond' attribute."),
    ("<vl-if cond=\"a\" x=\"1\"></vl-if>",
     "Tag '<vl-if>' can only have the following attributes: 'cond'. Found invalid attributes: x."),
    ("<vl-if cond=\"a\"></vl-if><vl-else x=\"1\"></vl-else>",
     "Tag '<vl-else>' can only have the following attributes: ''. Found invalid attributes: x."),
])
def test_builtin_rules(src, message):
    tag = message.split("'")[1]  # '<vl-if>' and so on: the start tag of that name, last one in the text
    start = src.rindex(tag[:-1])
    fails_with(src, message, (start, src.index(">", start) + 1))


@pytest.mark.parametrize("src, tags", [
    # The selector of <vl-element> is matched without regard to case and kept as written.
    ("<vl-element IS=\"p\"></vl-element>", [("vl-element", ["IS"])]),
    ("<vl-element vl-IS=\"tag\"></vl-element>", [("vl-element", ["vl-IS"])]),
    ("<vl-if cond=\"a\"></vl-if><vl-else></vl-else>", [("vl-if", ["cond"]), ("vl-else", [])]),
])
def test_builtin_rule_passes(src, tags):
    got = [(n.start_tag.name.content, names(a.key for a in n.start_tag.attrs)) for n in nodes(parse(src))]
    assert got == tags


# ---- client props and metadata -------------------------------------------

@pytest.mark.parametrize("src, message", [
    ("<vl-card $VL-props=\"p\"></vl-card>",
     "Velmo client directive names are lowercase. Write '$vl-props' or 'vl-$vl-props' instead of '$VL-props'."),
    ("<vl-card $vl-props=\" \"></vl-card>",
     "'$vl-props' must have a non-empty client expression value, e.g. $vl-props=\"{ theme: currentTheme }\"."),
    ("<div\n  $vl-props=\"p\"></div>",
     "'$vl-props' is not supported on '<div>' (line 2, column 3). It is a client props directive and belongs on a "
     "Velmo component tag, including '<vl-component>'."),
    ("<vl-element is=\"p\" vl-$vl-props=\"p\"></vl-element>",
     "'vl-$vl-props' is not supported on '<vl-element>' (line 1, column 20). It is a client props directive and "
     "belongs on a Velmo component tag, including '<vl-component>'."),
    ("<vl-if cond=\"a\" #vl-key=\"k\"></vl-if>",
     "'#vl-key' is not supported on '<vl-if>' (line 1, column 17). It belongs on a plain HTML element (the morph "
     "pairing key) or on a component tag (the key of the child instance)."),
    ("<vl-slot #vl-ignore></vl-slot>",
     "'#vl-ignore' is not supported on '<vl-slot>' (line 1, column 10). It belongs on a plain HTML element (the "
     "ignored subtree) or on a component tag (the ignored component range)."),
])
def test_client_props_and_metadata(src, message):
    # Every one of these errors is at the whole attribute.
    key = message.split("'")[1] if "lowercase" not in message else message.split("'")[-2]
    start = src.index(" " + key) + 1
    end = src.index("\"", src.index("=\"", start) + 2) + 1 if src[start + len(key)] == "=" else start + len(key)
    fails_with(src, message, (start, end))


def test_client_props_pass_on_components():
    parse("<vl-card $vl-props=\"p\"></vl-card>")
    parse("<vl-component is=\"x\" $vl-props=\"p\"></vl-component>")
    parse("<vl-card vl-$vl-props=\" \"></vl-card>".replace("\" \"", "\"p\""))


# ---- duplicates, logical names and control-flow groups --------------------

@pytest.mark.parametrize("src, message, needle", [
    ("<div id=\"a\" ID=\"b\"></div>",
     "Duplicate attribute 'ID' found. Each attribute name can only appear once (except 'vl-bind').", "ID=\"b\""),
    ("<vl-element is=\"p\" id=\"a\" ID=\"b\"></vl-element>",
     "Duplicate attribute 'ID' found. Each attribute name can only appear once (except 'vl-bind').", "ID=\"b\""),
    ("<div title=\"a\" vl-title=\"b\"></div>",
     "Attributes 'title' and 'vl-title' provide the same logical attribute 'title'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", "vl-title=\"b\""),
    ("<vl-MyComp class=\"a\" vl-class=\"b\"></vl-MyComp>",
     "Attributes 'class' and 'vl-class' provide the same logical attribute 'class'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", "vl-class=\"b\""),
    ("<div @click=\"a\" vl-@click=\"b\"></div>",
     "Attributes '@click' and 'vl-@click' provide the same logical attribute '@click'. Choose one explicit "
     "spelling; use 'vl-bind' for values supplied dynamically.", "vl-@click=\"b\""),
    ("<div vl-if=\"a\" vl-else></div>",
     "Cannot have both 'vl-if' and 'vl-else' attributes on the same tag. Only one control flow attribute from the "
     "group [vl-if, vl-elif, vl-else] is allowed.", "vl-else"),
    ("<div vl-empty vl-elif=\"a\"></div>",
     "Cannot have 'vl-elif' together with 'vl-empty'. 'vl-elif' has higher priority and will wrap the content "
     "before 'vl-empty'.", "vl-empty"),
])
def test_attribute_conflicts(src, message, needle):
    fails_with(src, message, span_of(src, needle))


@pytest.mark.parametrize("src", [
    "<vl-MyComp id=\"a\" ID=\"b\"></vl-MyComp>",
    "<div vl-bind=\"a\" vl-bind=\"b\"></div>",
    "<div class=\"a\" vl-class=\"b\" Style=\"c\" vl-style=\"d\"></div>",
    "<vl-MyComp @click=\"a\" vl-@click=\"b\"></vl-MyComp>",
    "<div vl-for=\"x in xs\" vl-if=\"c\"></div>",
    "<div vl-if=\"c\" vl-for=\"x in xs\"></div>",
])
def test_attribute_combinations_that_pass(src):
    parse(src)


# ---- values ---------------------------------------------------------------

@pytest.mark.parametrize("src, message", [
    ("<vl-element is=\" \"></vl-element>", "Tag '<vl-element>' static 'is' must have a non-empty value."),
    ("<vl-element IS></vl-element>", "Tag '<vl-element>' static 'is' must have a non-empty value."),
    ("<vl-slot name=\"\"></vl-slot>", "Tag '<vl-slot>' static 'name' must have a non-empty value."),
    ("<vl-slot vl-name=\"<>x</>\"></vl-slot>", "'vl-name' on '<vl-slot>' must be an expression; template values "
                                              "are not allowed."),
    ("<div vl-bind=\"<>x</>\"></div>",
     "'vl-bind' must be an expression that resolves to a mapping; template values are not allowed."),
    ("<vl-element vl-IS=\"<>x</>\"></vl-element>",
     "'vl-IS' on '<vl-element>' must be an expression; template values are not allowed."),
    ("<vl-slot vl-required=\"<>x</>\"></vl-slot>",
     "'vl-required' on '<vl-slot>' must be an expression; template values are not allowed."),
    ("<vl-component vl-is=\"\"></vl-component>",
     "Dynamic attribute 'vl-is' must have a non-empty value. Write 'is' for a static boolean attribute, or give it "
     "an expression: vl-is=\"...\"."),
    ("<p vl-disabled></p>", "Dynamic attribute 'vl-disabled' must have a non-empty value. Write 'disabled' for a "
                            "static boolean attribute, or give it an expression: vl-disabled=\"...\"."),
    ("<p vl-if></p>", "'vl-if' attribute must have a non-empty value."),
    ("<p vl-bind></p>", "'vl-bind' attribute must have a non-empty value."),
])
def test_value_checks(src, message):
    # At the whole attribute: the only one in these rows.
    start = src.index(" ") + 1
    end = src.index("\">", start) + 1 if "=" in src[:src.index("></")] else src.index(">")
    fails_with(src, message, (start, end))


def test_static_is_on_component_is_exact():
    parse("<vl-component IS=\"\" is=\"x\"></vl-component>")
    # Only the exact vl-is selects on vl-component: another spelling is an ordinary template attribute.
    parse("<vl-component vl-IS=\"<>x</>\" is=\"a\"></vl-component>")


# ---- sibling order ----------------------------------------------------------

@pytest.mark.parametrize("src, message", [
    ("<vl-else></vl-else>", "Tag '<vl-else>' must follow one of: <vl-if>, <vl-elif>. No previous tag found."),
    ("<vl-if cond=\"a\"></vl-if>{{ x }}<vl-else></vl-else>",
     "Tag '<vl-else>' must follow one of: <vl-if>, <vl-elif>. Found other content in between."),
    ("<vl-for each=\"x in xs\"></vl-for><vl-else></vl-else>",
     "Tag '<vl-else>' must follow one of: <vl-if>, <vl-elif>. Found '<vl-for>' instead."),
    ("<p vl-if=\"a\"></p><li vl-empty></li>", "Tag '<vl-empty>' must follow one of: <vl-for>. Found '<vl-if>' "
                                              "instead."),
])
def test_sibling_order(src, message):
    # At the start tag of the misplaced element: the last start tag of the text.
    start = src.rindex("<", 0, src.rindex("</"))
    fails_with(src, message, (start, src.index(">", start) + 1))


def test_sibling_order_passes():
    parse("<vl-if cond=\"a\"></vl-if>\n \u3000<vl-else></vl-else>")
    parse("<p vl-if=\"a\"></p><p vl-elif=\"b\"></p><p vl-else></p>")
    parse("<li vl-for=\"x in xs\"></li><li vl-empty></li>")


# ---- fills and slots --------------------------------------------------------

@pytest.mark.parametrize("src, message", [
    ("<vl-fill name=\"a\"></vl-fill>",
     "Tag '<vl-fill>' must be inside a component tag (e.g., '<vl-component>' or '<vl-MyComp>')."),
    (comp("<div><vl-fill name=\"a\"></vl-fill></div>"),
     "Tag '<vl-fill>' cannot be inside '<div>'. It must be inside a component tag (e.g., '<vl-component>' or "
     "'<vl-MyComp>')."),
    (comp("<vl-slot><vl-fill name=\"a\"></vl-fill></vl-slot>"),
     "Tag '<vl-fill>' cannot be inside '<vl-slot>'. It must be inside a component tag (e.g., '<vl-component>' or "
     "'<vl-MyComp>')."),
    (comp("<vl-fill name=\"a\"></vl-fill><div></div>"),
     "Tag '<div>' cannot follow '<vl-fill>' here. '<vl-fill>' (and control flow) tags must be grouped together, "
     "not mixed with other tags."),
    (comp("<vl-fill name=\"a\"></vl-fill><vl-if cond=\"c\"><p></p></vl-if>"),
     "Control flow tag '<vl-if>' is a sibling of '<vl-fill>' but contains non-fill content. When mixed with "
     "'<vl-fill>' tags, control flow tags must contain only '<vl-fill>' or other control flow tags."),
    (comp("<vl-fill name=\"a\"></vl-fill>{{ x }}"),
     "Expression cannot appear next to '<vl-fill>' tags. When a component body contains '<vl-fill>' tags, all "
     "other content must be inside the fills."),
    (comp("<vl-fill name=\"a\"></vl-fill>hi"),
     "Text cannot appear next to '<vl-fill>' tags. When a component body contains '<vl-fill>' tags, all other "
     "content must be inside the fills (whitespace-only text is allowed for formatting)."),
    (comp("<vl-fill name=\"a\"></vl-fill><vl-fill name=\"a\"></vl-fill>"),
     "Duplicate <vl-fill> with name='a' found. Each fill name can only appear once."),
    ("<vl-element is=\"p\"><vl-fill name=\"x\">a</vl-fill></vl-element>",
     "Tag '<vl-element>' does not allow a slot named 'x'."),
])
def test_fill_errors(src, message):
    # Placement, slot name and duplicate: at the (last) fill's start tag; grouping: at the later tag;
    # adjacency: at the expression or text.
    if message.startswith("Expression"):
        span = span_of(src, "{{ x }}")
    elif message.startswith("Text"):
        span = span_of(src, "hi")
    elif message.startswith(("Tag '<div>' cannot follow", "Control flow")):
        tag = "<div>" if "<div>" in src else "<vl-if cond=\"c\">"
        span = span_of(src, tag)
    else:
        start = src.rindex("<vl-fill")
        span = (start, src.index(">", start) + 1)
    fails_with(src, message, span)


def test_fills_that_pass():
    parse(comp("<vl-if cond=\"c\"><vl-fill name=\"a\"></vl-fill></vl-if>"
               "<vl-else><vl-fill name=\"a\"></vl-fill></vl-else>"))
    parse(comp("\n <vl-fill name=\"a\"></vl-fill>\n <vl-if cond=\"c\"/>"))
    parse("<vl-element is=\"p\">Hello</vl-element>")
    t = parse(comp("<vl-fill name=\"a\"></vl-fill><vl-for each=\"x in xs\"><vl-fill vl-name=\"x\"></vl-fill></vl-for>"))
    assert nodes(t)[0].contains_fills is True


SLOTS = {
    "vl-mycomp": R(allowed_slots=["footer"]),
    "vl-req": R(required_slots=["default", "footer"]),
    "vl-foot": R(required_slots=["footer"]),
    "vl-ab": R(allowed_slots=["a", "b"]),
    "vl-data": R(slot_data_fields={"a": [], "b": ["x", "y"]}),
}


@pytest.mark.parametrize("src, message", [
    ("<vl-MyComp>text</vl-MyComp>", "Tag '<vl-MyComp>' does not allow a 'default' slot, but body content was "
                                    "provided."),
    ("<vl-req>text</vl-req>", "Tag '<vl-req>' requires 2 slot(s), but only 1 <vl-fill> tag(s) were provided."),
    ("<vl-foot><vl-fill name=\"x\"></vl-fill></vl-foot>", "Tag '<vl-foot>' must have a slot named 'footer'."),
    ("<vl-ab><vl-fill name=\"a\"></vl-fill><vl-fill vl-name=\"n\"></vl-fill><vl-fill vl-name=\"m\"></vl-fill>"
     "</vl-ab>",
     "Tag '<vl-ab>' allows 2 slot(s), but 1 are statically filled and there are 2 additional dynamic fill(s) "
     "outside control flow. The dynamic fill(s) will either duplicate an existing slot or use a non-allowed name."),
    ("<vl-data><vl-fill name=\"a\" data=\"{ q }\"></vl-fill></vl-data>",
     "Slot 'a' on tag '<vl-data>' does not expose a slot-data field named 'q'. This slot's declared data shape has "
     "no fields."),
    ("<vl-data><vl-fill name=\"b\" data=\"{ x, z }\"></vl-fill></vl-data>",
     "Slot 'b' on tag '<vl-data>' does not expose a slot-data field named 'z'. Available fields: x, y."),
])
def test_slot_rules(src, message):
    # Slot-data fields: at the field's source name; the other rules: at the component's start tag.
    if message.startswith("Slot "):
        field = message.split("'")[5]  # the last name of the binding in these rows
        start = span_of(src, field + " }")[0]
        span = (start, start + len(field))
    else:
        span = (0, src.index(">") + 1)
    fails_with(src, message, span, user_rules=SLOTS)


def test_slot_rules_that_pass():
    parse("<vl-MyComp>  \n</vl-MyComp>", user_rules=SLOTS)
    parse("<vl-ab><vl-fill name=\"a\"></vl-fill><vl-fill vl-name=\"n\"></vl-fill></vl-ab>", user_rules=SLOTS)
    parse("<vl-data><vl-fill name=\"a\" data=\"row\"></vl-fill></vl-data>", user_rules=SLOTS)
    parse("<vl-foot><vl-for each=\"s in ss\"><vl-fill vl-name=\"s\"></vl-fill></vl-for></vl-foot>", user_rules=SLOTS)


def test_slot_declarations():
    t = parse("<vl-slot vl-bind=\"b\" name=\"a\"></vl-slot><vl-slot name=\"n\" vl-bind=\"b\"></vl-slot>"
              "<vl-slot></vl-slot><vl-slot name=\"r\" required></vl-slot>")
    assert [(s.token.content, s.required) for s in t.slots] == [("a", None), ("default", False), ("r", True)]
    assert t.slots[1].token.start_index == t.elements[2][0].start_tag.token.start_index
    t = parse("<vl-slot name=\"a\"><vl-slot name=\"b\"></vl-slot></vl-slot>")
    assert names(s.token for s in t.slots) == ["a", "b"]


# ---- loops ------------------------------------------------------------------

def test_for_tag_each_clause():
    src = "<vl-for each=\"item in items\">{{ item }}</vl-for>"
    n = node(src)
    assert tokens(n.introduced_variables) == [("item", 14, 18, (1, 15))]
    each = n.start_tag.attrs[0]
    assert each.kind == tp.HtmlAttrKind.Expression
    assert tokens(each.used_variables) == [("items", 22, 27, (1, 23))]
    assert names(n.used_variables) == ["items"]


@pytest.mark.parametrize("src, message", [
    ("<vl-for></vl-for>", "Tag '<vl-for>' must have an 'each' attribute."),
    ("<vl-for each></vl-for>", "Tag '<vl-for>' attribute 'each' must have a value."),
    ("<li vl-for=\"a, a in pairs\"></li>", "Cannot define variable 'a' more than once in a '<vl-for>' clause. "
                                          "Use a distinct name for each loop target."),
])
def test_loop_errors(src, message):
    if message.startswith("Tag '<vl-for>' must have an"):
        span = (0, src.index(">") + 1)  # the whole start tag
    elif "'each' must have a value" in message:
        span = span_of(src, "each")  # the bare attribute
    else:
        span = span_of(src, "a", 1)  # the later loop variable
    fails_with(src, message, span)


def test_loop_directive_is_a_clause_not_an_expression():
    n = node("<li vl-for=\"x in xs if x\">{{ x }}</li>")
    assert names(n.introduced_variables) == ["x"]
    assert names(n.used_variables) == ["xs"]
    own, _ = failure("<li vl-for=\"x in xs\"></li>", "js")
    assert own == "Failed to parse 'each' attribute: JavaScript for-loop variable extraction is not yet implemented"


def test_blank_loop_directive_introduces_nothing():
    with pytest.raises(SyntaxError):  # the value check refuses it later
        parse("<li vl-for=\"  \"></li>")


def test_loop_variable_positions_on_later_lines():
    src = "\n\n<li vl-for=\"a\n    in b\"></li>"
    n = node(src)
    assert tokens(n.introduced_variables) == [("a", src.index("a"), src.index("a") + 1, (3, 13))]
    assert n.start_tag.attrs[0].used_variables[0].line_col == (4, 8)


# ---- conditions and spreads ----------------------------------------------

def test_conditions():
    c = node("<vl-if cond=\"user.name\"></vl-if>").start_tag.attrs[0]
    assert c.kind == tp.HtmlAttrKind.Expression and names(c.used_variables) == ["user"]
    with pytest.raises(SyntaxError):  # blank cond is left alone, then the rules refuse nothing but...
        parse("<vl-if cond=\"a\"></vl-if><vl-elif cond=\"  \"></vl-elif><vl-else cond=\"x\"></vl-else>")
    d = node("<div cond=\"x\"></div>").start_tag.attrs[0]
    assert d.kind == tp.HtmlAttrKind.Static


def test_spread_on_control_flow_tag():
    src = "<vl-if cond=\"user\" vl-bind=\"attrs\"></vl-if>"
    fails_with(src, "'vl-bind' is not supported directly on '<vl-if>'. Put the spread on an element or component "
                    "inside it, or write control flow on the spread host (for example, '<div vl-if=\"...\" "
                    "vl-bind=\"...\">').", span_of(src, "vl-bind=\"attrs\""))
    assert names(node("<div vl-for=\"row in rows\" vl-bind=\"attrs\"></div>").introduced_variables) == ["row"]


# ---- fill data bindings ----------------------------------------------------

def fill(attrs):
    return comp(f"<vl-fill name=\"s\"{attrs}></vl-fill>")


def fill_node(attrs):
    return nodes(nodes(parse(fill(attrs)))[0].body)[0]


def test_fill_whole_and_destructuring():
    f = fill_node(" data=\" row \"")
    p = f.start_tag.attrs[1].fill_data_pattern
    assert (p.whole.content, p.fields, p.rest) == ("row", [], None)
    assert p.token.content == " row " and p.whole.start_index == p.token.start_index + 1
    f = fill_node(" data=\"{ root_attrs, table_attrs as inner_table_attrs, **rest }\"")
    p = f.start_tag.attrs[1].fill_data_pattern
    assert [(x.source.content, x.target.content) for x in p.fields] == [
        ("root_attrs", "root_attrs"), ("table_attrs", "inner_table_attrs")]
    assert p.rest.content == "rest"
    assert names(f.introduced_variables) == ["root_attrs", "inner_table_attrs", "rest"]


@pytest.mark.parametrize("attrs, introduced", [
    (" fallback=\"fb\" data=\"{ a }\"", ["fb", "a"]),
    (" data=\"{ a }\" fallback=\"fb\"", ["a", "fb"]),
    (" data=\"{ a, }\"", ["a"]),
    (" data", []),
    (" vl-bind=\"attrs\" data=\"{ a }\"", ["a"]),
])
def test_fill_introduced_order(attrs, introduced):
    assert names(fill_node(attrs).introduced_variables) == introduced


def test_spread_after_data_drops_the_binding_but_keeps_the_pattern():
    f = nodes(nodes(parse(comp("<vl-fill vl-name=\"s\" data=\"{ a }\" vl-bind=\"attrs\"></vl-fill>")))[0].body)[0]
    assert f.introduced_variables == [] and f.start_tag.attrs[1].fill_data_pattern is not None


INVALID = ("Invalid <vl-fill> data binding. Use a variable name or one-level destructuring such as "
           "'{ root_attrs, table_attrs as inner_table_attrs, **rest }'.")


@pytest.mark.parametrize("value, message, needle", [
    ("{}", INVALID, "{}"),
    ("{ a,, b }", INVALID, "{ a,, b }"),
    ("{ {a} }", INVALID, "{ {a} }"),
    ("{ a as }", INVALID, "{ a as }"),
    ("", INVALID, None),
    ("{ **rest, a }", "The '**rest' binding must be the last item in a <vl-fill> data binding.", "rest"),
    ("{ a, a as b }", "Cannot read slot-data field 'a' more than once in a <vl-fill> data binding.", "a as"),
    ("{ a as x, b as x }", "Cannot define variable 'x' more than once in a <vl-fill> data binding.", "x }"),
    ("{ rest, **rest }", "Cannot define variable 'rest' more than once in a <vl-fill> data binding.", "rest }"),
    ("{ None }", "<vl-fill> data bindings require valid Python identifiers, got \"None\".", "None"),
    ("{ a as for }", "<vl-fill> data bindings require valid Python identifiers, got \"for\".", "for"),
    ("{ a = 1 }", INVALID, "{ a = 1 }"),
    ("None", "<vl-fill> data bindings require valid Python identifiers, got \"None\".", "None"),
    # The identifier check runs before the position check of the rest item.
    ("{ **class, a }", "<vl-fill> data bindings require valid Python identifiers, got \"class\".", "class"),
    ("{ a, b as a }", "Cannot define variable 'a' more than once in a <vl-fill> data binding.", "a }"),
])
def test_fill_data_errors(value, message, needle):
    src = fill(f" data=\"{value}\"")
    if needle is None:  # the empty value
        span = (src.index("data=") + 6,) * 2
    elif message == INVALID:  # the whole value without quotes
        span = span_of(src, needle)
    else:  # the offending name alone
        s = span_of(src, needle)[0]
        span = (s, s + len(needle.split()[0]))
    fails_with(src, message, span)


# ---- variable scopes --------------------------------------------------------

def test_shadowing_a_context_variable():
    src = "{{ item }}<li vl-for=\"item in items\"></li>"
    fails_with(src, "Cannot define variable 'item' in tag '<li>' - variable name is already taken. Variable "
                    "shadowing is not allowed, use a different name.", span_of(src, "item", 1))


def test_nested_loops_binding_the_same_name():
    src = "<ul vl-for=\"x in a\"><li vl-for=\"x in b\"></li></ul>"
    fails_with(src, "Cannot define variable 'x' in tag '<li>' - variable name is already taken. Variable "
                    "shadowing is not allowed, use a different name.", span_of(src, "x", 1))


TAKEN = ("Cannot define variable '{}' in {} - variable name is already taken. Variable shadowing is not allowed, "
         "use a different name.")


@pytest.mark.parametrize("src, name, label, nth", [
    # The outer tag's clash with a name read after it comes first in the text, and wins over
    # the inner tag's shadowing, which is known earlier.
    ("<ul vl-for=\"v in a\"><li vl-for=\"v in b\"></li></ul>{{ v }}", "v", "tag '<ul>'", 0),
    ("<ul vl-for=\"v in a\"><li vl-for=\"w in b\"></li></ul><p vl-for=\"w in c\"></p>{{ w }}", "w",
     "tag '<li>'", 0),
    ("<ul vl-for=\"v in a\"><li vl-for=\"v in b\"></li><i vl-for=\"u in c\"></i></ul>{{ u }}", "v",
     "tag '<li>'", 1),
    ("<ul vl-for=\"v in a\"></ul><p vl-x=\"<b vl-for='v in c'></b>\"></p>{{ v }}", "v", "tag '<ul>'", 0),
    ("<p vl-x=\"<b vl-for='v in c'></b>\"></p><ul vl-for=\"v in a\"></ul>{{ v }}", "v",
     "nested template attribute", 0),
])
def test_scope_faults_first_in_the_text_wins(src, name, label, nth):
    s = span_of(src, f"{name} in", nth)[0]
    fails_with(src, TAKEN.format(name, label), (s, s + 1))


def test_sibling_loops_may_share_names_and_nfkc_clashes():
    parse("<li vl-for=\"x in a\"></li><li vl-for=\"x in b\"></li>")
    with pytest.raises(SyntaxError):
        parse("{{ \uff58 }}<li vl-for=\"x in xs\"></li>")


def test_loop_element_attributes_see_the_loop_variable():
    n = node("<li vl-for=\"x in xs\" vl-if=\"c\" vl-title=\"x\"></li>")
    assert names(n.used_variables) == ["xs", "c"]
    # vl-if wraps the loop: a name it reads is a context variable and clashes.
    fails_with("<li vl-for=\"x in xs\" vl-if=\"x\"></li>", "Cannot define variable 'x' in tag '<li>' - variable "
               "name is already taken. Variable shadowing is not allowed, use a different name.")


def test_fill_data_binding_reads_nothing():
    f = fill_node(" data=\"{ a }\"")
    assert f.used_variables == []


def test_nested_template_variables_must_not_shadow():
    src = "{{ y }}<p vl-x=\"<li vl-for='y in ys'></li>\"></p>"
    fails_with(src, "Cannot define variable 'y' in tag '<li>' - variable name is already taken. Variable shadowing "
                    "is not allowed, use a different name.".replace("tag '<li>'", "nested template attribute"),
               span_of(src, "y", 1))


def test_two_faults_the_first_check_wins():
    # Name case is checked before attribute rules; duplicates before values.
    fails_with("<VL-if></VL-if>", "Velmo component tag prefixes are lowercase. Write '<vl-if>' instead of "
                                  "'<VL-if>'.")
    fails_with("<p vl-x vl-x></p>", "Duplicate attribute 'vl-x' found. Each attribute name can only appear once "
                                    "(except 'vl-bind').")
    # A bad attribute value is reported before the loop clause of the same tag.
    fails_with("<li vl-else=\"x\" vl-for=\"a, a in b\"></li>",
               "'vl-else' takes no value. Write it as a bare control-flow marker.")


# ---- two faults: the earlier check wins ------------------------------------

TWO_FAULTS = [
    # Start-tag name case before the end tag's.
    ("<VL-x></Vl-x>", "Velmo component tag prefixes are lowercase. Write '<vl-x>' instead of '<VL-x>'.", "VL-x"),
    # End-tag name case before the placement of a fill.
    ("<vl-fill name=\"a\"></vl-FILL>", "Reserved Velmo structural tags are lowercase. Write '</vl-fill>' instead of "
                                      "'</vl-FILL>'.", "vl-FILL"),
    # Fill placement before the client props.
    ("<vl-fill name=\"a\" $vl-props=\"x\"></vl-fill>",
     "Tag '<vl-fill>' must be inside a component tag (e.g., '<vl-component>' or '<vl-MyComp>').",
     "<vl-fill name=\"a\" $vl-props=\"x\">"),
    # Client props before the attribute rules.
    ("<vl-if cond=\"a\" $VL-props=\"p\"></vl-if>",
     "Velmo client directive names are lowercase. Write '$vl-props' or 'vl-$vl-props' instead of '$VL-props'.",
     "$VL-props=\"p\""),
    # Attribute rules before the metadata placement.
    ("<vl-if cond=\"a\" x=\"1\" #vl-key=\"k\"></vl-if>",
     "Tag '<vl-if>' can only have the following attributes: 'cond'. Found invalid attributes: x.",
     "<vl-if cond=\"a\" x=\"1\" #vl-key=\"k\">"),
    # Several attributes of one allowed group are refused before a missing required one.
    ("<vl-for each=\"a in b\" each=\"c in d\"></vl-for>",
     "Tag '<vl-for>' must have only one of the attributes: each, but found multiple: each, each.",
     "<vl-for each=\"a in b\" each=\"c in d\">"),
    # Metadata placement before the duplicate attributes.
    ("<vl-if cond=\"a\" #vl-key=\"k\" #vl-key=\"j\"></vl-if>",
     "'#vl-key' is not supported on '<vl-if>' (line 1, column 17). It belongs on a plain HTML element (the morph "
     "pairing key) or on a component tag (the key of the child instance).", "#vl-key=\"k\""),
    # In the attribute pass the attributes are taken in order: a duplicate before a later group conflict...
    ("<div vl-if=\"a\" vl-if=\"b\" vl-else></div>",
     "Duplicate attribute 'vl-if' found. Each attribute name can only appear once (except 'vl-bind').",
     "vl-if=\"b\""),
    # ... and a logical-name conflict before a later duplicate.
    ("<div title=\"a\" vl-title=\"b\" title=\"c\"></div>",
     "Attributes 'title' and 'vl-title' provide the same logical attribute 'title'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", "vl-title=\"b\""),
    # The combination of the two groups before the values (vl-elif has no value).
    ("<div vl-elif vl-empty></div>",
     "Cannot have 'vl-elif' together with 'vl-empty'. 'vl-elif' has higher priority and will wrap the content "
     "before 'vl-empty'.", "vl-empty"),
    # Values before the component's slots.
    ("<vl-element is=\" \"><vl-fill name=\"x\"></vl-fill></vl-element>",
     "Tag '<vl-element>' static 'is' must have a non-empty value.", "is=\" \""),
    # The component's slots before its sibling order.
    ("<vl-mycomp vl-else>text</vl-mycomp>",
     "Tag '<vl-mycomp>' does not allow a 'default' slot, but body content was provided.", "<vl-mycomp vl-else>"),
    # Sibling order before the grouping of fills.
    (comp("<vl-fill name=\"a\"></vl-fill><div vl-else></div>"),
     "Tag '<vl-else>' must follow one of: <vl-if>, <vl-elif>. Found '<vl-fill>' instead.", "<div vl-else>"),
    # The binding of a tag's attributes runs when its start tag is read: before every check of the finished node.
    ("<vl-for each=\"a, a in b\" x=\"1\"></vl-for>",
     "Cannot define variable 'a' more than once in a '<vl-for>' clause. Use a distinct name for each loop target.",
     ("a", 2)),  # "each" holds the first a
    ("<vl-else cond=\"(\"></vl-else>",  # vl-else's cond is not an expression: the rules refuse it
     "Tag '<vl-else>' can only have the following attributes: ''. Found invalid attributes: cond.",
     "<vl-else cond=\"(\">"),
    ("<vl-if vl-bind=\"x\" cond=\"(\"></vl-if>",
     "'vl-bind' is not supported directly on '<vl-if>'. Put the spread on an element or component inside it, or "
     "write control flow on the spread host (for example, '<div vl-if=\"...\" vl-bind=\"...\">').", "vl-bind=\"x\""),
    # A child is finished before its parent.
    ("<vl-IF cond=\"a\"><p vl-else></p></vl-IF>",
     "Tag '<vl-else>' must follow one of: <vl-if>, <vl-elif>. No previous tag found.", "<p vl-else>"),
    # Scopes are checked after the whole tree.
    ("{{ x }}<li vl-for=\"x in xs\" vl-bind></li>", "'vl-bind' attribute must have a non-empty value.", "vl-bind"),
]


@pytest.mark.parametrize("src, message, needle", TWO_FAULTS)
def test_two_faults_in_the_order_of_the_checks(src, message, needle):
    needle, nth = needle if isinstance(needle, tuple) else (needle, 0)
    fails_with(src, message, span_of(src, needle, nth), user_rules={"vl-mycomp": R(allowed_slots=["footer"])})


# ---- case folding of prefixes and attribute names ------------------------

@pytest.mark.parametrize("src, message, needle", [
    # Ordinary tags and vl-element (any case after the exact prefix) fold attribute names.
    ("<div VL-IF=\"a\" vl-if=\"b\"></div>",
     "Duplicate attribute 'vl-if' found. Each attribute name can only appear once (except 'vl-bind').",
     "vl-if=\"b\""),
    ("<vl-Element is=\"p\" id=\"a\" ID=\"b\"></vl-Element>",
     "Duplicate attribute 'ID' found. Each attribute name can only appear once (except 'vl-bind').", "ID=\"b\""),
    ("<div TITLE=\"a\" vl-title=\"b\"></div>",
     "Attributes 'TITLE' and 'vl-title' provide the same logical attribute 'title'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", "vl-title=\"b\""),
    ("<div vl-Title=\"a\" title=\"b\"></div>",
     "Attributes 'vl-Title' and 'title' provide the same logical attribute 'title'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", "title=\"b\""),
    ("<vl-element is=\"p\" Title=\"a\" vl-TITLE=\"b\"></vl-element>",
     "Attributes 'Title' and 'vl-TITLE' provide the same logical attribute 'title'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", "vl-TITLE=\"b\""),
    # Reserved tags compare exactly, but the logical name still drops the exact prefix.
    ("<vl-slot title=\"a\" vl-title=\"b\"></vl-slot>",
     "Attributes 'title' and 'vl-title' provide the same logical attribute 'title'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", "vl-title=\"b\""),
    # Event attributes pair up only on components.
    ("<div x-on:click=\"a\" vl-x-on:click=\"b\"></div>",
     "Attributes 'x-on:click' and 'vl-x-on:click' provide the same logical attribute 'x-on:click'. Choose one "
     "explicit spelling; use 'vl-bind' for values supplied dynamically.", "vl-x-on:click=\"b\""),
    ("<vl-MyComp @click=\"a\" vl-title=\"b\" title=\"c\"></vl-MyComp>",
     "Attributes 'vl-title' and 'title' provide the same logical attribute 'title'. Choose one explicit spelling; "
     "use 'vl-bind' for values supplied dynamically.", "title=\"c\""),
])
def test_attribute_name_folding(src, message, needle):
    fails_with(src, message, span_of(src, needle))


@pytest.mark.parametrize("src", [
    "<vl-MyComp Title=\"a\" vl-title=\"b\"></vl-MyComp>",     # components keep case: two logical names
    "<vl-slot id=\"a\" ID=\"b\"></vl-slot>",
    "<div VL-title=\"a\" title=\"b\"></div>",                 # VL- is not the prefix: logical name vl-title
    "<div CLASS=\"a\" vl-class=\"b\" STYLE=\"c\" vl-Style=\"d\"></div>",
    "<vl-element is=\"p\" class=\"a\" vl-class=\"b\"></vl-element>",
    "<vl-MyComp x-on:click=\"a\" vl-x-on:click=\"b\"></vl-MyComp>",
])
def test_attribute_name_folding_passes(src):
    parse(src)


EXEMPT_RULES = {"vl-mycomp": R(allowed_attrs=[]), "div": R(allowed_attrs=[])}


@pytest.mark.parametrize("key, on_component, on_div", [
    ("@click", True, False),
    ("vl-@click", True, False),
    ("x-on:click", True, False),
    ("vl-x-on:click", True, False),
    ("x-onclick", False, False),
    ("X-ON:click", False, False),
    ("vl-", False, False),
    ("#vl-key", True, True),
])
def test_rule_exempt_attributes(key, on_component, on_div):
    for tag, exempt in (("vl-MyComp", on_component), ("div", on_div)):
        src = f"<{tag} {key}=\"v\"></{tag}>"
        if exempt:
            parse(src, user_rules=EXEMPT_RULES)
        else:
            fails_with(src, f"Tag '<{tag}>' can only have the following attributes: ''. Found invalid attributes: "
                            f"{key}.", (0, src.index(">") + 1), user_rules=EXEMPT_RULES)


def test_blank_prefixed_client_props_is_judged_as_a_value():
    src = "<vl-card vl-$vl-props=\" \"></vl-card>"
    fails_with(src, "Dynamic attribute 'vl-$vl-props' must have a non-empty value. Write '$vl-props' for a static "
                    "boolean attribute, or give it an expression: vl-$vl-props=\"...\".", span_of(src, "vl-$vl-props=\" \""))


# ---- Unicode White_Space between siblings and in values ------------------

WHITE_SPACE = [0x9, 0xA, 0xB, 0xC, 0xD, 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028, 0x2029, 0x202F,
               0x205F, 0x3000]
# Characters that some definitions call blank but Unicode's White_Space does not.
NOT_WHITE_SPACE = [0x1C, 0x1F, 0x180E, 0x200B, 0x2060, 0xFEFF]


@pytest.mark.parametrize("cp", WHITE_SPACE + NOT_WHITE_SPACE, ids=hex)
def test_white_space_is_unicode_white_space(cp):
    ch, blank = chr(cp), cp in WHITE_SPACE
    sibling = f"<vl-if cond=\"a\"></vl-if>{ch}<vl-else></vl-else>"
    beside_fill = comp(f"<vl-fill name=\"a\"></vl-fill>{ch}")
    value = f"<vl-element is=\"{ch}\"></vl-element>"
    if blank:
        parse(sibling)
        parse(beside_fill)
        fails_with(value, "Tag '<vl-element>' static 'is' must have a non-empty value.", span_of(value, f"is=\"{ch}\""))
    else:
        fails_with(sibling, "Tag '<vl-else>' must follow one of: <vl-if>, <vl-elif>. Found other content in between.",
                   span_of(sibling, "<vl-else>"))
        fails_with(beside_fill, "Text cannot appear next to '<vl-fill>' tags. When a component body contains "
                                "'<vl-fill>' tags, all other content must be inside the fills (whitespace-only text "
                                "is allowed for formatting).", span_of(beside_fill, ch))
        parse(value)


# ---- NFKC versus exact comparisons -----------------------------------------

FW_A = "\uff41"  # FULLWIDTH LATIN SMALL LETTER A: NFKC "a"


@pytest.mark.parametrize("src, message, needle", [
    # Defined names compare in NFKC.
    (comp(f"<vl-fill name=\"s\" data=\"{{ {FW_A}, a }}\"></vl-fill>"),
     "Cannot define variable 'a' more than once in a <vl-fill> data binding.", ("a }", 0)),
    (f"<li vl-for=\"{FW_A}, a in b\"></li>",
     "Cannot define variable 'a' more than once in a '<vl-for>' clause. Use a distinct name for each loop target.",
     ("a in", 0)),
    (comp(f"<vl-fill name=\"s\" fallback=\"{FW_A}\" data=\"{{ a }}\"></vl-fill>"),
     "Cannot define variable 'a' more than once in tag '<vl-fill>'. Use a distinct name for each binding.",
     ("a }", 0)),
    (comp("<vl-fill name=\"s\" fallback=\"a\" data=\"{ a }\"></vl-fill>"),
     "Cannot define variable 'a' more than once in tag '<vl-fill>'. Use a distinct name for each binding.",
     ("a }", 0)),
    (f"{{{{ {FW_A} }}}}<li vl-for=\"a in xs\"></li>",
     "Cannot define variable 'a' in tag '<li>' - variable name is already taken. Variable shadowing is not "
     "allowed, use a different name.", ("a in", 0)),
    (f"<ul vl-for=\"{FW_A} in xs\"><li vl-for=\"a in ys\"></li></ul>",
     "Cannot define variable 'a' in tag '<li>' - variable name is already taken. Variable shadowing is not "
     "allowed, use a different name.", ("a in ys", 0)),
])
def test_names_compare_in_nfkc(src, message, needle):
    s, _ = span_of(src, needle[0], needle[1])
    fails_with(src, message, (s, s + 1))


def test_slot_data_fields_compare_exactly():
    # Read fields are compared as written: a full-width field is another field.
    f = fill_node(f" data=\"{{ {FW_A} as b, a as c }}\"")
    assert names(f.introduced_variables) == ["b", "c"]
    src = "<vl-data><vl-fill name=\"b\" data=\"{ \uff58 }\"></vl-fill></vl-data>"
    fails_with(src, "Slot 'b' on tag '<vl-data>' does not expose a slot-data field named '\uff58'. Available fields: "
                    "x, y.", span_of(src, "\uff58"), user_rules=SLOTS)


# ---- fills: adjacency through control flow and foreign parts --------------

ADJ_TAG = ("Tag '<{}>' cannot appear next to '<vl-fill>' tags. When a component body contains '<vl-fill>' tags, all "
           "other content must be inside the fills.")
ADJ_EXPR = ("Expression cannot appear next to '<vl-fill>' tags. When a component body contains '<vl-fill>' tags, "
            "all other content must be inside the fills.")
ADJ_TEXT = ("Text cannot appear next to '<vl-fill>' tags. When a component body contains '<vl-fill>' tags, all other "
            "content must be inside the fills (whitespace-only text is allowed for formatting).")


@pytest.mark.parametrize("inner, message, needle", [
    ("<p></p>", ADJ_TAG.format("p"), "<p>"),
    ("<div vl-if=\"c\"></div>", ADJ_TAG.format("div"), "<div vl-if=\"c\">"),
    ("{{ x }}", ADJ_EXPR, "{{ x }}"),
    (" hi ", ADJ_TEXT, " hi "),
    ("<vl-for each=\"i in xs\"><vl-fill vl-name=\"i\"/>{{ i }}</vl-for>", ADJ_EXPR, "{{ i }}"),
])
def test_fill_adjacency_looks_into_control_flow(inner, message, needle):
    # The vl-else body is not next to a fill of its own container, so only the component's check sees it.
    src = comp(f"<vl-if cond=\"c\"><vl-fill name=\"a\"/></vl-if><vl-else>{inner}</vl-else>")
    fails_with(src, message, span_of(src, needle))


def test_fill_used_variables_are_not_filtered_by_its_bindings():
    # vl-name reads n and data binds n: on a fill the name stays a context variable, so the binding clashes.
    src = comp("<vl-fill vl-name=\"n\" data=\"{ n }\"></vl-fill>")
    fails_with(src, "Cannot define variable 'n' in tag '<vl-fill>' - variable name is already taken. Variable "
                    "shadowing is not allowed, use a different name.", (src.index("n }"), src.index("n }") + 1))
    f = nodes(nodes(parse(comp("<vl-fill vl-name=\"n\" data=\"m\"></vl-fill>")))[0].body)[0]
    assert (names(f.introduced_variables), names(f.used_variables)) == (["m"], ["n"])


def test_loop_scope_reaches_the_fills_of_a_looping_component():
    src = "<vl-MyComp vl-for=\"x in y\"><vl-fill name=\"s\" data=\"{ x }\"></vl-fill></vl-MyComp>"
    fails_with(src, "Cannot define variable 'x' in tag '<vl-fill>' - variable name is already taken. Variable "
                    "shadowing is not allowed, use a different name.", (src.index("x }"), src.index("x }") + 1))


@pytest.mark.parametrize("src, message, needle", [
    ("<p vl-x=\"<li vl-for='y in ys'></li>\" vl-for=\"y in z\"></p>",
     "Cannot define variable 'y' in nested template attribute - variable name is already taken. Variable "
     "shadowing is not allowed, use a different name.", ("y", 0)),
    # A nested template inside a looping element sees the loop variable.
    ("<p vl-for=\"y in z\" vl-x=\"<li vl-for='y in ys'></li>\"></p>",
     "Cannot define variable 'y' in nested template attribute - variable name is already taken. Variable "
     "shadowing is not allowed, use a different name.", ("y", 1)),
])
def test_nested_template_scope(src, message, needle):
    fails_with(src, message, span_of(src, *needle))


# ---- slots: what suspends the required-slot check ------------------------

REQ = {"vl-req": R(required_slots=["default", "footer"]), "vl-foot": R(required_slots=["footer"]),
       "vl-ab": R(allowed_slots=["a", "b"])}


@pytest.mark.parametrize("src, message", [
    # A dynamic fill outside loops suspends only the per-name check, not the count.
    ("<vl-req><vl-fill vl-name=\"n\"></vl-fill></vl-req>",
     "Tag '<vl-req>' requires 2 slot(s), but only 1 <vl-fill> tag(s) were provided."),
    ("<vl-ab><vl-fill vl-bind=\"x\" name=\"c\"/></vl-ab>", "Tag '<vl-ab>' does not allow a slot named 'c'."),
    ("<vl-foot></vl-foot>", "Tag '<vl-foot>' requires 1 slot(s), but only 0 <vl-fill> tag(s) were provided."),
])
def test_required_and_allowed_slots(src, message):
    needle = "<vl-fill" if "slot named" in message else src[:src.index(">") + 1]
    start = span_of(src, needle)[0]
    fails_with(src, message, (start, src.index(">", start) + 1), user_rules=REQ)


@pytest.mark.parametrize("src", [
    "<vl-foot><vl-fill vl-name=\"n\"></vl-fill></vl-foot>",
    "<vl-ab><vl-fill name=\"c\" vl-bind=\"x\"/></vl-ab>",  # the last of name / vl-name / vl-bind decides
    # Dynamic fills inside control flow are not counted against the free slots.
    "<vl-ab><vl-if cond=\"c\"><vl-fill vl-name=\"n\"/><vl-fill vl-name=\"m\"/><vl-fill vl-name=\"o\"/></vl-if></vl-ab>",
])
def test_slot_rules_that_pass_dynamic(src):
    parse(src, user_rules=REQ)


# ---- loop clauses and conditions ---------------------------------------------

def test_blank_loop_directive_is_refused_as_a_value():
    src = "<li vl-for=\"  \"></li>"
    fails_with(src, "'vl-for' attribute must have a non-empty value.", span_of(src, "vl-for=\"  \""))


@pytest.mark.parametrize("src", ["<vl-for each=\"x in xs\"></vl-for>", "<li vl-for=\"x in xs\"></li>"])
def test_javascript_loops_are_refused_at_the_value(src):
    fails_with(src, "Failed to parse 'each' attribute: JavaScript for-loop variable extraction is not yet "
                    "implemented", span_of(src, "x in xs"), lang="js")


def test_empty_each_fails_in_the_language():
    src = "<vl-for each=\"\"></vl-for>"
    own, d = failure(src)
    assert own.startswith("Failed to parse 'each' attribute: ") and len(own) > len("Failed to parse 'each' attribute: ")
    assert (d.start_index, d.end_index) == (14, 14)


def test_loop_variables_on_a_later_line_and_column():
    # The value starts at line 3, column 15.
    src = "\n\n<li   vl-for=\"x in xs for\n    y in x\"></li>"
    n = nodes(parse(src))[0]
    assert [t.line_col for t in n.introduced_variables] == [(3, 15), (4, 5)]
    assert [(t.content, src.encode()[t.start_index:t.end_index].decode()) for t in n.introduced_variables] == [
        ("x", "x"), ("y", "y")]


def test_condition_comments_are_kept():
    n = node("<vl-if cond=\"a  # hi\"></vl-if>")
    c = n.start_tag.attrs[0]
    assert (c.kind, names(c.used_variables), [x.token.content for x in c.comments]) == (
        tp.HtmlAttrKind.Expression, ["a"], ["# hi"])
    assert [x.token.content for x in parse("<vl-if cond=\"a  # hi\"></vl-if>").comments] == ["# hi"]


def test_fill_data_positions_on_several_lines():
    # The value starts at line 2, column 27: names on its first line shift by that column, later lines keep theirs.
    src = comp("\n  <vl-fill name=\"s\" data=\"{ \u00e9a,\n   b as\n c, **r }\"></vl-fill>")
    f = nodes(nodes(parse(src))[0].body)[0]
    got = [(t.content, t.line_col, src.encode()[t.start_index:t.end_index].decode()) for t in f.introduced_variables]
    assert got == [("\u00e9a", (2, 29), "\u00e9a"), ("c", (4, 2), "c"), ("r", (4, 7), "r")]
    p = f.start_tag.attrs[1].fill_data_pattern
    assert [(x.source.content, x.source.line_col) for x in p.fields] == [("\u00e9a", (2, 29)), ("b", (3, 4))]
    assert p.fields[0].target == p.fields[0].source and p.token.line_col == (2, 27)


# ---- fills beside foreign parts ------------------------------------------

def with_claim(src, control):
    return dict(options=tp.ParseOptions([tp.ForeignSpan(*span_of(src, "{% f %}"), "j", 0, control)]))


def test_non_controlling_foreign_part_beside_fills():
    src = comp("<vl-fill name=\"a\"></vl-fill>{% f %}")
    fails_with(src, "Non-controlling foreign content cannot appear next to '<vl-fill>' tags. The provider must mark "
                    "host control-flow claims and implement fill collection.", span_of(src, "{% f %}"),
               **with_claim(src, False))
    parse(src, **with_claim(src, True))


@pytest.mark.parametrize("src", [
    # A controlling part makes every fill of the body conditional: duplicates are allowed...
    comp("{% f %}<vl-fill name=\"a\"></vl-fill><vl-fill name=\"a\"></vl-fill>"),
    # ... and the required slots are not checked.
    "<vl-foot><vl-fill name=\"x\"></vl-fill>{% f %}</vl-foot>",
])
def test_controlling_foreign_part_relaxes_fill_checks(src):
    parse(src, user_rules=REQ, **with_claim(src, True))
    with pytest.raises(SyntaxError):
        parse(src, user_rules=REQ, **with_claim(src, False))


@pytest.mark.parametrize("src", [
    # The fills of one body say nothing about the bodies inside or around them.
    "<vl-A><vl-fill name=\"x\"><vl-B><p></p><div></div></vl-B></vl-fill></vl-A>",
    "<vl-A><vl-fill name=\"x\"></vl-fill></vl-A><p></p><div></div>",
    "<vl-A><vl-fill name=\"x\"><p></p><div></div></vl-fill><vl-fill name=\"y\"></vl-fill></vl-A>",
    # Fills and control flow that holds only fills form one group.
    "<vl-A><vl-if cond=\"c\"><vl-fill name=\"x\"></vl-fill></vl-if><vl-else><vl-fill name=\"y\"/></vl-else>"
    "<vl-for each=\"i in j\"><vl-fill vl-name=\"i\"/></vl-for><vl-empty/><vl-fill name=\"z\"/></vl-A>",
])
def test_fill_grouping_is_per_body(src):
    parse(src)
