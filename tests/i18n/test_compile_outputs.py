"""CatalogCompiler.compile past the project graph: bundles, manifest entries
and source maps of each construct, the errors of the source interface, the
reference, slot and format checks in their order, candidate locales, slot
counting, the missing-type findings, and the faults mended on the way
(exponential walks, long chains, source maps found by text search)."""
import json

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from compile_lib import (cat, check_source_maps, compile_artifact, exact_key, i18n, line_column, message_id,
                         refusal, request, term_id)

EN = "app/en.ftl"


def one(source, **kw):
    """A request of one catalog app/en.ftl of package app."""
    return request([cat(EN, source, **kw)])


def no_location(code, message):
    return {"code": code, "message": message, "path": None, "start": None, "end": None, "line": None,
            "column": None, "message_id": None, "related": []}


def located(code, message, source, needle, message_id, path=EN, nth=0):
    """The diagnostic located at the nth occurrence of `needle` in `source`; a
    needle "id =" stands for the identifier of that definition."""
    data = source.encode()
    start = -1
    for _ in range(nth + 1):
        start = data.index(needle.encode(), start + 1)
    width = len(needle[:-2]) if needle.endswith(" =") else len(needle.encode())
    line, column = line_column(data, start)
    return {"code": code, "message": message, "path": path, "start": start, "end": start + width,
            "line": line, "column": column, "message_id": message_id, "related": []}


# ---- constructs: exact bundle, manifest entry and source maps ----

CONSTRUCTS = (
    "# @param {str} $name - Person\n"
    "# @param {int} $n\n"
    "# @param {Slot} $link\n"
    "greet = Hi { $name }, { NUMBER($n, profile: \"compact\") } { $link }\n"
    "    .title = T { -brand } { -brand }\n"
    "-brand = Velmo\n"
    "# @param {Decimal} $d\n"
    "count = { $d ->\n    [0] none\n    [1.50] some\n   *[other] many\n}\n"
    "# @param {int} $k\n"
    "place = { NUMBER($k, type: \"ordinal\") ->\n    [one] first\n   *[other] nth\n}\n"
    "ref = { greet.title } then { count } and { $free }\n"
    "# @param {str} $g\nkind = { $g ->\n    [a] A { $g }\n   *[b] B\n}\n"
)


