"""canonical_json_and_revision against orjson (sorted keys) + hashlib.sha256."""
import hashlib

import orjson

import velmo_core._rust as rust

canonical = rust.client_graph.canonical_json_and_revision


def peer_of(value):
    def peer():
        data = orjson.dumps(value, option=orjson.OPT_SORT_KEYS)
        return data.decode(), hashlib.sha256(data).hexdigest()
    return peer


def client_graph(nodes):
    """A component graph shaped like the framework's: ids, props, children, slots."""
    return {
        "schema": 1,
        "root": "c0",
        "components": {
            f"c{i}": {
                "id": f"c{i}",
                "name": f"app.widgets.Widget{i % 37}",
                "parent": f"c{(i - 1) // 4}" if i else None,
                "props": {"title": f"Item n\u00b0{i}", "count": i * 3, "visible": i % 3 != 0, "weight": 2},
                "children": [f"c{j}" for j in range(4 * i + 1, min(4 * i + 5, nodes))],
                "slots": {"default": [f"s{i}"], "footer": []},
                "events": ["click", "input"] if i % 5 == 0 else [],
            }
            for i in range(nodes)
        },
    }


CASES = []
for label, n in [("small graph (5 nodes)", 5), ("medium graph (500 nodes)", 500), ("large graph (20000 nodes)", 20000)]:
    value = client_graph(n)
    assert canonical(value) == peer_of(value)()
    CASES.append((f"canonical_json {label} vs orjson+sha256", lambda v=value: canonical(v), peer_of(value)))
