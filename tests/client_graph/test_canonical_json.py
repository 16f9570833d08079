"""canonical_json_and_revision: exact canonical text, its SHA-256, and refusals."""
import enum
import hashlib
import json
import math
import re

import pytest
from hypothesis import given, settings, strategies as st

import velmo_core._rust as rust

canonical = rust.client_graph.canonical_json_and_revision
MAX = 2**53 - 1
DEPTH_LIMIT = 10000


def units(s):
    return s.encode("utf-16-be", "surrogatepass")


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


class Color(enum.IntEnum):
    RED = 7


class MyFloat(float):
    pass


class MyStr(str):
    def __str__(self):
        return "not used"


class MyList(list):
    def __iter__(self):
        return iter(["not used"])


class MyDict(dict):
    def items(self):
        return [("not", "used")]


@pytest.mark.parametrize(
    "value, text",
    [
        ({"b": 1, "a": [True, None, 2.0]}, '{"a":[true,null,2],"b":1}'),
        (None, "null"),
        (True, "true"),
        (False, "false"),
        (0, "0"),
        (MAX, "9007199254740991"),
        (3.0, "3"),
        (-0.0, "0"),
        (float(MAX), "9007199254740991"),
        (Color.RED, "7"),
        (MyFloat(4.0), "4"),
        ([], "[]"),
        ({}, "{}"),
        ("", '""'),
        ([[], {}, [[]]], "[[],{},[[]]]"),
        (MyStr("s"), '"s"'),
        (MyList([1, 2]), "[1,2]"),
        (MyDict(z=1, y=2), '{"y":2,"z":1}'),
        # Escapes: quote, backslash, the five short forms, other controls as \u00xx.
        ('"\\', r'"\"\\"'),
        ("\b\t\n\f\r", r'"\b\t\n\f\r"'),
        ("\x00\x01\x1f", r'"\u0000\u0001\u001f"'),
        # Copied as they are: /, DEL, non-ASCII, line and paragraph separators.
        ("/\x7f\u00e9\u2028\u2029\uffff", '"/\x7f\u00e9\u2028\u2029\uffff"'),
        ("\U0001F600", '"\U0001F600"'),
        # Surrogates: a lone one is escaped; a high+low pair becomes one character.
        ("\ud800", r'"\ud800"'),
        ("\udfff", r'"\udfff"'),
        ("a\ud83d\ude00b", '"a\U0001F600b"'),
        ("\ude00\ud83d", r'"\ude00\ud83d"'),
        ("\ud83d\ud83d\ude00", '"\\ud83d\U0001F600"'),
    ],
)
def test_exact_text(value, text):
    assert canonical(value) == (text, sha(text))


# Strings of 17 to 64 bytes are checked a word at a time and copied whole when
# nothing needs an escape: an escape or a non-ASCII character at either end of
# the words, and the lengths on either side of that range.
@pytest.mark.parametrize("length", [16, 17, 23, 24, 25, 63, 64, 65])
@pytest.mark.parametrize("odd", ['"', "\\", "\n", "\x1f", "\u00e9", "\U0001F600", "a"])
@pytest.mark.parametrize("at", [0, -1, 8])
def test_medium_strings_with_one_odd_character(length, odd, at):
    chars = ["x"] * length
    chars[at] = odd
    s = "".join(chars)
    expected = reference([s, {s: s}])
    assert canonical([s, {s: s}]) == (expected, sha(expected))


# Strings and keys of up to 16 bytes are checked for escapes through four
# overlapping 4-byte windows at once: one odd character at every place, for
# every length up to 16, as a value and as a key (keys of a shape seen before
# and of one never seen).
@pytest.mark.parametrize("length", range(1, 17))
@pytest.mark.parametrize("odd", ['"', "\\", "\n", "\x00", "\x1f", " ", "\x7f", "\u00e9", "\U0001F600"])
def test_short_strings_with_one_odd_character_anywhere(length, odd):
    for at in range(length):
        chars = ["k"] * length
        chars[at] = odd
        s = "".join(chars)
        value = [s, {s: s, "z": 0}, {s: 1, "z": s}, {"z": 2, s: [s]}]
        expected = reference(value)
        assert canonical(value) == (expected, sha(expected))