def test_constructs():
    formats = {"number": {"compact": {}}}
    source = CONSTRUCTS
    c = cat(EN, source)
    a = compile_artifact(request([c], formats=formats))
    ids = {k: message_id("en", k, c) for k in ("greet", "greet.title", "count", "place", "ref", "kind")}
    brand = term_id("en", "brand", c)
    e0, e15 = exact_key("0"), exact_key("1.5")
    lines = {
        ids["greet"]: 'Hi { VELMO_TEXT($name) }, { NUMBER($n, profile: "compact") } { SLOT($link) }',
        ids["greet.title"]: f"T {{ {brand} }} {{ {brand} }}",
        brand: "Velmo",
        ids["count"]: f'{{ VELMO_PLURAL($d, exact: "0:{e0},1.5:{e15}") ->\n    [{e0}] none\n'
                      f"    [{e15}] some\n    *[other] many\n }}",
        ids["place"]: '{ VELMO_PLURAL($k, mode: "ordinal") ->\n    [one] first\n    *[other] nth\n }',
        ids["ref"]: f"{{ {ids['greet.title']} }} then {{ {ids['count']} }} and {{ VELMO_TEXT($free) }}",
        ids["kind"]: "{ $g ->\n    [a] A { VELMO_TEXT($g) }\n    *[b] B\n }",
    }
    assert a["artifacts"] == {"en": "".join(f"{i} = {lines[i]}\n" for i in sorted(lines))}
    assert a["stats"]["linked_outputs"] == 6
    data = source.encode()
    greet = a["manifest"]["en"]["greet"]
    decl = lambda needle, description: {
        "path": EN, "start": data.index(needle.encode()), "end": data.index(needle.encode()) + len(needle.encode()),
        "line": line_column(data, data.index(needle.encode()))[0], "column": 3, "description": description,
        "annotated": True}
    assert greet == {
        "owner": "app", "owner_source_locale": "en", "definition_path": EN,
        "definition_start": data.index(b"greet ="), "definition_end": data.index(b"greet =") + 5,
        "definition_line": 4, "definition_column": 1, "bundle_locale": "en", "internal_id": ids["greet"],
        "contract": {"link": "Slot", "n": "int", "name": "str"},
        "interface": {
            "link": {"type_name": "Slot", "direct": True, "declarations": [decl("@param {Slot} $link", None)]},
            "n": {"type_name": "int", "direct": True, "declarations": [decl("@param {int} $n", None)]},
            "name": {"type_name": "str", "direct": True,
                     "declarations": [decl("@param {str} $name - Person", "Person")]}},
        "selected_layer": "base", "selected_path": EN}
    title = a["manifest"]["en"]["greet.title"]
    assert (title["definition_start"], title["definition_line"], title["definition_column"]) == (
        data.index(b"title"), 5, 6)
    assert title["contract"] == {} and title["internal_id"] == ids["greet.title"]
    ref = a["manifest"]["en"]["ref"]
    assert ref["contract"] == {"d": "Decimal", "free": "scalar"}
    assert ref["interface"]["d"]["direct"] is False and ref["interface"]["free"]["direct"] is True
    free = data.index(b"$free") + 1
    assert ref["interface"]["free"]["declarations"] == [
        {"path": EN, "start": free, "end": free + 4, "line": 18, "column": line_column(data, free)[1],
         "description": None, "annotated": False}]
    # One finding: $free has no declaration (the catalog's policy is "warning").
    assert a["diagnostics"] == [{
        "code": "velmo.i18n.missing-param-type", "severity": "warning",
        "message": 'Message "ref" uses $free without an @param type declaration.', "path": EN, "start": free,
        "end": free + 4, "line": 18, "column": line_column(data, free)[1], "message_id": "ref"}]
    maps = [(m["output"], m["internal_id"], m["kind"], m["detail"]) for m in a["source_maps"]]
    # The term is reached by greet.title and ref: its operations once, under the first output compiled.
    expected = sorted([
        ("greet", ids["greet"], "scalar", "name"), ("greet", ids["greet"], "number", "compact"),
        ("greet", ids["greet"], "slot", "link"),
        ("greet.title", ids["greet.title"], "private-term", "-brand"),
        ("greet.title", ids["greet.title"], "private-term", "-brand"),
        ("count", ids["count"], "plural-selector", "0,1.5"),
        ("place", ids["place"], "ordinal-selector", None),
        ("ref", ids["ref"], "public-reference", "greet.title"), ("ref", ids["ref"], "public-reference", "count"),
        ("ref", ids["ref"], "scalar", "free"), ("kind", ids["kind"], "scalar", "g")], key=lambda t: t[1])
    assert sorted(maps, key=lambda t: t[1]) == expected
    assert [(m["internal_id"], m["authored_start"]) for m in a["source_maps"]] == sorted(
        (m["internal_id"], m["authored_start"]) for m in a["source_maps"])
    check_source_maps(a, {EN: source})
    # The first operation of the first line of the bundle.
    first = a["source_maps"][0]
    assert a["artifacts"]["en"].startswith(first["internal_id"])


def test_only_what_outputs_reach_is_lowered_and_gated():
    # orphan (owned by no package) calls DATETIME and a function lowering refuses: never looked at.
    text = request([cat(EN, "a = A\n"), cat("app/de.ftl", "a = D\norphan = { DATETIME($t) } { F() }\n",
                                                 locale="de")], active=("de",))
    assert compile_artifact(text)["artifacts"]["de"].count("\n") == 1


def test_source_map_of_an_operation_at_the_start_of_a_line():
    c = cat(EN, "m = { $s }\n")
    a = compile_artifact(request([c]))
    (m,) = a["source_maps"]
    head = len(message_id("en", "m", c)) + 3
    assert (m["generated_start"], m["generated_line"], m["generated_column"]) == (head + 2, 1, head + 3)
    assert (m["authored_start"], m["authored_end"], m["authored_line"], m["authored_column"]) == (6, 8, 1, 7)


# ---- errors of the source interface, the reference checks and the gate ----

def _source_case(source, code, message, needle=None, mid=None, nth=0, policy=None, formats=None):
    text = request([cat(EN, source, policy=policy)], formats=formats)
    if needle is None:
        return text, no_location(code, message)
    return text, located(code, message, source, needle, mid, nth=nth)


def _de_case(en, de, code, message, needle=None, mid=None, nth=0, active=("de",)):
    """Owner source in en, a translation in de."""
    text = request([cat(EN, en), cat("app/de.ftl", de, locale="de")], active=active)
    if needle is None:
        return text, no_location(code, message)
    return text, located(code, message, de, needle, mid, path="app/de.ftl", nth=nth)


