"""CompiledCatalog.format of a message with two arguments against the Fluent
runtime for Python (fluent.runtime, isolation off) on the same message and
arguments.

Rows (the peer: FluentBundle.format_pattern with the pattern looked up once):
- two string arguments with a prebuilt args_json text, the way a caller that
  caches its argument text calls it;
- the same with json.dumps of the arguments inside the loop (and json.dumps
  alone, for scale);
- a plural select on an int and a string argument;
- a number formatted with a number profile (NUMBER; the peer formats with
  babel).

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
# @param {str} $site - where
hello = Hello { $name }, welcome to { $site }!
# @param {str} $name - who is greeted
# @param {int} $count - unread messages
inbox = { $count ->
    [one] { $name } has one new message
   *[other] { $name } has new messages
}
# @param {int} $count - unread messages
total = { NUMBER($count, profile: "n") } messages
"""

REQUEST = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
           "catalogs": [["app/en.ftl", "app", "base", 0, "en", SOURCE]], "formats": {"number": {"n": {}}}}
HELLO = {"name": {"type": "str", "value": "Ann"}, "site": {"type": "str", "value": "Velmo"}}
HELLO_JSON = json.dumps(HELLO)
INBOX_JSON = json.dumps({"name": {"type": "str", "value": "Ann"}, "count": {"type": "int", "value": "5"}})
TOTAL_JSON = json.dumps({"count": {"type": "int", "value": "12345"}})


def main():
    catalog = rust.i18n.CatalogCompiler().compile(json.dumps(REQUEST))
    bundle = FluentBundle(["en"], use_isolating=False)
    bundle.add_resource(FluentResource(SOURCE))
    hello, inbox, total = (bundle.get_message(m).value for m in ("hello", "inbox", "total"))
    for message, args_json, pattern, args in (("hello", HELLO_JSON, hello, {"name": "Ann", "site": "Velmo"}),
                                              ("inbox", INBOX_JSON, inbox, {"name": "Ann", "count": 5})):
        text, errors = bundle.format_pattern(pattern, args)
        assert not errors and catalog.format("en", message, args_json).replace("\u2068", "").replace(
            "\u2069", "") == text, (message, text)

    fmt = catalog.format
    peer_hello = {"name": "Ann", "site": "Velmo"}
    rows = [
        ("format, two str arguments, prebuilt JSON", lambda: fmt("en", "hello", HELLO_JSON),
         lambda: bundle.format_pattern(hello, peer_hello)),
        ("format, json.dumps in the loop", lambda: fmt("en", "hello", json.dumps(HELLO)),
         lambda: bundle.format_pattern(hello, peer_hello)),
        ("json.dumps of the arguments alone", lambda: json.dumps(HELLO), None),
        ("format, plural select on an int", lambda: fmt("en", "inbox", INBOX_JSON),
         lambda: bundle.format_pattern(inbox, {"name": "Ann", "count": 5})),
        ("format, NUMBER with a profile", lambda: fmt("en", "total", TOTAL_JSON),
         lambda: bundle.format_pattern(total, {"count": 12345})),
    ]
    print(f"{'benchmark':<44} {'ours':>10} {'peer':>10} {'ratio':>7}")
    for label, ours, peer in rows:
        t_ours = best_time(ours)
        if peer is None:
            print(f"{label:<44} {t_ours * 1e6:>8.3f}us")
            continue
        t_peer = best_time(peer)
        print(f"{label:<44} {t_ours * 1e6:>8.3f}us {t_peer * 1e6:>8.3f}us {t_peer / t_ours:>7.2f}")


if __name__ == "__main__":
    main()