# null, true and false are written from one table without a branch on which:
# each of them, in every place a value is written (the root, a list frame, a
# short list in place, a small, a shaped and a large dictionary).
@pytest.mark.parametrize("constant, text", [(None, "null"), (True, "true"), (False, "false")])
def test_constants_in_every_place(constant, text):
    wide = {f"k{i:02d}": constant for i in range(20)}
    value = [constant, [constant, {"a": 1}], {"b": [constant, 1], "a": constant}, {"b": constant, "a": constant},
             {"b": 2, "a": constant}, wide, {"x": [[constant]], "y": constant}]
    expected = reference(value)
    assert canonical(constant) == (text, sha(text))
    assert canonical(value) == (expected, sha(expected))
    assert canonical([{"k": v} for v in (None, True, False, 0, "s", [])])[0] == \
        '[{"k":null},{"k":true},{"k":false},{"k":0},{"k":"s"},{"k":[]}]'


def test_docstring_example_bytes():
    text, revision = canonical({"b": 1, "a": [True, None, 2.0]})
    assert len(text.encode()) == 25
    assert revision == hashlib.sha256(b'{"a":[true,null,2],"b":1}').hexdigest()


@pytest.mark.parametrize(
    "keys, order",
    [
        # UTF-16 units: U+1F600 is D83D DE00, below U+FFFF (and U+E000).
        (["\uffff", "\U0001F600"], ["\U0001F600", "\uffff"]),
        (["\ue000", "\U0010FFFF", "\ud7ff"], ["\ud7ff", "\U0010FFFF", "\ue000"]),
        (["b", "aa", "a"], ["a", "aa", "b"]),
        (["a", "B", "A", "b"], ["A", "B", "a", "b"]),
        (["\u00e9", "z", "\u0800"], ["z", "\u00e9", "\u0800"]),
        # Keys with lone surrogates sort by their units among the others.
        (["\uffff", "\udc00", "\ud800", "a"], ["a", "\ud800", "\udc00", "\uffff"]),
        (["\ud83d\ude01", "\U0001F600"], ["\U0001F600", "\ud83d\ude01"]),
    ],
)
def test_key_order_by_utf16_units(keys, order):
    text, _ = canonical({k: 0 for k in keys})
    pairs = json.loads(text, object_pairs_hook=list)
    assert [units(k) for k, _ in pairs] == [units(k) for k in order]


@pytest.mark.parametrize(
    "value",
    [
        {"\ud83d\ude00": 1, "\U0001F600": 2},
        {"\U0001F600": 2, "\ud83d\ude00": 1},
        [0, {"a": {"x\ud83d\ude00": 1, "x\U0001F600": 2}}],
    ],
)
def test_keys_with_equal_utf16_text_are_refused(value):
    # Both would print as the same key and a reader would keep only one entry.
    with pytest.raises(ValueError, match="two keys with the same UTF-16 text"):
        canonical(value)


def test_lone_surrogate_key_next_to_distinct_key_is_kept():
    text, _ = canonical({"\ud83d": 1, "\U0001F600": 2})
    assert text == '{"\\ud83d":1,"\U0001F600":2}'


RANGE = "integer is outside the client-graph range"
NOT_INT = "number is not a decoded integer"
KEYS = "client-graph object keys must be strings"


@pytest.mark.parametrize(
    "value, message",
    [
        (MAX + 1, RANGE),
        (-1, RANGE),
        (2**63, RANGE),
        (2**64, RANGE),
        (-(2**70), RANGE),
        (-1.0, RANGE),
        (float(MAX + 1), RANGE),
        (1e300, RANGE),
        (1.5, NOT_INT),
        (-0.5, NOT_INT),
        (float("nan"), NOT_INT),
        (float("inf"), NOT_INT),
        (float("-inf"), NOT_INT),
        ({1: 1}, KEYS),
        ({"a": 1, None: 2}, KEYS),
        ((1,), "unsupported client-graph JSON value tuple"),
        ({1}, "unsupported client-graph JSON value set"),
        (b"x", "unsupported client-graph JSON value bytes"),
        (object(), "unsupported client-graph JSON value object"),
        (Color, "unsupported client-graph JSON value EnumType"),
        ([1, [2, (3,)]], "unsupported client-graph JSON value tuple"),
    ],
)
def test_refusals(value, message):
    with pytest.raises(ValueError) as info:
        canonical(value)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "value, message",
    [
        # Depth first in output order: the earlier item fails first.
        ([1.5, -1], NOT_INT),
        ([-1, 1.5], RANGE),
        # Keys are sorted before values are written: "a" comes first.
        ({"b": 1.5, "a": -1}, RANGE),
        # Every key of a dict is examined before any of its values.
        ({"a": 1.5, 2: 0}, KEYS),
        ({"a": {1: 0}, "b": (1,)}, KEYS),
    ],
)
def test_first_error_wins(value, message):
    with pytest.raises(ValueError, match=message):
        canonical(value)