ERRORS = {
    # Source interface: missing declaration under "error", after the unused check.
    "param missing": _source_case("greeting = Hello { $name }\n", "I18N_PARAM_MISSING",
                                  'message "greeting" uses $name without an @param declaration', "greeting",
                                  "greeting", policy="error"),
    "unused before missing": _source_case("# @param {str} $x\nm = { $y }\n", "I18N_PARAM_UNUSED",
                                          'source message "m" declares unused $x', "m =", "m", policy="error"),
    "own type first": _source_case("# @param {str} $n\na = { $n } { b }\n# @param {int} $n\nb = { NUMBER($n, profile: \"p\") }\n",
                                   "I18N_TRANSITIVE_TYPE_CONFLICT", "$n is inherited as both str and int", "a =", "a"),
    "earlier reference first": _source_case(
        "a = { b } { c }\n# @param {int} $n\nb = { NUMBER($n, profile: \"p\") }\n# @param {str} $n\nc = { $n }\n",
        "I18N_TRANSITIVE_TYPE_CONFLICT", "$n is inherited as both int and str", "a =", "a"),
    "missing private term": _source_case("m = { -brand }\n", "I18N_OWNER_SOURCE_OUTPUT_MISSING",
                                         "source message references missing private term -brand", "m =", "m"),
    "term with variables": _source_case("m = { -brand }\n-brand = { $x }\n", "I18N_UNSUPPORTED_TERM_VARIABLE",
                                        "private term -brand uses variables; parameterized private terms are not "
                                        "supported yet", "m =", "m"),
    "public cycle": _source_case("a = { b }\nb = { a }\n", "I18N_REFERENCE_CYCLE",
                                 'public reference cycle reaches "a"'),
    "cycle through a term": _source_case("a = { -t }\n-t = { a }\n", "I18N_REFERENCE_CYCLE",
                                         'public reference cycle reaches "a"'),
    "term cycle": _source_case("a = { -t }\n-t = { -t }\n", "I18N_REFERENCE_CYCLE",
                               'message/term reference cycle reaches "-t"'),
    "reference to a message no package owns": (
        request([cat(EN, "a = { orphan.title }\norphan = O\n    .title = T\n")], packages=(("app", "en", ["a"]),)),
        no_location("I18N_UNKNOWN_PUBLIC_MESSAGE", 'message "orphan" has no defining package')),
    "attribute missing in the owner source": _source_case("a = { msg.attr }\nmsg = M\n",
                                                          "I18N_OWNER_SOURCE_OUTPUT_MISSING",
                                                          'owner source is missing output "msg.attr"'),
    # Candidate graphs and translations.
    "translation adds a variable": _de_case("x = items\n", "x = { $count } items\n", "I18N_TRANSLATION_VARIABLE_ADDED",
                                            'translation of "x" introduces undeclared variable $count', "count", "x"),
    "translation cycle": _de_case("a = A { b }\nb = B\n", "a = { b }\nb = { a }\n", "I18N_REFERENCE_CYCLE",
                                  'public reference cycle reaches "a"'),
    "translation reference adds an argument": _de_case(
        "a = A\n# @param {int} $n\nb = { NUMBER($n, profile: \"p\") }\n", "a = { b }\nb = B\n",
        "I18N_TRANSLATION_REFERENCE_ARGUMENT_ADDED",
        'translation graph for "a" introduces $n through public reference "b"', "b =", "b"),
    "translation reference changes a type": _de_case(
        "# @param {str} $n\na = { $n }\n# @param {int} $n\nb = { NUMBER($n, profile: \"p\") }\n",
        "a = { $n } { b }\nb = B { NUMBER($n, profile: \"p\") }\n", "I18N_TRANSLATION_REFERENCE_TYPE_CONFLICT",
        'translation graph for "a" needs $n as int, but its source interface declares str', "b =", "b"),
    "translation term with variables": _de_case("a = A\n", "a = { -t }\n-t = { $x }\n", "I18N_UNSUPPORTED_TERM_VARIABLE",
                                                "private term -t uses variables; parameterized private terms are not "
                                                "supported yet", "a =", "a"),
    # Slots (link: Slot, n: int).
    "slot selector": _source_case("# @param {Slot} $link\nm = { $link ->\n   *[a] x\n}\n", "I18N_SLOT_SELECTOR",
                                  "Slot values cannot be selectors", "$link", "m", nth=1),
    "slot in NUMBER": _source_case("# @param {Slot} $link\nm = { NUMBER($link) }\n", "I18N_SLOT_FUNCTION",
                                   "Slot values cannot be passed to authored Fluent functions", "$link", "m", nth=1),
    "slot in FUNC": _source_case("# @param {Slot} $link\nm = { FUNC(1, $link) }\n", "I18N_SLOT_FUNCTION",
                                 "Slot values cannot be passed to authored Fluent functions", "$link", "m", nth=1),
    "slot nested": _source_case("# @param {Slot} $link\nm = { { $link } }\n", "I18N_SLOT_NESTED",
                                "Slot values must be direct standalone placeables", "$link", "m", nth=1),
    "slot missing on a path": _source_case(
        "# @param {Slot} $link\n# @param {int} $n\nm = { $n ->\n    [one] { $link }\n   *[other] here\n}\n",
        "I18N_REQUIRED_SLOT_MISSING", 'translation of "m" omits required Slot $link on a reachable path', "m =",
        "m"),
    "slot only in a term call": _source_case("# @param {Slot} $link\nm = { -t($link) } { $link }\n-t = T\n",
                                             "I18N_PHASE0_SUBSET_EXPRESSION",
                                             "term attributes and term arguments are outside this compiler slice",
                                             "-t($link)", "m"),
    "slot error in a referenced message": _source_case(
        "x = See { y }\n# @param {Slot} $link\ny = { NUMBER($link) }\n", "I18N_SLOT_FUNCTION",
        "Slot values cannot be passed to authored Fluent functions", "$link", "y", nth=1),
    # The format gate, after every output was lowered.
    "DATETIME": _source_case("# @param {datetime} $t\nm = { DATETIME($t, profile: \"short\") }\n",
                             "I18N_FORMAT_UNRATIFIED", "DATETIME in Fluent messages is not available until time-zone "
                             "conversion and browser parity are checked"),
    "the gate comes after every lowering": _source_case(
        "# @param {datetime} $t\na = { DATETIME($t, profile: \"p\") }\n# @param {int} $n\nb = { $n }\n",
        "I18N_FORMAT_REQUIRED", "$n has type int and must use NUMBER or DATETIME", "$n", "b", nth=1),
    "unknown number profile": _source_case("# @param {int} $n\nm = { NUMBER($n, profile: \"nope\") }\n",
                                           "I18N_FORMAT_PROFILE_UNKNOWN", 'unknown number format profile "nope"',
                                           formats={"number": {"p": {}}}),
}


