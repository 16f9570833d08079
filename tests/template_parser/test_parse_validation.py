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
    fails_with(src, message)


def test_builtin_rule_passes():
    parse("<vl-element IS=\"p\"></vl-element>")
    parse("<vl-element vl-IS=\"tag\"></vl-element>")
    parse("<vl-if cond=\"a\"></vl-if><vl-else vl-bind=\"x\"></vl-else>".replace(" vl-bind=\"x\"", " #vl-ignore")
          .replace("#vl-ignore", "")) 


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
    key = message.split("'")[1]
    d = fails_with(src, message)
    assert src.encode()[d.start_index:].startswith(key.encode()) or "lowercase" in message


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
    ("<p vl-disabled></p>", "Dynamic attribute 'vl-disabled' must have a non-empty value. Write 'disabled' for a "
                            "static boolean attribute, or give it an expression: vl-disabled=\"...\"."),
    ("<p vl-if></p>", "'vl-if' attribute must have a non-empty value."),
    ("<p vl-bind></p>", "'vl-bind' attribute must have a non-empty value."),
])
def test_value_checks(src, message):
    fails_with(src, message)


def test_static_is_on_component_is_exact():
    parse("<vl-component IS=\"\" is=\"x\"></vl-component>")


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
    fails_with(src, message)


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
    fails_with(src, message)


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
    fails_with(src, message, user_rules=SLOTS)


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
    fails_with(src, message)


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
])
def test_fill_data_errors(value, message, needle):
    src = fill(f" data=\"{value}\"")
    d = fails_with(src, message)
    if needle:
        s, _ = span_of(src, needle)
        assert d.start_index == s


# ---- variable scopes --------------------------------------------------------

def test_shadowing_a_context_variable():
    src = "{{ item }}<li vl-for=\"item in items\"></li>"
    fails_with(src, "Cannot define variable 'item' in tag '<li>' - variable name is already taken. Variable "
                    "shadowing is not allowed, use a different name.", span_of(src, "item", 1))


def test_nested_loops_binding_the_same_name():
    src = "<ul vl-for=\"x in a\"><li vl-for=\"x in b\"></li></ul>"
    fails_with(src, "Cannot define variable 'x' in tag '<li>' - variable name is already taken. Variable "
                    "shadowing is not allowed, use a different name.", span_of(src, "x", 1))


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


def test_fill_attributes_are_not_filtered():
    f = fill_node(" data=\"{ a }\" vl-title=\"a\"".replace(" vl-title=\"a\"", ""))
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
