"""Compile requests from small tuples, the internal ids the compiler must
give, and the checks that every artifact of a compile must pass."""
import hashlib
import json

import velmo_core._rust as rust

i18n = rust.i18n


def cat(path, source, package="app", locale="en", layer="base", precedence=0, policy=None):
    c = [path, package, layer, precedence, locale, source]
    if policy is not None:
        c.append(policy)
    return c


def request(catalogs, active=("en",), packages=(("app", "en"),), fallbacks=None, formats=None):
    r = {"schema_version": 1, "active_locales": list(active),
         "packages": [[p[0], p[1], list(p[2]) if len(p) > 2 else []] for p in packages],
         "catalogs": [list(c) for c in catalogs]}
    if fallbacks is not None:
        r["fallbacks"] = fallbacks
    if formats is not None:
        r["formats"] = formats
    return json.dumps(r)


def compile_artifact(text, compiler=None):
    return json.loads((compiler or i18n.CatalogCompiler()).compile(text).artifact_json())


def refusal(text):
    try:
        i18n.CatalogCompiler().compile(text)
    except i18n.I18nCompileError as e:
        return json.loads(e.diagnostic_json)
    raise AssertionError("the compile succeeded")


def message_id(locale, key, catalog):
    """catalog: the request's catalog list entry that the output comes from."""
    path, package, layer = catalog[0], catalog[1], catalog[2]
    text = "\0".join(["v1", locale, key, package, layer, path])
    return "velmo-" + hashlib.sha256(text.encode()).hexdigest()[:20]


def term_id(locale, term, catalog):
    path, package, layer = catalog[0], catalog[1], catalog[2]
    text = "\0".join(["v1-term", locale, term, package, layer, path])
    return "velmo-term-" + hashlib.sha256(text.encode()).hexdigest()[:20]


def exact_key(value):
    return "exact-" + hashlib.sha256(value.encode()).hexdigest()


def line_column(text_bytes, offset):
    before = text_bytes[:offset]
    line = before.count(b"\n") + 1
    column = len(before[before.rfind(b"\n") + 1:].decode("utf-8")) + 1
    return line, column


def check_source_maps(artifact, sources):
    """Every source map slices its construct out of its bundle and its authored
    expression out of its catalog (sources: path to source text)."""
    for m in artifact["source_maps"]:
        bundle = artifact["artifacts"][m["generated_locale"]].encode()
        generated = bundle[m["generated_start"]:m["generated_end"]].decode()
        authored = sources[m["authored_path"]].encode()[m["authored_start"]:m["authored_end"]].decode()
        # The entry that holds the range: the last line head before it
        # (continuation lines are indented).
        head = m["generated_start"]
        while True:
            head = bundle.rfind(b"\n", 0, head) + 1
            if head == 0 or bundle[head:head + 1] != b" ":
                break
            head -= 1
        assert bundle[head:].startswith((m["internal_id"] + " = ").encode()), m
        assert b"\n" not in bundle[m["generated_start"]:m["generated_end"]], m
        assert (m["generated_line"], m["generated_column"]) == line_column(bundle, m["generated_start"])
        assert (m["authored_line"], m["authored_column"]) == line_column(sources[m["authored_path"]].encode(),
                                                                         m["authored_start"])
        kind, detail = m["kind"], m["detail"]
        if kind in ("scalar", "slot"):
            assert authored == "$" + detail
            assert generated == ("VELMO_TEXT" if kind == "scalar" else "SLOT") + f"(${detail})"
        elif kind == "number":
            assert authored.startswith("NUMBER(") and generated.endswith(f'profile: "{detail}")')
        elif kind == "public-reference":
            assert authored == detail and generated.startswith("velmo-") and "term" not in generated
        elif kind == "private-term":
            assert authored == detail and generated.startswith("velmo-term-")
        else:
            assert kind in ("plural-selector", "ordinal-selector"), m
            assert generated.startswith("VELMO_PLURAL($")
            assert ("mode: \"ordinal\"" in generated) == (kind == "ordinal-selector")