@pytest.mark.parametrize("name", ERRORS)
def test_errors(name):
    text, expected = ERRORS[name]
    assert refusal(text) == expected


def test_internal_term_id_collision():
    # Two catalogs that differ only in precedence give their terms one id.
    text = request([cat(EN, "a = { -t }\n-t = one\n"), cat(EN, "b = { -t }\n-t = two\n", precedence=1)])
    tid = term_id("en", "t", cat(EN, ""))
    assert refusal(text) == no_location("I18N_INTERNAL_ID_COLLISION",
                                        f'internal term ID "{tid}" identifies different terms')


# ---- missing parameter types ----

def _findings(catalogs, **kw):
    return [(d["path"], d["start"], d["message_id"], d["message"]) for d in
            compile_artifact(request(catalogs, **kw))["diagnostics"]]


def test_missing_type_findings():
    src = "b = { $y }\n    .t = { $x } { $z }\na = { $x }\n    .t = { $x }\n# @param {str} $d\nd = { $d }\n"
    data = src.encode()
    at = lambda needle, nth=0: [i for i in range(len(data)) if data.startswith(needle.encode(), i)][nth] + 1
    assert _findings([cat("z.ftl", src), cat("a.ftl", "c = x { $w }\n")]) == [
        ("a.ftl", 9, "c", 'Message "c" uses $w without an @param type declaration.'),
        # In one catalog by position, not by identifier; a variable used in the
        # value and an attribute is found in the value.
        ("z.ftl", at("$y"), "b", 'Message "b" uses $y without an @param type declaration.'),
        ("z.ftl", at("$x"), "b", 'Message "b" uses $x without an @param type declaration.'),
        ("z.ftl", at("$z"), "b", 'Message "b" uses $z without an @param type declaration.'),
        ("z.ftl", at("$x", 1), "a", 'Message "a" uses $x without an @param type declaration.'),
    ]
    # Only the owner source's policy counts, and only owned messages.
    for policy in ("ignore", "warning"):
        found = _findings([cat(EN, "m = { $v }\n", policy=policy),
                           cat("app/de.ftl", "m = { $v }\norphan = { $o }\n", locale="de", policy="warning")],
                          active=("en", "de"))
        assert [f[2] for f in found] == (["m"] if policy == "warning" else [])


def test_missing_type_line_and_column():
    d = compile_artifact(one("m =\n    a\n    é{ $v }\n"))["diagnostics"][0]
    assert (d["line"], d["column"]) == (3, 9)


# ---- candidate locales ----

FALLBACKS = {"de-CH": ["de", "fr"], "de": ["en"]}


