"""TagRules, ForeignSpan and ParseOptions: the parser's input classes."""
import pytest

import velmo_core._rust as rust

tp = rust.template_parser


# ---- TagRules ----

def test_tag_rules_defaults():
    r = tp.TagRules()
    assert r.allowed_attrs is None and r.allowed_slots is None
    assert r.required_attrs == [] and r.required_slots == [] and r.slot_data_fields == {}
    assert repr(r) == ("TagRules(allowed_attrs=None, required_attrs=[], allowed_slots=None, required_slots=[], "
                       "slot_data_fields={})")
    assert str(r) == repr(r)
    assert repr(tp.TagRules(None, allowed_slots=None)) == repr(r)


def test_tag_rules_values():
    r = tp.TagRules([("id", "vl-id")], [["id"]], ("default",), ["default", "default", ""],
                    {"footer": [], "default": ("b", "a")})
    assert r.allowed_attrs == [["id", "vl-id"]]
    assert r.required_attrs == [["id"]]
    assert r.allowed_slots == ["default"]
    assert r.required_slots == ["default", "default", ""]
    assert list(r.slot_data_fields.items()) == [("default", ["b", "a"]), ("footer", [])]
    assert repr(r) == ('TagRules(allowed_attrs=Some([["id", "vl-id"]]), required_attrs=[["id"]], '
                       'allowed_slots=Some(["default"]), required_slots=["default", "default", ""], '
                       'slot_data_fields={"default": ["b", "a"], "footer": []})')
    assert tp.TagRules(allowed_attrs=[]).allowed_attrs == []
    got = r.required_slots
    got.append("x")
    assert r.required_slots == ["default", "default", ""]


def test_tag_rules_key_order_is_by_utf8_bytes():
    keys = ["z", "é", "Z", "a", "ab", "\U0001f600", "\uffff"]
    r = tp.TagRules(slot_data_fields={k: [] for k in keys})
    assert list(r.slot_data_fields) == sorted(keys, key=lambda k: k.encode())


@pytest.mark.parametrize("kw, message", [
    (dict(required_attrs=None), "argument 'required_attrs': 'NoneType' object cannot be cast as 'Sequence'"),
    (dict(required_slots=None), "argument 'required_slots': 'NoneType' object cannot be cast as 'Sequence'"),
    (dict(slot_data_fields=None), "argument 'slot_data_fields': 'NoneType' object cannot be cast as 'dict'"),
    (dict(slot_data_fields=[("a", [])]), "argument 'slot_data_fields': 'list' object cannot be cast as 'dict'"),
    (dict(slot_data_fields={1: []}), "argument 'slot_data_fields': 'int' object cannot be cast as 'str'"),
    (dict(slot_data_fields={"a": [1]}), "argument 'slot_data_fields': 'int' object cannot be cast as 'str'"),
    (dict(slot_data_fields={"a": "bc"}), None),
    (dict(required_slots="default"), None),
    (dict(allowed_attrs=["id", "vl-id"]), None),
    (dict(allowed_attrs=[[1]]), "argument 'allowed_attrs': 'int' object cannot be cast as 'str'"),
    (dict(allowed_slots=5), "argument 'allowed_slots': 'int' object cannot be cast as 'Sequence'"),
])
def test_tag_rules_errors(kw, message):
    with pytest.raises(TypeError) as info:
        tp.TagRules(**kw)
    assert type(info.value) is TypeError
    if message:
        assert str(info.value) == message
    else:
        assert str(info.value).startswith("argument '")


def test_tag_rules_accepts_dict_subclass_and_tuple():
    class D(dict):
        pass

    assert tp.TagRules(slot_data_fields=D(a=["x"]), required_slots=("default",)).slot_data_fields == {"a": ["x"]}


class Mutating:
    """A value whose iteration changes the dict being read."""

    def __init__(self, target, change):
        self.target, self.change = target, change

    def __getitem__(self, i):
        raise IndexError

    def __iter__(self):
        self.change(self.target)
        return iter(["f"])


@pytest.mark.parametrize("change, message", [
    (lambda d: d.__setitem__("zz", []), "dictionary changed size during iteration"),
    (lambda d: d.pop("b"), "dictionary changed size during iteration"),
])
def test_tag_rules_dict_changed_while_read(change, message):
    d = {"a": None, "b": []}
    d["a"] = Mutating(d, change)
    with pytest.raises(BaseException) as info:
        tp.TagRules(slot_data_fields=d)
    assert type(info.value).__name__ == "InternalFault"
    assert str(info.value) == message


def test_tag_rules_dict_keys_replaced_while_read():
    d = {}

    def swap(target):
        # Same size, different keys: the read must not go on forever or crash.
        for i in range(50):
            target.pop(next(iter(target)))
            target[f"k{i}"] = []

    d["a"] = Mutating(d, swap)
    d["b"] = []
    try:
        r = tp.TagRules(slot_data_fields=d)
    except BaseException as exc:  # noqa: BLE001
        assert type(exc).__name__ == "InternalFault"
    else:
        assert isinstance(r.slot_data_fields, dict)


