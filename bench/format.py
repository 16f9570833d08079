"""CompiledCatalog.format of a message with two arguments against the Fluent
runtime for Python (fluent.runtime, isolation off) on the same message and
arguments.

Rows:
- ours with a prebuilt args_json text, the way a caller that caches its
  argument text calls it;
- ours with json.dumps of the arguments inside the loop (and json.dumps alone,
  for scale);
- a select-free message with one argument;
- FluentBundle.format_pattern with the message's pattern looked up once.

Run after `make build`: PYTHONPATH=build/pkg .venv/bin/python bench/format.py
"""
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from fluent.runtime import FluentBundle, FluentResource  # noqa: E402

from run import best_time  # noqa: E402

import velmo_core._rust as rust  # noqa: E402

SOURCE = """\
# @param {str} $name - who is greeted
# @param {int} $count - unread messages
inbox = Hello { $name }, you have { $count ->
    [one] one new message
   *[other] { $count } new messages
}
# @param {str} $name - who is greeted
hello = Hello, { $name }!
"""

REQUEST = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
           "catalogs": [["app/en.ftl", "app", "base", 0, "en", SOURCE]]}
ARGS = {"name": {"type": "str", "value": "Ann"}, "count": {"type": "int", "value": "5"}}
ARGS_JSON = json.dumps(ARGS)
HELLO_JSON = json.dumps({"name": {"type": "str", "value": "Ann"}})
PEER_ARGS = {"name": "Ann", "count": 5}


def main():
    catalog = rust.i18n.CatalogCompiler().compile(json.dumps(REQUEST))
    try:
        expected = catalog.format("en", "inbox", ARGS_JSON)
    except rust.i18n.I18nCompileError as e:
        print(f"the compiler wrote no output to format ({e.code}); nothing to time")
        return
    bundle = FluentBundle(["en"], use_isolating=False)
    bundle.add_resource(FluentResource(SOURCE))
    pattern = bundle.get_message("inbox").value
    hello = bundle.get_message("hello").value
    peer_text, errors = bundle.format_pattern(pattern, PEER_ARGS)
    assert not errors
    print(f"ours: {expected!r}\npeer: {peer_text!r}")

    fmt = catalog.format
    rows = [
        ("format, prebuilt args_json", lambda: fmt("en", "inbox", ARGS_JSON),
         lambda: bundle.format_pattern(pattern, PEER_ARGS)),
        ("format, json.dumps in the loop", lambda: fmt("en", "inbox", json.dumps(ARGS)),
         lambda: bundle.format_pattern(pattern, PEER_ARGS)),
        ("json.dumps of the arguments alone", lambda: json.dumps(ARGS), None),
        ("format, one argument, no select", lambda: fmt("en", "hello", HELLO_JSON),
         lambda: bundle.format_pattern(hello, {"name": "Ann"})),
    ]
    print(f"{'benchmark':<40} {'ours':>10} {'peer':>10} {'ratio':>7}")
    for label, ours, peer in rows:
        t_ours = best_time(ours)
        if peer is None:
            print(f"{label:<40} {t_ours * 1e6:>8.3f}us")
            continue
        t_peer = best_time(peer)
        print(f"{label:<40} {t_ours * 1e6:>8.3f}us {t_peer * 1e6:>8.3f}us {t_peer / t_ours:>7.2f}")


if __name__ == "__main__":
    main()