def _candidates(de_ch="", de="", fr=None, lib_fr="z = Z\n"):
    """x (app, source en) references z (lib, source fr, defined in fr only)."""
    catalogs = [cat(EN, "x = { z }\n"), cat("lib/fr.ftl", lib_fr, package="lib", locale="fr")]
    for locale, source in (("de-CH", de_ch), ("de", de), ("fr", fr)):
        if source is not None:
            catalogs.append(cat(f"app/{locale}.ftl", source, locale=locale))
    return request(catalogs, active=("de-CH",), packages=(("app", "en"), ("lib", "fr")), fallbacks=FALLBACKS)


def test_candidate_locale_order():
    # de-CH, de, en (z is missing there), then fr: fr serves x and z.
    a = compile_artifact(_candidates(fr="x = X { z }\n"))
    assert {k: v["bundle_locale"] for k, v in a["manifest"]["de-CH"].items()} == {"x": "fr", "z": "fr"}
    # A complete de wins over fr.
    a = compile_artifact(_candidates(de="x = D { z }\nz = Z\n", fr="x = X { z }\n"))
    assert a["manifest"]["de-CH"]["x"]["bundle_locale"] == "de"
    # None complete: the last candidate's incompleteness.
    assert refusal(_candidates()) == no_location("I18N_CANDIDATE_INCOMPLETE", 'locale "fr" is missing "x"')
    # A translation's term missing from its own catalog moves on to the next candidate.
    a = compile_artifact(_candidates(de_ch="x = { -t }\n", de="x = D { z }\nz = Z\n"))
    assert a["manifest"]["de-CH"]["x"]["bundle_locale"] == "de"


def test_missing_term_of_the_last_candidate():
    # A catalog of higher precedence overrides x in en, the only candidate, and lacks the term.
    text = request([cat(EN, "x = X\n"), cat("site/en.ftl", "x = { -brand }\n", package="site", precedence=1)],
                   packages=(("app", "en"), ("site", "en")))
    assert refusal(text) == no_location("I18N_CANDIDATE_INCOMPLETE",
                                        'locale "en" layer "base" is missing private term -brand')


def test_active_locales_fallbacks_and_counts():
    catalogs = [cat(EN, "a = A\nb = B\n"), cat("app/fr.ftl", "a = Fa\n", locale="fr")]
    a = compile_artifact(request(catalogs, active=("fr", "de", "it"), fallbacks={"de": ["fr"], "it": ["fr"]}))
    assert a["stats"]["linked_outputs"] == 6
    assert list(a["manifest"]) == ["de", "fr", "it"]
    # de and it fall back to fr for a and to the source for b: one bundle line each.
    assert {k: v["bundle_locale"] for k, v in a["manifest"]["de"].items()} == {"a": "fr", "b": "en"}
    assert a["manifest"]["de"] == a["manifest"]["it"] == a["manifest"]["fr"]
    assert sorted(a["artifacts"]) == ["en", "fr"]
    assert a["artifacts"]["fr"] == f"{message_id('fr', 'a', catalogs[1])} = Fa\n"


# ---- slot counting ----

@pytest.mark.parametrize("body, ok", [
    ("Click { $link } now", True),
    ("Click { $link } or { $link }", True),
    ("{ $n ->\n    [one] { $link }\n   *[other] { $link } x\n}", True),
    ("{ $n ->\n    [one] { $link }\n   *[other] here\n}", False),
    ("See { y }", True),
    ("{ $n ->\n    [one] { y }\n   *[other] { $n ->\n        [0] { $link }\n       *[other] { y }\n    }\n}", True),
    ("{ FUNC({ $link }) }", False),
    ("{ { $n } } and { $link }", True),
])
def test_slot_counts(body, ok):
    params = "".join(f"# @param {{{t}}} ${v}\n" for t, v in (("Slot", "link"), ("int", "n")) if f"${v}" in body)
    src = f"{params}m = {body}\n# @param {{Slot}} $link\ny = {{ $link }}\n"
    if "{ $n }" in body:
        # An int outside NUMBER is refused by lowering, after the slot checks.
        assert refusal(request([cat(EN, src)]))["code"] == "I18N_FORMAT_REQUIRED"
    elif ok:
        compile_artifact(request([cat(EN, src)]))
    else:
        assert refusal(request([cat(EN, src)]))["code"] == "I18N_REQUIRED_SLOT_MISSING"


# ---- mended faults ----