def test_deep_nesting_is_iterative_and_bounded():
    value = []
    for _ in range(DEPTH_LIMIT - 1):
        value = [value]
    text, _ = canonical(value)
    assert text == "[" * DEPTH_LIMIT + "]" * DEPTH_LIMIT
    deep = {"k": value}
    with pytest.raises(ValueError, match=r"^client-graph value is nested more than 10000 levels deep$"):
        canonical(deep)
    for _ in range(200000):
        deep = [deep]
    with pytest.raises(ValueError, match="nested more than"):
        canonical(deep)


# Short lists of plain items are written in place of a frame; the depth limit
# still counts them, wherever they sit (a shaped dictionary, a small one, a list).
@pytest.mark.parametrize("leaf, leaf_text", [([], "[]"), ([1, "x", None], '[1,"x",null]'), ({}, "{}")])
@pytest.mark.parametrize("wrap, head, tail", [
    (lambda v: {"b": 1, "k": v}, '{"b":1,"k":', "}"),
    (lambda v: {"k": v}, '{"k":', "}"),
    (lambda v: ["x", v], '["x",', "]"),
])
@pytest.mark.parametrize("extra", [0, 1])
def test_depth_limit_counts_short_lists_written_in_place(leaf, leaf_text, wrap, head, tail, extra):
    value = leaf
    levels = DEPTH_LIMIT - 1 + extra
    for _ in range(levels):
        value = wrap(value)
    if extra:
        with pytest.raises(ValueError, match=r"^client-graph value is nested more than 10000 levels deep$"):
            canonical(value)
    else:
        assert canonical(value)[0] == head * levels + leaf_text + tail * levels


def make_cycles():
    a = []
    a.append(a)
    d = {}
    d["self"] = d
    outer = [1, {"x": []}]
    outer[1]["x"].append(outer)
    late = [[[]]]
    late[0][0].append(late[0])
    return [a, d, outer, late, [0, late]]


@pytest.mark.parametrize("value", make_cycles())
def test_cycles_are_refused(value):
    with pytest.raises(ValueError, match=r"^client-graph value contains itself"):
        canonical(value)


def long_cycle(length, width):
    """A cycle of `length` dicts, each with `width` other keys, entered under a few lists."""
    nodes = [{f"w{j}": j for j in range(width)} for _ in range(length)]
    for i, node in enumerate(nodes):
        node["next"] = nodes[(i + 1) % length]  # "next" sorts first
    return [[[nodes[0]]]]


@pytest.mark.parametrize("length", [1, 2, 15, 16, 17, 40, 3000])
def test_cycles_are_found_where_they_close(length):
    with pytest.raises(ValueError, match=r"^client-graph value contains itself"):
        canonical(long_cycle(length, 3))


def test_cycle_through_a_wide_dict_is_found_without_copying_it_level_by_level():
    # Collecting every entry of a 5,000-key dict at each of 10,000 levels would
    # take gigabytes before the depth bound noticed the cycle.
    import resource
    wide = {}
    for i in range(5000):
        wide[f"k{i}"] = wide
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with pytest.raises(ValueError, match=r"^client-graph value contains itself"):
        canonical(wide)
    with pytest.raises(ValueError, match=r"^client-graph value contains itself"):
        canonical(long_cycle(2, 5000))
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 256 * 1024  # KiB


def test_shared_containers_on_separate_deep_paths_are_not_cycles():
    # The same list sits at depth 30 under two siblings: it leaves the path
    # between the two visits.
    shared = [1]
    branch = shared
    for _ in range(28):
        branch = [branch]
    value = {"a": branch, "b": [branch], "c": shared}
    expected = "[" * 29 + "1" + "]" * 29
    assert canonical(value)[0] == '{"a":' + expected + ',"b":[' + expected + '],"c":[1]}'


def test_shared_but_acyclic_values_are_written_twice():
    shared = {"a": [1]}
    assert canonical([shared, shared])[0] == '[{"a":[1]},{"a":[1]}]'


def test_error_before_a_cycle_wins():
    a = [1.5]
    a.append(a)
    with pytest.raises(ValueError, match=NOT_INT):
        canonical(a)


