"""canonical_json_and_revision against orjson (sorted keys) + hashlib.sha256."""
import hashlib
import random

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


def random_keys_graph(seed=7, count=2250):
    """Dictionaries whose keys never repeat from one to the next (no shape to reuse):
    ASCII words, some with accented letters or a character above U+FFFF."""
    rng = random.Random(seed)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"
    rare = "\u00e9\u00fc\u4e2d\ue000\U0001F600"

    def key():
        word = "".join(rng.choice(alphabet) for _ in range(rng.randint(3, 14)))
        return word + rng.choice(rare) if rng.random() < 0.1 else word

    return [
        {key(): rng.choice([rng.randint(0, 10**9), key(), None, True, [rng.randint(0, 99)]]) for _ in range(rng.randint(1, 12))}
        for _ in range(count)
    ]


CASES = []
for label, n in [("small graph (5 nodes)", 5), ("medium graph (500 nodes)", 500), ("large graph (20000 nodes)", 20000)]:
    value = client_graph(n)
    assert canonical(value) == peer_of(value)()
    CASES.append((f"canonical_json {label} vs orjson+sha256", lambda v=value: canonical(v), peer_of(value)))
value = random_keys_graph()
assert canonical(value) == peer_of(value)()
CASES.append((f"canonical_json random keys ({len(canonical(value)[0]) // 1000} KB) vs orjson+sha256", lambda v=value: canonical(v), peer_of(value)))


def interleaved(rounds=40):
    """Best of `rounds` runs of each side, taken in turn, so that a busy machine
    slows both alike (bench/run.py times one side after the other)."""
    import timeit
    print(f"{'benchmark':<72} {'ours':>12} {'peer':>12} {'ratio':>8}")
    for label, ours, peer in CASES:
        number = max(1, int(0.01 / max(timeit.timeit(ours, number=1), 1e-7)))
        best_ours = best_peer = float("inf")
        for _ in range(rounds):
            best_ours = min(best_ours, timeit.timeit(ours, number=number) / number)
            best_peer = min(best_peer, timeit.timeit(peer, number=number) / number)
        print(f"{label:<72} {best_ours * 1e6:>10.1f}us {best_peer * 1e6:>10.1f}us {best_peer / best_ours:>8.2f}")


if __name__ == "__main__":
    interleaved()