def test_source_map_is_not_found_by_text_search():
    # alpha's text holds beta's line head; alpha's line comes first in the bundle.
    names = ["alpha", "beta"]
    c = cat(EN, "")
    if message_id("en", "alpha", c) > message_id("en", "beta", c):
        names.reverse()
    first, second = names
    source = f"{first} = {message_id('en', second, c)} = x\n# @param {{str}} $s\n{second} = B {{ $s }}\n"
    a = compile_artifact(request([cat(EN, source)]))
    bundle = a["artifacts"]["en"]
    assert bundle.index(message_id("en", second, c) + " = ") < bundle.index("\n")
    (m,) = a["source_maps"]
    assert m["output"] == second
    assert bundle.encode()[m["generated_start"]:m["generated_end"]] == b"VELMO_TEXT($s)"
    assert m["generated_line"] == 2
    check_source_maps(a, {EN: source})


def _doubling_chain(levels, param_type):
    lines = [f"m{i} = {{ m{i + 1} }} {{ m{i + 1} }}" for i in range(levels)]
    lines.append(f"# @param {{{param_type}}} $v\nm{levels} = {{ $v }}")
    return "\n".join(lines) + "\n"


def test_doubling_chain_is_walked_once_per_message():
    # 2^40 paths through m0: every walk takes each message once, and the
    # placeables m0 would resolve are counted, not walked, before its refusal.
    assert refusal(one(_doubling_chain(40, "str")))["message"] == (
        'output "m0" can fail to format: more than 10000 placeables resolved')
    a = compile_artifact(one(_doubling_chain(11, "str")))
    assert a["stats"]["linked_outputs"] == 12
    m0 = a["manifest"]["en"]["m0"]
    assert m0["contract"] == {"v": "str"}
    assert m0["interface"]["v"]["direct"] is False and len(m0["interface"]["v"]["declarations"]) == 1
    assert a["manifest"]["en"]["m11"]["interface"] == m0["interface"] | {
        "v": m0["interface"]["v"] | {"direct": True}}
    assert len(a["artifacts"]["en"].splitlines()) == 12


def test_slot_counts_saturate():
    # m0 shows the slot 2^70 times: a wrapping count would read 0 and call
    # it missing; it passes the slot check, and only the placeable budget
    # refuses it.
    assert refusal(one(_doubling_chain(70, "Slot")))["message"] == (
        'output "m0" can fail to format: more than 10000 placeables resolved')


def _chain(length):
    return "".join(f"a{i} = {{ a{i + 1} }}\n" for i in range(length - 1)) + f"a{length - 1} = end\n"


def test_long_reference_chain_is_refused():
    assert refusal(one(_chain(100_000))) == no_location(
        "I18N_REFERENCE_DEPTH", 'reference chain is deeper than 500 references at "a500"')


def test_chain_entered_from_its_middle_first_is_still_counted_whole():
    # "a" walks z300..z500 first; z0 then meets z300 already checked, and
    # the 501 references below z0 are still refused.
    chain = "".join(f"z{i} = {{ z{i + 1} }}\n" for i in range(500)) + "z500 = end\n"
    assert refusal(one("a = { z300 }\n" + chain)) == no_location(
        "I18N_REFERENCE_DEPTH", 'reference chain is deeper than 500 references at "z500"')
    a = compile_artifact(one("a = { z300 }\n" + chain.replace("z0 = { z1 }", "z0 = start")))
    assert a["stats"]["linked_outputs"] == 502


def test_chain_at_the_depth_bound_compiles():
    a = compile_artifact(one(_chain(500)))
    assert a["stats"]["linked_outputs"] == 500
    assert refusal(one(_chain(501)))["code"] == "I18N_REFERENCE_DEPTH"


# ---- which catalog defines each output, against the selection rule ----

MESSAGES = ["m", "n", "o"]


@st.composite
def layered_projects(draw):
    """Catalogs of packages p0 and p1 in en and de, each of its own layer (so
    no two define a message in one locale, precedence and layer), holding
    random parts of a few messages."""
    catalogs = []
    for j in range(draw(st.integers(1, 7))):
        package, locale = draw(st.sampled_from(["p0", "p1"])), draw(st.sampled_from(["en", "de"]))
        body = ""
        for m in draw(st.lists(st.sampled_from(MESSAGES), unique=True, max_size=3)):
            attrs = draw(st.lists(st.sampled_from(["a", "b"]), unique=True, max_size=2))
            value = draw(st.booleans()) or not attrs
            body += f"{m} =" + (f" {m} {j}" if value else "") + "".join(f"\n    .{a} = {a} {j}" for a in attrs) + "\n"
        catalogs.append(cat(f"{package}/{draw(st.sampled_from(['x', 'y']))}{j}.ftl", body, package=package,
                            locale=locale, layer=draw(st.sampled_from(["base", "site", "zz"])) + str(j),
                            precedence=draw(st.integers(0, 2))))
    return catalogs