def test_arguments():
    assert canonical(value=[1]) == ("[1]", sha("[1]"))
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'value'"):
        canonical()
    with pytest.raises(TypeError):
        canonical(1, 2)
    assert canonical.__text_signature__ == "(value)"
    assert canonical.__doc__.startswith(
        "Canonicalize one strict client-graph JSON value and hash those exact bytes.")


# ---- differential tests ----

def reference(value):
    """The canonical rules in plain Python, over json.dumps for the scalars."""
    if isinstance(value, list):
        return "[" + ",".join(reference(v) for v in value) + "]"
    if isinstance(value, dict):
        items = sorted(value.items(), key=lambda kv: kv[0].encode("utf-16-be", "surrogatepass"))
        return "{" + ",".join(reference(k) + ":" + reference(v) for k, v in items) + "}"
    if isinstance(value, float):
        return str(int(value))
    return json.dumps(value, ensure_ascii=False)


safe_text = st.text(st.characters(exclude_categories=["Cs"]))
integers = st.integers(min_value=0, max_value=MAX)
whole_floats = st.integers(min_value=0, max_value=MAX).map(float)
scalars = st.none() | st.booleans() | integers | whole_floats | safe_text
json_values = st.recursive(
    scalars,
    lambda inner: st.lists(inner, max_size=5) | st.dictionaries(safe_text, inner, max_size=5),
    max_leaves=40,
)


@settings(max_examples=400, deadline=None)
@given(json_values)
def test_matches_json_module_and_hashlib(value):
    text, revision = canonical(value)
    assert text == reference(value)
    assert revision == hashlib.sha256(text.encode()).hexdigest()


# Where the key order cannot differ (no key holds a character at or above
# U+E000), the text is exactly what the json module writes.
bmp_low_text = st.text(st.characters(max_codepoint=0xD7FF))
low_values = st.recursive(
    st.none() | st.booleans() | integers | bmp_low_text,
    lambda inner: st.lists(inner, max_size=5) | st.dictionaries(bmp_low_text, inner, max_size=5),
    max_leaves=40,
)


@settings(max_examples=300, deadline=None)
@given(low_values)
def test_equals_json_dumps_where_rules_agree(value):
    expected = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    assert canonical(value) == (expected, hashlib.sha256(expected.encode()).hexdigest())


@settings(max_examples=300, deadline=None)
@given(st.dictionaries(st.text(), st.integers(0, 9), max_size=8))
def test_any_keys_including_surrogates_sort_by_units(value):
    text, revision = canonical(value)
    # Decoding our text back (surrogate escapes restore the lone units) gives the keys in unit order.
    decoded = json.loads(text, object_pairs_hook=list)
    assert [units(k) for k, _ in decoded] == sorted(units(k) for k in value)
    assert revision == hashlib.sha256(text.encode()).hexdigest()


@settings(max_examples=200, deadline=None)
@given(st.text())
def test_strings_round_trip_through_json_loads(s):
    text, _ = canonical(s)
    assert units(json.loads(text)) == units(s)


# Dictionaries that share key objects (as literal keys do) reuse the key order
# of an earlier dictionary of the same shape; these cases walk every way such
# a dictionary can differ from the one before it.
POOL = ["id", "name", "\U0001F600", "\uffff", "a", "aa", "B", "\ud800", "x" * 20, "k", "", "q\"\n\\", "seventeen-bytes!!"]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.lists(st.sampled_from(range(len(POOL))), min_size=0, max_size=8, unique=True), max_size=12))
def test_dicts_sharing_key_objects(orders):
    value = [{POOL[i]: n for n, i in enumerate(order)} for order in orders]
    text, _ = canonical(value)
    assert text == full_reference(value)
    decoded = json.loads(text, object_pairs_hook=list)
    for pairs, d in zip(decoded, value):
        assert [units(k) for k, _ in pairs] == sorted(units(k) for k in d)
        assert [v for _, v in pairs] == [d[k] for k in sorted(d, key=units)]


