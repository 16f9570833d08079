"""A one-minute tour of velmo_core: one small call per submodule, each result
printed on a line or two. Run it with `make demo`."""
import json
from collections import namedtuple

from velmo_core._rust import (client_graph, html_transform, i18n, ownership, safe_eval, template_formatter,
                              template_parser)


def section(title):
    print(f"\n== {title}")


def show(label, value):
    print(f"  {label}: {value}")


section("template_parser: parse, inspect, compile")
template = template_parser.parse_template('<ul><li vl-for="item in items">{{ item.name }}</li></ul>')
show("variables the template reads", [t.content for t in template.used_variables])
generated = template_parser.compile_template(template)
show("compile_template", generated.splitlines()[0] + " ... (" + str(len(generated)) + " characters)")
try:
    template_parser.parse_template("<p>{{ 1 + }}</p>")
except SyntaxError as error:
    show("SyntaxError at", (error.diagnostic.code, error.diagnostic.start_line, error.diagnostic.start_column))

section("template_formatter: lay out a template")
print(template_formatter.format_template('<div><p   class="note">Hi {{user.name}}</p></div>'))
plan = template_formatter.prepare_embedded_format("<script>\nlet x=1\n</script>\n")
replies = [("formatted", plan.id, region_id, "let x = 1;\n", "my-js-formatter", None)
           for region_id, *_ in plan.requests]
text, notices, providers = template_formatter.finish_embedded_format(plan, replies)
show("embedded script formatted by", providers)
print(text, end="")

section("safe_eval: every access becomes a helper call")
print(" ", safe_eval.safe_eval("user.name.upper()"))

section("browser source analysis")
show("free names", template_parser.analyze_browser_source("open = !open && items.length", "statement"))
show("members", template_parser.analyze_component_members("$component(({ scope }) => { scope.count++ })"))

section("i18n: a catalog in two locales")
EN = """\
# @param {str} $name - the reader
hello = Hello, { $name }!
# @param {int} $count - unread messages
inbox = { $count ->
    [one] One new message.
   *[other] { NUMBER($count, profile: "plain") } new messages.
}
"""
FR = """\
hello = Bonjour, { $name } !
"""
request = {
    "schema_version": 1,
    "active_locales": ["en", "fr"],
    "fallbacks": {"fr": ["en"]},
    "packages": [{"name": "app", "source_locale": "en"}],
    "catalogs": [
        {"path": "app/en.ftl", "package": "app", "layer": "base", "precedence": 0, "locale": "en", "source": EN},
        {"path": "app/fr.ftl", "package": "app", "layer": "base", "precedence": 0, "locale": "fr", "source": FR},
    ],
    "formats": {"number": {"plain": {}}, "date": {"short": {"length": "short", "input": {"mode": "strict_text"}}}},
}
catalog = i18n.CatalogCompiler().compile(json.dumps(request))
show("revision", catalog.revision[:16] + "...")
name = json.dumps({"name": {"type": "str", "value": "Ann"}})
show("fr hello", catalog.format("fr", "hello", name))
text, selected, fallback = catalog._resolve("fr", "inbox", json.dumps({"count": ["int", "1234"]}))
show("fr inbox", f"{text} (served by {selected}, fallback {fallback})")

section("i18n: numbers, dates and input")
show("format_number fr", catalog.format_number("fr", "plain", "1234567.5"))
show("format_date en", catalog.format_date("en", "short", 2024, 2, 29))
show("parse_number_json fr '1 234,5'", catalog.parse_number_json("fr", "plain", "1\u202f234,5"))
show("parse_number_json en '1,23'", catalog.parse_number_json("en", "plain", "1,23"))
show("parse_date_json en '2/29/2024'", catalog.parse_date_json("en", "short", "2/29/2024"))

section("html_transform")
show("transform_html", html_transform.transform_html("<div><p>x</p></div>", ["data-root"], ["data-v"])[0])
show("mark_html", html_transform.mark_html('<div><template vl-render-id="c2"></template></div>',
                                           ["data-cid-c1"], "vl-render-id"))

section("client_graph")
show("canonical_json_and_revision", client_graph.canonical_json_and_revision({"b": [1, None], "a": "é"}))

section("ownership: a journal of one invocation")
Invocation = namedtuple("Invocation", [f"f{i}" for i in range(14)])
Queue = namedtuple("Queue", "invocation_id enqueued render_id bind_order settle_order state")
journal = ownership.Journal(Invocation, Queue, "active", "enqueued", "rendered")
row = journal.capture(("inv-1", 1, "rel-1") + (None,) * 9, 10)
journal.bind(row, "Card", "r-1", 11, False)
journal.settle(row, 12, "done")
show("queue row", journal.queue(row))
journal.retire_many([row], 12, "retired", "queue-retired", "queue-failed")
show("after retire_many", journal.queue(row))