def _outputs(source):
    """The display keys of the outputs that the catalog source defines."""
    out, message = set(), None
    for line in source.splitlines():
        if line.startswith("    ."):
            out.add(f"{message}.{line[5:line.index(' =')]}")
        else:
            message = line[:line.index(" =")]
            if line.rstrip() != f"{message} =":
                out.add(message)
    return out


def _winner(catalogs):
    return max(catalogs, key=lambda c: (c[3], c[2].encode(), c[0].encode()), default=None)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(layered_projects())
def test_each_output_comes_from_the_catalog_the_rule_selects(catalogs):
    packages = [("p0", "en"), ("p1", "en")]
    owners = {}
    for package, _ in packages:  # an earlier package keeps a message both define
        for c in catalogs:
            if c[1] == package and c[4] == "en":
                for key in _outputs(c[5]):
                    owners.setdefault(key.split(".")[0], package)
    text = request(catalogs, active=("en", "de"), packages=packages)
    if not owners:
        return
    manifest = compile_artifact(text)["manifest"]
    defines = {id(c): _outputs(c[5]) for c in catalogs}
    expected_keys = {k for c in catalogs if c[4] == "en" for k in defines[id(c)] if owners[k.split(".")[0]] == c[1]}
    for locale in ("en", "de"):
        assert set(manifest[locale]) == expected_keys
        for key, entry in manifest[locale].items():
            owner = owners[key.split(".")[0]]
            source = _winner([c for c in catalogs if c[1] == owner and c[4] == "en" and key in defines[id(c)]])
            chosen = _winner([c for c in catalogs if c[4] == locale and key in defines[id(c)]]) or _winner(
                [c for c in catalogs if c[4] == "en" and key in defines[id(c)]])
            assert (entry["definition_path"], entry["selected_path"], entry["bundle_locale"]) == (
                source[0], chosen[0], chosen[4]), key


# ---- lowering keeps the meaning: fluent.runtime formats authored and lowered text ----

def _canonical(text):
    import decimal
    d = decimal.Decimal(text).normalize()
    return "0" if d == 0 else format(d, "f")


def _plural(value, exact="", mode="cardinal"):
    text = str(value)
    for item in filter(None, str(exact).split(",")):
        number, key = item.split(":")
        if _canonical(number) == _canonical(text):
            return key
    assert mode == "cardinal"  # fluent.runtime has no ordinal NUMBER to compare with
    return "one" if text == "1" else "other"


STAND_INS = {"VELMO_TEXT": lambda v: v, "SLOT": lambda v: f"<{v}>", "VELMO_PLURAL": _plural}

MEANING = [
    "m =\n    Hello\n    world\n",
    "m =\n    Hello\n\n\n    world\n",
    "m =\n    first\n        second\n",
    "m =\n        deep\n    shallow\n",
    "m = a\r\n  b\r\n\r\n   c\r\n",
    "m =\n    { $s }\n      after a placeable\n",
    "m = x\n    { $s } y\n        z\n",
    "m = { $n ->\n    [one] one\n        line two\n\n      three\n   *[other]\n        many\n          more\n    } tail\n"
    "      end\n",
    "m = { $s ->\n   *[a]\n            deep first\n        then { $link }\n    [b] B { $link }\n}\n",
    "m = { $n ->\n    [0] zero\n    [1.50] one and a half\n    [one] one { -t }\n   *[other] { r.attr } more\n}\n",
    "m = { \"  \" }lead { \"a\\\"b\\\\c\\u00e9\" } { 12.50 } { { $s } }\n    .attr = A { r }\n",
]
CONTEXT = "r = R { -t }\n    .attr = RA\n-t = T\n    multi\n"


def _types(body):
    found = [("int", "n"), ("str", "s"), ("Slot", "link")]
    return "".join(f"# @param {{{t}}} ${v}\n" for t, v in found if f"${v}" in body)


@pytest.mark.parametrize("body", MEANING)
def test_lowering_keeps_the_meaning(body):
    from fluent.runtime import FluentBundle, FluentResource
    source = _types(body) + body + CONTEXT
    c = cat(EN, source)
    a = compile_artifact(request([c]))
    lowered = FluentBundle(["en"], functions=STAND_INS, use_isolating=False)
    lowered.add_resource(FluentResource(a["artifacts"]["en"]))
    authored = FluentBundle(["en"], use_isolating=False)
    authored.add_resource(FluentResource(source))
    for n in (0, 1, 1.5, 2, 3, 11, 22):
        for s in ("a", "b", "z"):
            for key, entry in a["manifest"]["en"].items():
                message, _, attribute = key.partition(".")
                m = authored.get_message(message)
                pattern = m.attributes[attribute] if attribute else m.value
                want, errors = authored.format_pattern(pattern, {"n": n, "s": s, "link": "<link>"})
                assert not errors
                got, errors = lowered.format_pattern(lowered.get_message(entry["internal_id"]).value,
                                                     {"n": n, "s": s, "link": "link"})
                assert not errors
                assert got == want, (key, n, s, a["artifacts"]["en"])
    check_source_maps(a, {EN: source})


