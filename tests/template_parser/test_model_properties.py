"""Properties over arbitrary constructible records: rebuilding an object from
its attributes gives an equal object with the same text form."""
import unicodedata

from hypothesis import given, settings
from hypothesis import strategies as st

import velmo_core._rust as rust

tp = rust.template_parser
TE = tp.TemplateElement
K = tp.HtmlAttrKind

u64 = st.integers(0, 2**64 - 1)
texts = st.text(st.characters(exclude_categories=["Cs"]), max_size=8)
tokens = st.builds(tp.Token, texts, u64, u64, st.tuples(u64, u64))
small = lambda s: st.lists(s, max_size=3)  # noqa: E731
comments = st.builds(tp.Comment, tokens, tokens)
exprs = st.builds(tp.Expr, tokens, tokens, small(tokens), small(comments))
foreign_parts = st.builds(tp.ForeignSourcePart, tokens, texts, u64, st.booleans())
slots = st.builds(tp.StaticNamedSlot, tokens, st.none() | st.booleans())
fields = st.builds(tp.FillDataField, tokens, tokens)
patterns = st.builds(tp.FillDataPattern, tokens, st.none() | tokens, small(fields), st.none() | tokens)
kinds = st.sampled_from([K.Static, K.Expression, K.Template, K.Meta])
quote_chars = st.none() | st.characters(exclude_categories=["Cs"])
attrs = st.builds(tp.HtmlAttr, tokens, tokens, st.none() | tokens, st.none() | tokens, quote_chars, kinds,
                  small(comments), small(tokens), st.none() | patterns, small(foreign_parts))
start_tags = st.builds(tp.HtmlStartTag, tokens, tokens, small(attrs), st.booleans(), small(comments),
                       small(foreign_parts))
end_tags = st.builds(tp.HtmlEndTag, tokens, tokens, small(comments))


def templates_from(elements):
    return st.builds(tp.Template, small(elements), st.none() | small(comments), small(tokens),
                     st.none() | small(slots))


def extend(children):
    bodies = templates_from(children)
    nodes = (st.builds(tp.Node.WithBody, start_tags, end_tags, bodies, small(tokens), small(tokens), small(comments),
                       st.booleans())
             | st.builds(tp.Node.SelfClosing, start_tags, small(tokens), small(tokens), small(comments),
                         st.booleans()))
    return st.builds(TE.Node, nodes)


leaf_elements = (st.builds(TE.Expr, exprs) | st.builds(TE.Text, st.builds(tp.Text, tokens))
                 | st.builds(TE.Foreign, foreign_parts))
elements = st.recursive(leaf_elements, extend, max_leaves=6)
templates = templates_from(elements)

FIELDS = {
    tp.Token: ["content", "start_index", "end_index", "line_col"],
    tp.Comment: ["token", "value"],
    tp.Expr: ["token", "value", "used_variables", "comments"],
    tp.Text: ["token"],
    tp.ForeignSourcePart: ["token", "provider", "ordinal", "may_control_body"],
    tp.StaticNamedSlot: ["token", "required"],
    tp.FillDataField: ["source", "target"],
    tp.FillDataPattern: ["token", "whole", "fields", "rest"],
    tp.HtmlAttr: ["token", "key", "value", "inner_value", "quote_char", "kind", "comments", "used_variables",
                  "fill_data_pattern", "foreign_parts"],
    tp.HtmlStartTag: ["token", "name", "attrs", "is_self_closing", "comments", "foreign_parts"],
    tp.HtmlEndTag: ["token", "name", "comments"],
    tp.Template: ["elements", "comments", "used_variables", "slots"],
}

records = st.one_of(tokens, comments, exprs, foreign_parts, slots, fields, patterns, attrs, start_tags, end_tags,
                    templates)


@settings(max_examples=100, deadline=None)
@given(records)
def test_records_round_trip_through_their_attributes(obj):
    cls = type(obj)
    copy = cls(*[getattr(obj, name) for name in FIELDS[cls]])
    assert copy == obj and not (copy != obj)
    assert repr(copy) == repr(obj)
    assert copy == cls(**{name: getattr(obj, name) for name in FIELDS[cls]})


names = st.lists(texts, max_size=3)
tag_rules = st.builds(tp.TagRules, st.none() | st.lists(names, max_size=3), st.lists(names, max_size=3),
                      st.none() | names, names, st.dictionaries(texts, names, max_size=3))
foreign_spans = st.builds(tp.ForeignSpan, u64, u64, texts, u64, st.booleans())
parse_options = st.builds(tp.ParseOptions, st.lists(foreign_spans, max_size=3), u64, st.none() | texts)

IDENTITY_FIELDS = {
    tp.TagRules: ["allowed_attrs", "required_attrs", "allowed_slots", "required_slots", "slot_data_fields"],
    tp.ForeignSpan: ["start_byte", "end_byte", "provider", "ordinal", "may_control_body"],
    tp.ParseOptions: ["foreign_spans", "source_offset", "root_source"],
}


