"""A short tour of what velmo_core._rust offers so far: every call below runs
in the native module and prints its result."""
import velmo_core._rust as rust


def section(title):
    print()
    print(f"== {title}")


section("the module")
print("submodules:", rust.__all__)
for name in rust.__all__:
    print(f"  {name}: {getattr(rust, name).__all__}")
tp = rust.template_parser
print("void elements:", sorted(tp.HTML_VOID_ELEMENTS))
print("structural attributes of vl-fill:", sorted(tp.STRUCTURAL_TAG_ATTRIBUTE_NAMES["vl-fill"]))

section("building a syntax tree by hand")
name = tp.Token("p", 1, 2, (1, 2))
start = tp.HtmlStartTag(tp.Token("<p>", 0, 3, (1, 1)), name, [], False, [])
end = tp.HtmlEndTag(tp.Token("</p>", 7, 11, (1, 8)), tp.Token("p", 9, 10, (1, 10)), [])
body = tp.Template([tp.TemplateElement.Text(tp.Text(tp.Token("café", 3, 8, (1, 4))))], None, [], None)
node = tp.Node.WithBody(start, end, body, [], [], [], False)
print("node:", node.name, "->", node.body)
print("equal to a copy:", tp.Template([tp.TemplateElement.Node(node)], None, [], None)
      == tp.Template([tp.TemplateElement.Node(node)], None, [], None))

section("parse_template and compile_template")
source = '<ul>{# the list #}<li vl-for="item in items">{{ item.name }}</li></ul>'
template = tp.parse_template(source)
print("used variables:", [t.content for t in template.used_variables])
print("comments:", [c.value.content for c in template.comments])
print(tp.compile_template(template))
try:
    tp.parse_template("<div>{{ 1 + }}</div>")
except SyntaxError as error:
    print("SyntaxError with", error.diagnostic)

section("safe_eval")
print(rust.safe_eval.safe_eval("user.name.upper()"))

section("browser analysis")
print(tp.analyze_browser_source("count + item.price", "expression"))

section("html_transform")
print(rust.html_transform.transform_html("<div><p>x</p></div>", ["data-root"], ["data-all"]))
print(rust.html_transform.mark_html('<div><template vl-render-id="c2"></template></div>', ["data-cid-c1"],
                                    "vl-render-id"))

section("client_graph")
print(rust.client_graph.canonical_json_and_revision({"b": [1, 2, None], "a": "x"}))

section("ownership")
table = rust.ownership.RecordTable(lambda *fields: {"row": fields}, 2)
table.append(("c1", "root"))
table.append_values(("c2", "c1"))
print("record table:", len(table), list(table))