# ---- generated projects ----

WORDS = st.sampled_from(["Hi", "é", "x = y", "a.b", "  two", "日本"])


@st.composite
def _pattern(draw, index, count, depth=0):
    """Parts of message m<index>'s pattern: text, variables, NUMBER, references
    to later messages and to the term, selects; the variables it uses."""
    parts, used = [], set()
    for _ in range(draw(st.integers(1, 4))):
        kind = draw(st.sampled_from(["text", "newline", "str", "number", "ref", "term", "select"]))
        if kind == "text":
            parts.append(draw(WORDS))
        elif kind == "newline":
            parts.append("\n" + " " * draw(st.sampled_from([4, 6, 8])) + draw(WORDS))
        elif kind == "str":
            v = draw(st.sampled_from(["s", "t"]))
            used.add(v)
            parts.append(f"{{ ${v} }}")
        elif kind == "number":
            used.add("n")
            parts.append('{ NUMBER($n, profile: "p") }')
        elif kind == "ref" and index + 1 < count:
            j = draw(st.integers(index + 1, count - 1))
            parts.append(f"{{ m{j}{draw(st.sampled_from(['', '.attr']))} }}")
        elif kind == "term":
            parts.append("{ -brand }")
        elif kind == "select" and depth == 0:
            used.add("n")
            keys = draw(st.lists(st.sampled_from(["0", "1.5", "one", "few"]), unique=True, max_size=3))
            variants = []
            for k in keys + ["other"]:
                body, inner = draw(_pattern(index, count, depth + 1))
                used |= inner
                variants.append(f"    {'*' if k == 'other' else ''}[{k}] {body}\n")
            parts.append("{ $n ->\n" + "".join(variants) + "}")
    if not parts:
        parts.append(draw(WORDS))
    return " ".join(parts).replace(" \n", "\n"), used


def _message(index, body, used):
    types = {"s": "str", "t": "str", "n": "int"}
    params = "".join(f"# @param {{{types[v]}}} ${v}\n" for v in sorted(used))
    return f"{params}m{index} = {body}\n    .attr = A{index}\n"


@st.composite
def projects(draw):
    count = draw(st.integers(1, 5))
    en, de = [], []
    for i in range(count):
        body, used = draw(_pattern(i, count))
        en.append(_message(i, body, used))
        if draw(st.booleans()):
            de.append(_message(i, body.replace("Hi", "Hallo"), used).replace("# @param", "# note"))
    return ("".join(en) + "-brand = Velmo\n", "".join(de) + "-brand = Velmo DE\n")


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(projects())
def test_generated_projects(project):
    en, de = project
    text = request([cat(EN, en), cat("app/de.ftl", de, locale="de")], active=("de", "en"),
                   formats={"number": {"p": {}}})
    cold = compile_artifact(text)
    check_source_maps(cold, {EN: en, "app/de.ftl": de})
    compiler = i18n.CatalogCompiler()
    compile_artifact(text, compiler)
    warm = compile_artifact(text, compiler)
    assert warm["stats"]["reused_catalogs"] == 2
    assert warm["revision"] == cold["revision"]
    assert {k: v for k, v in warm.items() if k != "stats"} == {k: v for k, v in cold.items() if k != "stats"}


def test_slot_walk_of_a_long_chain_of_deep_patterns():
    # Each message nests its reference in selects; the slot walk follows the
    # references without stacking one pattern walk on another.
    length, depth = 120, 95
    lines = []
    for i in range(length):
        inner = f"{{ a{i + 1} }}" if i + 1 < length else "{ $link }"
        body = "{ $n ->\n   *[other] " * depth + inner + "\n}" * depth
        params = "# @param {int} $n\n" + ("# @param {Slot} $link\n" if i + 1 == length else "")
        lines.append(f"{params}a{i} = {body}\n")
    # The walks finish; the resolver could not go that deep, so the output is refused.
    assert refusal(request([cat(EN, "".join(lines))]))["message"] == (
        'output "a0" can fail to format: references nested more than 600 levels deep')