# Dictionaries of a few shapes nested in each other: a dictionary of a cached
# shape is written from its values in key order, and from its first container
# value on under a frame, with the keys' written forms holding their commas.
@settings(max_examples=200, deadline=None)
@given(st.data())
def test_shaped_dicts_with_container_values(data):
    orders = data.draw(st.lists(st.lists(st.sampled_from(range(len(POOL))), min_size=2, max_size=7, unique=True),
                                min_size=1, max_size=3))
    leaf = st.none() | st.booleans() | st.integers(0, 99) | st.text(max_size=3) | st.sampled_from([(1,), -1])

    def shaped(inner):
        return st.tuples(st.sampled_from(orders), st.lists(inner, min_size=7, max_size=7)).map(
            lambda pair: {POOL[i]: v for i, v in zip(*pair)})

    assert_matches_reference(data.draw(
        st.recursive(leaf, lambda inner: st.lists(inner, max_size=4) | shaped(inner), max_leaves=40)))


@pytest.mark.parametrize(
    "second, text",
    [
        ({"b": 3, "a": 4, "c": 5}, '{"a":4,"b":3,"c":5}'),       # same shape
        ({"a": 3, "b": 4, "c": 5}, '{"a":3,"b":4,"c":5}'),       # same keys, other order
        ({"b": 3, "a": 4, "d": 5}, '{"a":4,"b":3,"d":5}'),       # differs at the last key
        ({"d": 3, "a": 4, "c": 5}, '{"a":4,"c":5,"d":3}'),       # differs at the first key
        ({"b": 3, "a": 4, "\ud800": 5}, '{"a":4,"b":3,"\\ud800":5}'),
    ],
)
def test_shape_reuse_and_mismatch(second, text):
    first = {"b": 1, "a": 2, "c": 0}
    assert canonical([first, second, first])[0] == '[{"a":2,"b":1,"c":0},' + text + ',{"a":2,"b":1,"c":0}]'


def test_key_error_after_a_matching_prefix():
    with pytest.raises(ValueError, match=KEYS):
        canonical([{"b": 1, "a": 2, "c": 0}, {"b": 1, "a": 2, 3: 0}])
    # The workspace is clean afterwards.
    assert canonical([{"b": 1, "a": 2, "c": 0}])[0] == '[{"a":2,"b":1,"c":0}]'


def test_no_references_kept_after_success_or_error():
    import sys
    kept = ["kept"]
    key = "".join(["shared", "key"])
    good = [{key: kept, "b": 1, "c": 2}, {key: kept, "b": 1, "c": 2}]
    bad = [{key: kept, "b": 1, "c": 2}, {key: kept, "b": (1,), "c": 2}]
    before = sys.getrefcount(kept), sys.getrefcount(key)
    for _ in range(50):
        canonical(good)
        with pytest.raises(ValueError, match="tuple"):
            canonical(bad)
    assert (sys.getrefcount(kept), sys.getrefcount(key)) == before


# Keys built from characters whose UTF-8 lead bytes disagree with UTF-16 order
# (U+E000..U+FFFF against supplementary characters), NULs that look like
# padding, and long shared prefixes; dictionaries past 16 keys and past 64
# keys take the other sort paths.
KEY_CHARS = ["a", "b", "\x00", "\u00e9", "\ud7ff", "\ue000", "\uffff", "\U0001F600", "\U0010FFFF"]
tricky_keys = st.lists(st.sampled_from(KEY_CHARS), max_size=11).map("".join)
shared_prefixes = st.sampled_from(["", "prefix-8", "\U0001F600\ue000"])


@settings(max_examples=300, deadline=None)
@given(st.lists(tricky_keys, max_size=40, unique=True), shared_prefixes)
def test_key_order_with_tricky_prefixes(keys, shared):
    check_key_order(keys, shared)


@settings(max_examples=60, deadline=None)
@given(st.lists(tricky_keys, min_size=65, max_size=300, unique=True), shared_prefixes)
def test_key_order_in_large_dicts(keys, shared):
    check_key_order(keys, shared)


# Keys that agree in their first seven bytes and differ in the low bits of the
# eighth, or only past it, or by their length: small dictionaries sort their
# keys by the first eight bytes with the low bits holding the key's position.
NEAR_KEYS = ["abcdefg", "abcdefg\x00", "abcdefg\x01", "abcdefg\x0f", "abcdefg\x10", "abcdefgh", "abcdefgi",
             "abcdefgo", "abcdefgp", "abcdefghij", "abcdefgh\x00", "abcdefgh\x01", "abcdefg\u00e9",
             "abcdefg\U0001F600", "abcdefg\ue000", "abcdefg\uffff", "abcdef", "abcdefgh" * 3]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(NEAR_KEYS), min_size=1, max_size=len(NEAR_KEYS), unique=True))
