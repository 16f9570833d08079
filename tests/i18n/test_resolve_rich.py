"""Rich resolution over hand-written artifacts: segments and Slot sets, the
order of the refusals, markers that never leak and a marker-shaped argument
that stays text."""
import hashlib
import json
import re

import pytest

from resolve_lib import Catalog, Refused, args, entry

FSI, PDI = "\u2068", "\u2069"
MARKER = re.compile(r"__VELMO_SLOT_[0-9a-f]{32}_[0-9a-f]{64}__")


def refusal(call):
    with pytest.raises(Refused) as info:
        call()
    return info.value.code, info.value.message


@pytest.fixture(scope="module")
def catalog():
    text = ("m0 = Read { SLOT($link) } and { SLOT($b) }, { VELMO_TEXT($name) }.\n"
            "m1 = { SLOT($link) }{ SLOT($link) }{ SLOT($b) }\n"
            "m2 = plain { VELMO_TEXT($name) }\n"
            "m3 = drops both\n")
    slots = {"link": "Slot", "b": "Slot", "name": "str"}
    return Catalog({"en": text + 'm5 = { "" }\n', "de": "m0 = Lies { SLOT($b) }{ SLOT($link) } { VELMO_TEXT($name) }\n"},
                   {"en": {"rich": entry("m0", slots), "edges": entry("m1", {"link": "Slot", "b": "Slot"}),
                           "plain": entry("m2", {"name": "str"}), "drops": entry("m3", {"z": "Slot", "a": "Slot"}),
                           "empty": entry("m5")},
                    "de-CH": {"rich": entry("m0", slots, "de")}})


NAME = args(name=("str", "Ann"))


def segments(text):
    return json.loads(text)["segments"]


def test_segments_and_facts(catalog):
    out = json.loads(catalog.resolve_rich_json("en", "rich", NAME, '["link", "b"]'))
    assert out == {"segments": [{"type": "text", "value": "Read "}, {"type": "slot", "name": "link"},
                                {"type": "text", "value": " and "}, {"type": "slot", "name": "b"},
                                {"type": "text", "value": f", {FSI}Ann{PDI}."}],
                   "requested_locale": "en", "selected_locale": "en", "owner": "app", "owner_source_locale": "en",
                   "selected_layer": "base", "selected_path": "app/en.ftl", "used_fallback": False}
    text = catalog.resolve_rich_json("de-CH", "rich", NAME, '["b","link","b"]')
    assert text.startswith('{"segments":[{"type":"text","value":"Lies "},{"type":"slot","name":"b"},'
                           '{"type":"slot","name":"link"},{"type":"text","value":" ')
    assert text.endswith('"requested_locale":"de-CH","selected_locale":"de","owner":"app","owner_source_locale":"en",'
                         '"selected_layer":"base","selected_path":"app/en.ftl","used_fallback":true}')


def test_slots_at_the_edges_and_repeated(catalog):
    assert segments(catalog.resolve_rich_json("en", "edges", "{}", '["b", "link"]')) == [
        {"type": "slot", "name": "link"}, {"type": "slot", "name": "link"}, {"type": "slot", "name": "b"}]


def test_without_slots(catalog):
    assert segments(catalog.resolve_rich_json("en", "plain", NAME, " [ ] ")) == [
        {"type": "text", "value": f"plain {FSI}Ann{PDI}"}]
    assert segments(catalog.resolve_rich_json("en", "empty", "{}", "[]")) == []


def test_marker_shaped_argument_stays_text(catalog):
    fake = "__VELMO_SLOT_" + "0" * 32 + "_" + hashlib.sha256(b"link").hexdigest() + "__"
    out = segments(catalog.resolve_rich_json("en", "rich", args(name=("str", fake)), '["link","b"]'))
    assert out[-1] == {"type": "text", "value": f", {FSI}{fake}{PDI}."}
    assert [s.get("name") for s in out if s["type"] == "slot"] == ["link", "b"]


def test_markers_never_leak_and_calls_agree(catalog):
    first = catalog.resolve_rich_json("en", "rich", NAME, '["link","b"]')
    assert first == catalog.resolve_rich_json("en", "rich", NAME, '["link","b"]')
    assert not MARKER.search(first) and "__VELMO_SLOT_" not in first


@pytest.mark.parametrize("call,code,message", [
    (("en", "nope", "[", "["), "I18N_OUTPUT_MISSING", "no compiled output nope for en"),
    (("en", "rich", "[", "{}"), "I18N_SLOT_NAMES_JSON", "invalid Slot-name set: invalid type: map, expected a sequence at line 1 column 0"),
    (("en", "rich", "[", '["a", 1]'), "I18N_SLOT_NAMES_JSON", "invalid Slot-name set: invalid type: integer `1`, expected a string at line 1 column 7"),
    (("en", "rich", "[", '[] x'), "I18N_SLOT_NAMES_JSON", "invalid Slot-name set: trailing characters at line 1 column 4"),
    (("en", "rich", "[", "[" * 200000), "I18N_SLOT_NAMES_JSON", "invalid Slot-name set: invalid type: sequence, expected a string at line 1 column 1"),
    (("en", "rich", "[", '["link"]'), "I18N_SLOT_SET", 'message rich expected Slots {"b", "link"}, got {"link"}'),
    (("en", "plain", "[", '["x"]'), "I18N_SLOT_SET", 'message plain expected Slots {}, got {"x"}'),
    (("en", "rich", "[", '["b","link"]'), "I18N_ARGUMENT_JSON", "invalid message args: invalid type: sequence, expected a map at line 1 column 0"),
    (("en", "rich", args(name=("str", "A"), link=("str", "x")), '["b","link"]'), "I18N_SLOT_ARGUMENT_COLLISION",
     "Slot names must not also appear in scalar message arguments"),
    (("en", "rich", "{}", '["b","link"]'), "I18N_ARGUMENT_SET", 'message rich expected args {"b", "link", "name"}, got {"b", "link"}'),
    (("en", "drops", "{}", '["a","z"]'), "I18N_REQUIRED_SLOT_MISSING", "resolved rich message omitted required Slot $a"),
])
def test_refusals_in_order(catalog, call, code, message):
    assert refusal(lambda: catalog.resolve_rich_json(*call)) == (code, message)