def test_tag_rules_identity():
    a, b = tp.TagRules(), tp.TagRules()
    assert a != b and a == a and len({a, b}) == 2


# ---- ForeignSpan ----

def test_foreign_span():
    s = tp.ForeignSpan(4, 9, "ext")
    assert (s.start_byte, s.end_byte, s.provider, s.ordinal, s.may_control_body) == (4, 9, "ext", 0, False)
    assert repr(s) == 'ForeignSpan(start_byte=4, end_byte=9, provider="ext", ordinal=0, may_control_body=false)'
    assert repr(tp.ForeignSpan(0, 5, "ext", 2, True)).endswith("ordinal=2, may_control_body=true)")
    assert tp.ForeignSpan(0, 5, "ext", ordinal=True).ordinal == 1
    assert tp.ForeignSpan(9, 4, "").end_byte == 4
    assert tp.ForeignSpan(2**64 - 1, 0, "e").start_byte == 2**64 - 1
    assert repr(tp.ForeignSpan(0, 1, 'a"\n')).startswith('ForeignSpan(start_byte=0, end_byte=1, provider="a\\"\\n"')


@pytest.mark.parametrize("args, kw, exc, message", [
    ((True, 5, "ext"), {}, TypeError, "start_byte must be an integer, not bool"),
    ((0, False, "ext"), {}, TypeError, "end_byte must be an integer, not bool"),
    ((-1, 5, "ext"), {}, TypeError, "start_byte must be a non-negative integer"),
    ((2**64, 5, "ext"), {}, TypeError, "start_byte must be a non-negative integer"),
    ((1.5, 5, "ext"), {}, TypeError, "start_byte must be a non-negative integer"),
    (("3", 5, "ext"), {}, TypeError, "start_byte must be a non-negative integer"),
    ((None, 5, "ext"), {}, TypeError, "start_byte must be a non-negative integer"),
    ((0, -5, "ext"), {}, TypeError, "end_byte must be a non-negative integer"),
    ((-1, 5, 3), {}, TypeError, "argument 'provider': 'int' object cannot be cast as 'str'"),
    ((-1, 5, "ext"), {"ordinal": 1.5}, TypeError, "argument 'ordinal': 'float' object cannot be interpreted as an integer"),
    ((0, 5, "ext"), {"ordinal": -1}, OverflowError, None),
    ((0, 5, "ext"), {"may_control_body": 1}, TypeError, "argument 'may_control_body': 'int' object cannot be cast as 'bool'"),
    ((0, 5), {}, TypeError, "ForeignSpan.__new__() missing 1 required positional argument: 'provider'"),
])
def test_foreign_span_errors(args, kw, exc, message):
    with pytest.raises(exc) as info:
        tp.ForeignSpan(*args, **kw)
    assert type(info.value) is exc
    if message:
        assert str(info.value) == message


# ---- ParseOptions ----

def test_parse_options():
    o = tp.ParseOptions()
    assert (o.foreign_spans, o.source_offset, o.root_source) == ([], 0, None)
    assert repr(o) == "ParseOptions(foreign_spans=[], source_offset=0, root_source=None)"
    assert tp.ParseOptions(root_source=None).root_source is None
    assert tp.ParseOptions(source_offset=True).source_offset == 1
    spans = [tp.ForeignSpan(4, 9, "ext")]
    o = tp.ParseOptions(spans, 7, "root é")
    spans.clear()
    got = o.foreign_spans
    assert len(got) == 1 and got[0].provider == "ext"
    assert got[0] is not o.foreign_spans[0] and got[0] != o.foreign_spans[0]
    assert repr(o) == ('ParseOptions(foreign_spans=[ForeignSpan { start_byte: 4, end_byte: 9, provider: "ext", '
                       'ordinal: 0, may_control_body: false }], source_offset=7, root_source=Some("root é"))')


@pytest.mark.parametrize("kw, exc, message", [
    (dict(source_offset=-1), OverflowError, None),
    (dict(foreign_spans=None), TypeError, "argument 'foreign_spans': 'NoneType' object cannot be cast as 'Sequence'"),
    (dict(foreign_spans=[1]), TypeError, "argument 'foreign_spans': 'int' object cannot be cast as 'ForeignSpan'"),
    (dict(root_source=b"x"), TypeError, "argument 'root_source': 'bytes' object cannot be cast as 'str'"),
    (dict(source_offset="1"), TypeError, "argument 'source_offset': 'str' object cannot be interpreted as an integer"),
])
def test_parse_options_errors(kw, exc, message):
    with pytest.raises(exc) as info:
        tp.ParseOptions(**kw)
    assert type(info.value) is exc
    if message:
        assert str(info.value) == message