def field_text(value):
    """Identity-compared values stand for their record through their text."""
    if isinstance(value, list):
        return [field_text(v) for v in value]
    if isinstance(value, (tp.ForeignSpan, tp.ParseOptions, tp.TagRules)):
        return repr(value)
    return value


@settings(max_examples=100, deadline=None)
@given(st.one_of(tag_rules, foreign_spans, parse_options))
def test_identity_records_round_trip_through_their_attributes(obj):
    cls = type(obj)
    values = [getattr(obj, name) for name in IDENTITY_FIELDS[cls]]
    copy = cls(*values)
    assert copy is not obj and copy != obj  # identity equality
    assert repr(copy) == repr(obj)
    assert [field_text(getattr(copy, n)) for n in IDENTITY_FIELDS[cls]] == [field_text(v) for v in values]


def rebuild_element(e):
    payload = e._0
    if isinstance(payload, tp.Node.WithBody):
        payload = tp.Node.WithBody(payload.start_tag, payload.end_tag, rebuild(payload.body), payload.used_variables,
                                   payload.introduced_variables, payload.comments, payload.contains_fills)
    return type(e)(payload)


def rebuild(t):
    return tp.Template([rebuild_element(e) for e in t.elements], t.comments, t.used_variables, t.slots)


@settings(max_examples=80, deadline=None)
@given(templates)
def test_trees_rebuilt_node_by_node_compare_equal(t):
    copy = rebuild(t)
    assert copy == t
    assert repr(copy) == repr(t)
    for a, b in zip(copy.elements, t.elements):
        assert repr(a) == repr(b) and a is not b


@settings(max_examples=100, deadline=None)
@given(templates, templates)
def test_equality_agrees_with_the_nested_text(a, b):
    # The nested text of a template shows every field, so equal texts mean
    # equal records and the other way round.
    node_a = tp.Node.WithBody(tp.HtmlStartTag(tp.Token("", 0, 0, (1, 1)), tp.Token("", 0, 0, (1, 1)), [], False, []),
                              tp.HtmlEndTag(tp.Token("", 0, 0, (1, 1)), tp.Token("", 0, 0, (1, 1)), []), a, [], [], [],
                              False)
    node_b = tp.Node.WithBody(node_a.start_tag, node_a.end_tag, b, [], [], [], False)
    assert (a == b) == (repr(node_a) == repr(node_b))


def unescape(quoted):
    """Reads back a double-quoted string of the nested record format."""
    assert quoted[0] == quoted[-1] == '"'
    out, i, body = [], 0, quoted[1:-1]
    simple = {"0": "\0", "t": "\t", "r": "\r", "n": "\n", "\\": "\\", '"': '"'}
    while i < len(body):
        c = body[i]
        assert c != '"', "unescaped double quote"
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = body[i + 1]
        if nxt == "u":
            end = body.index("}", i)
            digits = body[i + 3:end]
            assert body[i + 2] == "{"
            assert digits == digits.lower() and (digits == "0" or not digits.startswith("0"))
            out.append(chr(int(digits, 16)))
            i = end + 1
        else:
            out.append(simple[nxt])
            i += 2
    return "".join(out)


@settings(max_examples=300, deadline=None)
@given(st.text(st.characters(exclude_categories=["Cs"])))
def test_nested_strings_read_back_and_show_no_invisible_characters(content):
    c = tp.Comment(tp.Token(content, 0, 0, (1, 1)), tp.Token("", 0, 0, (1, 1)))
    nested = repr(c)[len("Comment(token=Token { content: "):].split(", start_index: 0, end_index: 0")[0]
    assert unescape(nested) == content
    # Whatever stands raw is printable (characters that Python's older
    # Unicode data leaves unassigned may be assigned in ours).
    for ch in unescape_raw_chars(nested):
        assert ch.isprintable() or unicodedata.category(ch) == "Cn"


def unescape_raw_chars(quoted):
    body, i = quoted[1:-1], 0
    while i < len(body):
        if body[i] == "\\":
            i = body.index("}", i) + 1 if body[i + 1] == "u" else i + 2
        else:
            yield body[i]
            i += 1


@settings(max_examples=100, deadline=None)
@given(st.none() | st.lists(st.tuples(texts, texts), max_size=3), st.lists(names, max_size=3), st.none() | names,
       names, st.dictionaries(texts, names, max_size=4))
def test_tag_rules_read_back_their_arguments(allowed_attrs, required_attrs, allowed_slots, required_slots, fields):
    rules = tp.TagRules(allowed_attrs, required_attrs, allowed_slots, required_slots, fields)
    as_lists = lambda groups: None if groups is None else [list(g) for g in groups]  # noqa: E731
    assert rules.allowed_attrs == as_lists(allowed_attrs)
    assert rules.required_attrs == required_attrs
    assert rules.allowed_slots == allowed_slots and rules.required_slots == required_slots
    ordered = sorted(fields.items(), key=lambda kv: kv[0].encode())
    assert list(rules.slot_data_fields.items()) == ordered