def test_key_order_of_keys_that_agree_in_their_first_bytes(keys):
    check_key_order(keys, "")


# Dictionaries around the sizes where the way they are sorted changes, with one
# value that the dictionary's own loop does not write (a container, a float, a
# subclass) at the first, a middle or the last sorted place.
@pytest.mark.parametrize("size", [1, 2, 3, 15, 16, 17, 32, 33, 64, 65])
@pytest.mark.parametrize("place", [0, 0.5, -1])
@pytest.mark.parametrize("other", [[1, {"z": None}], {"k": [2], "j": "x"}, [], {}, 3.0, MyFloat(4.0), Color.RED,
                                   MyStr("s"), MyDict(a=1), MyList([5]), (6,)])
def test_dict_sizes_with_one_other_value(size, place, other):
    keys = [f"k{(i * 7919) % size:03d}" for i in range(size)]  # inserted out of order
    value = {k: i for i, k in enumerate(keys)}
    value[sorted(keys)[int(place * (size - 1)) if place >= 0 else -1]] = other
    assert_matches_reference(value)
    assert_matches_reference([value, value, {"after": value}])


@pytest.mark.parametrize(
    "value, message",
    [
        ({"a": 1, "\ud800": 2, "b": [3]}, None),
        ({"\ud800": 2, 7: 1}, KEYS),
        ({"a": (1,), 7: 1}, KEYS),
        ({"a": [1], "b": (2,), "c": -1}, "unsupported client-graph JSON value tuple"),
        ({"\ud83d": 1, "\ude00": 2, "\ud83d\ude00": 3}, None),
        ({"\ud83d\ude00": 1, "\U0001F600": 2}, "client-graph object has two keys with the same UTF-16 text"),
    ],
)
def test_small_dicts_with_lone_surrogate_or_refused_keys(value, message):
    if message is None:
        assert_matches_reference(value)
    else:
        with pytest.raises(ValueError, match=re.escape(message)):
            canonical(value)
    assert canonical({"b": 1, "a": [2]})[0] == '{"a":[2],"b":1}'  # the workspace is clean afterwards


def check_key_order(keys, shared):
    value = {shared + k: i for i, k in enumerate(keys)}
    text, revision = canonical(value)
    expected = "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + str(value[k])
                              for k in sorted(value, key=units)) + "}"
    assert text == expected
    assert revision == hashlib.sha256(expected.encode()).hexdigest()


@pytest.mark.parametrize(
    "make_item, text",
    [
        (lambda: "".join(["\ud800", "abc"]), '["\\ud800abc","after"]'),
        (lambda: {"".join(["\ud800", "k"]): 1, "b": 2}, '[{"b":2,"\\ud800k":1},"after"]'),
    ],
)
def test_no_finaliser_runs_while_writing(make_item, text):
    # A lone surrogate makes the writer allocate (the encoding error), which
    # would run the collector; a finaliser of unreachable garbage would then
    # empty the list being written. The collector waits until the call is
    # over, so the whole value is written, and the finaliser runs afterwards.
    import gc

    value = [make_item(), "after"]  # the list holds the only reference to the item

    class Clearer:
        def __del__(self):
            value.clear()

    def make_garbage():
        a = Clearer()
        a.self = a

    threshold = gc.get_threshold()
    gc.collect()
    gc.disable()
    try:
        make_garbage()
        gc.set_threshold(1)
        gc.enable()
        result, _ = canonical(value)
        assert gc.isenabled()
        gc.collect()
    finally:
        gc.set_threshold(*threshold)
        gc.enable()
    assert result == text
    assert value == []


@pytest.mark.parametrize("value", [[1, {"a": "x"}], [1, (2,)], {1: 2}])
def test_collector_state_is_restored(value):
    import gc

    for enabled in (True, False):
        (gc.enable if enabled else gc.disable)()
        try:
            canonical(value)
        except ValueError:
            pass
        finally:
            state = gc.isenabled()
            gc.enable()
        assert state == enabled


# ---- differential with refusals: the first error, in output order ----

class Refused(Exception):
    pass


LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def string_reference(s):
    # Pairs given as two code points combine; lone surrogates are escaped.
    s = units(s).decode("utf-16-be", "surrogatepass")
    return LONE_SURROGATE.sub(lambda m: "\\u%04x" % ord(m.group()), json.dumps(s, ensure_ascii=False))


def full_reference(value):
    """The whole contract in plain Python: the text, or the message of the first refusal."""
    if value is None or isinstance(value, bool):
        return json.dumps(value)
    if isinstance(value, int):
        if not 0 <= value <= MAX:
            raise Refused(RANGE)
        return str(int(value))
    if isinstance(value, float):
        if not math.isfinite(value) or value != math.trunc(value):
            raise Refused(NOT_INT)
        if not 0 <= value <= MAX:
            raise Refused(RANGE)
        return str(int(value))
    if isinstance(value, str):
        return string_reference(value)
    if isinstance(value, list):
        return "[" + ",".join(full_reference(v) for v in list.__iter__(value)) + "]"
    if isinstance(value, dict):
        items = list(dict.items(value))
        if any(not isinstance(k, str) for k, _ in items):
            raise Refused(KEYS)
        items.sort(key=lambda kv: units(kv[0]))
        if any(units(a) == units(b) for (a, _), (b, _) in zip(items, items[1:])):
            raise Refused("client-graph object has two keys with the same UTF-16 text")
        return "{" + ",".join(string_reference(k) + ":" + full_reference(v) for k, v in items) + "}"
    raise Refused(f"unsupported client-graph JSON value {type(value).__name__}")


def assert_matches_reference(value):
    """The text and revision of the reference, or its first refusal's message."""
    try:
        expected = full_reference(value)
    except Refused as refusal:
        with pytest.raises(ValueError) as info:
            canonical(value)
        assert str(info.value) == str(refusal)
    else:
        assert canonical(value) == (expected, sha(expected))


# A pool of key objects, reused so that dictionaries share keys (and so key
# shapes): characters whose UTF-8 order disagrees with UTF-16 order, lone
# surrogates, a pair spelled as two code points, long shared prefixes.
KEY_POOL = ["a", "b", "aa", "B", "id", "\u00e9", "\ue000", "\uffff", "\U0001F600", "\U0010FFFF",
            "\ud83d", "\ude00", "\ud83d\ude00", "x\U0001F600", "x\uffff", "prefix-8a", "prefix-8\U0001F600",
            "prefix-8\ue000", "", "\x00", "k\x00", MyStr("s")]
good_leaves = (st.none() | st.booleans() | st.integers(0, MAX) | st.integers(0, MAX).map(float)
               | st.sampled_from([Color.RED, MyFloat(4.0), -0.0, MyStr("v")]) | st.text(max_size=8))
bad_leaves = st.sampled_from([-1, MAX + 1, 2**64, -(2**70), 1.5, -0.5, float("nan"), float("inf"), -1.0,
                              float(MAX + 1), (1,), b"x", frozenset(), object()])
leaves = st.integers(0, 11).flatmap(lambda r: bad_leaves if r == 0 else good_leaves)
keys = st.integers(0, 29).flatmap(
    lambda r: st.sampled_from([1, None, (1,)]) if r == 0 else st.text(max_size=6) if r < 10 else st.sampled_from(KEY_POOL))
graphs = st.recursive(
    leaves,
    lambda inner: st.lists(inner, max_size=6)
    | st.lists(st.tuples(keys, inner), max_size=20).map(dict)
    | st.lists(st.tuples(keys, inner), max_size=3).map(MyDict),
    max_leaves=60,
)


@settings(max_examples=500, deadline=None)
@given(graphs)
def test_matches_reference_including_refusals(value):
    assert_matches_reference(value)


def test_key_shapes_kept_between_calls_are_checked_by_text():
    # A shape is kept between calls without holding its keys: once they are
    # freed, new keys with other texts take their addresses.
    keys = ["".join(["k", c]) for c in "ab"]
    old = [id(k) for k in keys]
    assert canonical([{keys[0]: 0, keys[1]: 1}] * 2)[0] == '[{"ka":0,"kb":1},{"ka":0,"kb":1}]'
    del keys
    at = {}
    kept = []  # keeps the misses alive so that allocation moves on
    for i in range(100000):
        s = "".join(["k", "zyxwvutsrq"[i % 10]])
        if id(s) in old and id(s) not in at:
            at[id(s)] = s
            if len(at) == 2:
                break
        else:
            kept.append(s)
    if len(at) < 2:
        pytest.skip("this allocator does not hand out the freed memory again soon")
    reused = {at[old[0]]: 0, at[old[1]]: 1}
    expected = full_reference([reused, reused])
    assert canonical([reused, reused]) == (expected, sha(expected))
