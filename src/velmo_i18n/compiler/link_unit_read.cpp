// Reading link units. The records follow the request's reading rules; the
// syntax-tree nodes skip unknown keys, and the tagged and untagged ones
// (pattern elements, expressions, comments) are judged as whole values: an
// error inside one is reported at its end, and an over-long array inside one
// is counted rather than refused as trailing text.
//
// Every slice read is kept with its text; once a catalog is read, the texts
// are laid over its diagnostic layout, which must agree with them, so that
// the catalog's parse has one source whose offsets are the authored ones.
#include <map>

#include "platform/json/read_messages.h"
#include "platform/json/record.h"
#include "platform/strings.h"
#include "velmo_i18n/compiler/link_unit.h"
#include "velmo_i18n/compiler/link_unit_messages.h"

namespace velmo::i18n {

namespace {

namespace msg = json::read_messages;
using fluent::Span;
using json::Field;
using json::Reader;
using json::ValueKind;

// One slice's text and the offset it starts at in the authored source. slice() records one for
// each slice it reads, and lay_over later writes the text into the catalog's diagnostic layout at
// that offset.
struct Patch {
  std::size_t start;
  std::string text;
  bool live = true;  // false once its node was replaced by a later one
};

// The slices of the catalog being read.
struct Slices {
  // The slices in the order they were read. Every reader that rewinds after a failed attempt
  // shrinks this back to the size it saved, so only the slices of the attempt that succeeded stay
  // here.
  std::vector<Patch> patches;
};

// The fields of a record node, where a field's position is its index. In object_members the index
// is also a bit of a 64-bit mask, so a shape can have at most 64 fields. The shapes in this file
// have at most four.
struct NodeShape {
  std::string_view name;  // "struct {name}" in messages
  std::span<const Field> fields;
};

// How an object's `type` key is taken: an unknown key like any other, a
// second occurrence of the tag already read, or the tag found beforehand.
enum class TagKey : uint8_t { Unknown, Duplicate, Skip };

// For example, n = 1 gives the fixed singular text and n = 3 gives "3 elements in sequence".
std::string in_sequence(std::size_t n) {
  return n == 1 ? std::string(texts::kElementInSequence) : format(texts::kElementsInSequence, n);
}

// The end of an array whose first `consumed` elements were read. Inside a
// node taken whole, further elements are counted into "invalid length".
bool end_sequence(Reader& r, std::size_t consumed, bool whole) {
  // Outside a whole node, any extra element is left to end_array's own rule.
  if (!whole) return r.end_array();
  std::size_t extra = 0;
  while (true) {
    bool more = false;
    if (!r.next_element(more)) return false;
    if (!more) break;
    if (!r.skip_value()) return false;
    ++extra;
  }
  if (!r.end_array()) return false;
  // For example, a slice that reads its three elements and then finds two more reports invalid
  // length 5, expecting "3 elements in sequence". This happens only after the rest of the array
  // has been skipped and closed.
  if (extra) return r.fail(format(msg::kInvalidLength, consumed + extra, in_sequence(consumed)));
  return true;
}

// The members of an object already opened (its first key maybe consumed).
template <class F>
bool object_members(Reader& r, const NodeShape& shape, TagKey tag, uint64_t seen, F&& member) {
  // `seen` has bit i set once field i has been read. A field that is read twice is refused, and a
  // field that is never read is found when the object closes.
  std::string key;
  while (true) {
    bool more = false;
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    // With TagKey::Unknown, a `type` key is looked up among the fields like any other key.
    if (key == "type" && tag != TagKey::Unknown) {
      // With Duplicate, the tag was the first key and has already been consumed, so a second
      // `type` key is an error.
      if (tag == TagKey::Duplicate) return r.fail_after_key(format(msg::kDuplicateField, key));
      // With Skip, tagged() already read the tag while scanning the object, so its value is
      // skipped here.
      if (!r.colon() || !r.skip_value()) return false;
      continue;
    }
    std::size_t i = 0;
    while (i < shape.fields.size() && shape.fields[i].key != key) ++i;
    // A key that is not in the shape is skipped with its value, never refused.
    if (i == shape.fields.size()) {
      if (!r.colon() || !r.skip_value()) return false;
      continue;
    }
    // Field 0 is bit 1, field 2 is bit 4, and so on. A repeated key is reported at that key,
    // before its value is read.
    if (seen & (uint64_t(1) << i)) return r.fail_after_key(format(msg::kDuplicateField, key));
    seen |= uint64_t(1) << i;
    if (!r.colon() || !member(r, i)) return false;
  }
  if (!r.end_object()) return false;
  // The check for required fields runs only after the whole object is closed, so a missing field
  // is reported at the object's end.
  for (std::size_t i = 0; i < shape.fields.size(); ++i)
    if (shape.fields[i].required && !(seen & (uint64_t(1) << i)))
      return r.fail(format(msg::kMissingField, shape.fields[i].key));
  return true;
}

// The members of an array already opened, by position, `offset` elements in.
template <class F>
bool array_members(Reader& r, const NodeShape& shape, std::string_view short_expecting, std::size_t offset,
                   bool whole, F&& member) {
  // Reads the fields in the shape's order. An array that stops early is accepted only where the
  // missing field is optional.
  const std::size_t n = shape.fields.size();
  for (std::size_t i = 0; i < n; ++i) {
    bool more = false;
    if (!r.next_element(more)) return false;
    if (!more) {
      if (!shape.fields[i].required) continue;
      if (!r.end_array()) return false;
      // The count reported is the number of elements read so far. For example, `[]` for an
      // Identifier gives invalid length 0, expecting "struct Identifier with 1 element".
      return r.fail(format(msg::kInvalidLength, i, short_expecting));
    }
    if (!member(r, i)) return false;
  }
  // `offset` counts elements that were read before these fields, so a tagged array's tag is
  // included in the length that is reported.
  return end_sequence(r, offset + n, whole);
}

// For example, ("struct Variant", 3) gives "struct Variant with 3 elements", and a count of 1
// drops the trailing "s".
std::string with_elements(std::string_view what, std::size_t n) {
  return format("{} with {} element{}", what, n, n == 1 ? "" : "s");
}

// A record node: an object (unknown keys skipped) or an array by position.
template <class F>
bool read_node(Reader& r, const NodeShape& shape, bool whole, F&& member) {
  // Stops at once if an earlier step failed, so the error already recorded is kept.
  if (r.failed()) return false;
  ValueKind kind = r.peek();
  // The same name is used in the array-length text and in the wrong-type text.
  const std::string struct_name = "struct " + std::string(shape.name);
  if (kind == ValueKind::Object) {
    if (!r.begin_object()) return false;
    return object_members(r, shape, TagKey::Unknown, 0, member);
  }
  if (kind == ValueKind::Array) {
    if (!r.begin_array()) return false;
    // The array form starts with no elements consumed, so no offset is passed.
    return array_members(r, shape, with_elements(struct_name, shape.fields.size()), 0, whole, member);
  }
  return r.fail_invalid_type(struct_name);
}

// On null, `present` is false and the null is consumed. Otherwise nothing is read, and the caller
// reads the value itself.
bool read_optional_null(Reader& r, bool& present) {
  present = r.peek() != ValueKind::Null;
  return present || r.read_null();
}

// ---- the node readers ----

struct NodeReader {
  // Shared by all the node readers of one catalog, so that every slice of that catalog ends up in
  // one list.
  Slices& slices;

  // A slice is the array [text, start, end], and only the array form is accepted. Its end is
  // checked like any other array, through end_sequence.
  bool slice(Reader& r, Span& out, bool whole) {
    if (r.failed()) return false;
    if (r.peek() != ValueKind::Array) return r.fail_invalid_type(texts::kSliceExpecting);
    if (!r.begin_array()) return false;
    std::string text;
    uint64_t offsets[2] = {0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
      bool more = false;
      if (!r.next_element(more)) return false;
      if (!more) {
        if (!r.end_array()) return false;
        return r.fail(format(msg::kInvalidLength, i, texts::kSliceExpecting));
      }
      // Element 0 is the text. Elements 1 and 2 are the start and end offsets, read as unsigned
      // 64-bit values and named "usize" in messages.
      if (!(i == 0 ? r.read_string(text) : r.read_u64(offsets[i - 1], "usize"))) return false;
    }
    if (!end_sequence(r, 3, whole)) return false;
    const uint64_t start = offsets[0], end = offsets[1];
    // The range must cover exactly the text's bytes. For example, ["ab", 4, 6] passes, while
    // ["ab", 4, 7] and [..., 6, 4] fail. Checking end < start first keeps the subtraction from
    // wrapping.
    if (end < start || end - start != text.size()) return r.fail(std::string(texts::kInvalidSourceRange));
    out = Span{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
    // The patch starts live. Only read_node_map clears that flag.
    slices.patches.push_back(Patch{out.start, std::move(text)});
    return true;
  }

  static constexpr Field kIdentifierFields[] = {{"name"}};
  // An Identifier is a node whose one field, "name", is a slice.
  bool identifier(Reader& r, Span& out, bool whole) {
    return read_node(r, {"Identifier", kIdentifierFields}, whole,
                     [&](Reader& rr, std::size_t) { return slice(rr, out, whole); });
  }

  // Null leaves `out` as it was. Any other value is read as an identifier into a freshly emplaced
  // Span.
  bool optional_identifier(Reader& r, std::optional<Span>& out, bool whole) {
    bool present = false;
    if (!read_optional_null(r, present)) return false;
    if (!present) return true;
    out.emplace();
    return identifier(r, *out, whole);
  }

  // A node taken whole: an error inside it is reported at its end, after
  // the whole value was found well-formed.
  template <class F>
  bool whole_node(Reader& r, F&& read) {
    // Saves the reader's position and the patch count so that a failed read can be undone.
    const Reader::Mark m = r.mark();
    const std::size_t patches = slices.patches.size();
    if (read(r)) return true;
    // Copies the message before rewinding, because rewinding and skipping the value could replace
    // the reader's error state.
    std::string message(r.error_message());
    r.rewind(m);
    slices.patches.resize(patches);
    // Skipping the value checks that it is well-formed. If skipping fails, that syntax error is
    // reported instead of the saved one.
    if (!r.skip_value()) return false;
    // The saved error is reported again, now at the value's end.
    return r.fail(std::move(message));
  }

  static constexpr Field kPatternFields[] = {{"elements"}};
  // Each pattern element is read as a whole node. The `whole` flag applies only to the Pattern
  // node itself and to its element array.
  bool pattern(Reader& r, fluent::Pattern& out, bool whole) {
    return read_node(r, {"Pattern", kPatternFields}, whole, [&](Reader& rr, std::size_t) {
      if (!rr.begin_array()) return false;
      while (true) {
        bool more = false;
        if (!rr.next_element(more)) return false;
        if (!more) break;
        // The element is added before it is read. If the read fails, the whole pattern fails
        // anyway.
        fluent::PatternElement& el = out.elements.emplace_back();
        if (!whole_node(rr, [&](Reader& r2) { return pattern_element(r2, el); })) return false;
      }
      return rr.end_array();
    });
  }

  // Tagged nodes: `{"type": ..., members}` (the tag anywhere among the keys)
  // or `[type, members...]`. `body(reader, variant, form)` reads the members.
  struct Tagged {
    // The name used in "struct variant" and "internally tagged enum" texts.
    std::string_view enum_name;
    // The accepted tags, in order. A tag's position is the index passed to the body.
    std::span<const std::string_view> variants;
    // The list of variants as it is quoted in the unknown-variant message.
    std::string_view variants_text;
  };
  // Tells the body where the tag stood, which decides how a `type` key met among the members is
  // treated.
  enum class Form : uint8_t { ObjectTagFirst, ObjectTagElsewhere, Array };

  template <class F>
  bool tagged(Reader& r, const Tagged& t, F&& body) {
    if (r.failed()) return false;
    std::string tag;
    // Finds the tag's index or fails with the list of known variants. An unknown tag is reported
    // at the point where that tag was read.
    auto variant_of = [&](std::size_t& index) {
      for (index = 0; index < t.variants.size(); ++index)
        if (t.variants[index] == tag) return true;
      return r.fail(format(msg::kUnknownVariant, tag, t.variants_text));
    };
    ValueKind kind = r.peek();
    std::size_t index = 0;
    // Array form: the first element is the tag, and the members follow it by position.
    if (kind == ValueKind::Array) {
      if (!r.begin_array()) return false;
      bool more = false;
      if (!r.next_element(more)) return false;
      if (!more) {
        if (!r.end_array()) return false;
        // An empty array has no tag at all, so it is reported as a missing `type` field.
        return r.fail(format(msg::kMissingField, "type"));
      }
      if (!r.read_string(tag, "variant identifier") || !variant_of(index)) return false;
      return body(r, index, Form::Array);
    }
    if (kind != ValueKind::Object)
      return r.fail_invalid_type(format("internally tagged enum {}", t.enum_name));
    // Marks the position before the object's brace so that the object can be reopened from the
    // start.
    const Reader::Mark m = r.mark();
    if (!r.begin_object()) return false;
    std::string key;
    bool more = false;
    if (!r.next_key(key, more)) return false;
    // The common case needs a single pass: the tag comes first and the body goes on reading from
    // the next key.
    if (more && key == "type") {
      if (!r.colon() || !r.read_string(tag, "variant identifier") || !variant_of(index)) return false;
      return body(r, index, Form::ObjectTagFirst);
    }
    // The tag stands elsewhere: find it, then read the members from the start.
    r.rewind(m);
    if (!r.begin_object()) return false;
    bool found = false;
    while (true) {
      if (!r.next_key(key, more)) return false;
      if (!more) break;
      if (key == "type") {
        // A second `type` key is refused during the scan, before the variant is checked.
        if (found) return r.fail_after_key(format(msg::kDuplicateField, key));
        found = true;
        if (!r.colon() || !r.read_string(tag, "variant identifier")) return false;
      } else if (!r.colon() || !r.skip_value()) {
        return false;
      }
    }
    if (!r.end_object()) return false;
    // A missing tag and a duplicated tag are reported before an unknown variant, because the
    // variant is checked only after the scan.
    if (!found) return r.fail(format(msg::kMissingField, "type"));
    if (!variant_of(index)) return false;
    // Rewinds a second time so that the body reads every member from the object's first key.
    r.rewind(m);
    if (!r.begin_object()) return false;
    return body(r, index, Form::ObjectTagElsewhere);
  }

  template <class F>
  bool variant_members(Reader& r, const Tagged& t, std::size_t index, Form form, const NodeShape& shape, F&& member) {
    // Array-form members start one element in, after the tag, and are always taken whole.
    if (form == Form::Array) {
      // For example: "struct variant PatternElement::TextElement with 1 element".
      std::string expecting = with_elements(format("struct variant {}::{}", t.enum_name, t.variants[index]),
                                            shape.fields.size());
      return array_members(r, shape, expecting, 1, true, member);
    }
    // If the tag was the first key, it has been consumed and a repeated `type` is a duplicate. If
    // it stood elsewhere, the body meets it again and skips it.
    return object_members(r, shape, form == Form::ObjectTagFirst ? TagKey::Duplicate : TagKey::Skip, 0, member);
  }

  static constexpr std::string_view kElementVariants[] = {"TextElement", "Placeable"};
  static constexpr Field kValueFields[] = {{"value"}};
  static constexpr Field kExpressionFields[] = {{"expression"}};

  // Index 0 (TextElement) reads its "value" slice into el.span. Index 1 (Placeable) reads an
  // expression into a newly allocated node.
  bool pattern_element(Reader& r, fluent::PatternElement& el) {
    static constexpr Tagged t{"PatternElement", kElementVariants, "`TextElement` or `Placeable`"};
    return tagged(r, t, [&](Reader& rr, std::size_t index, Form form) {
      el.is_text = index == 0;
      if (el.is_text)
        return variant_members(rr, t, index, form, {"", kValueFields},
                               [&](Reader& r2, std::size_t) { return slice(r2, el.span, true); });
      el.expression = std::make_unique<fluent::Expression>();
      return variant_members(rr, t, index, form, {"", kExpressionFields},
                             [&](Reader& r2, std::size_t) { return expression(r2, *el.expression); });
    });
  }

  // Untagged: a select expression when the value reads as one, else an
  // inline expression.
  static constexpr Field kSelectFields[] = {{"selector"}, {"variants"}};
  // Tries a SelectExpression first (both "selector" and "variants" are required). If that fails,
  // it tries an inline expression on the same value, and if both fail it reports the fixed
  // untagged text.
  bool expression(Reader& r, fluent::Expression& out) {
    if (r.failed()) return false;
    const Reader::Mark m = r.mark();
    const std::size_t patches = slices.patches.size();
    // Set before the attempt. If the attempt fails, `out` is reset whole before the inline
    // attempt.
    out.is_select = true;
    bool ok = read_node(r, {"SelectExpression", kSelectFields}, true, [&](Reader& rr, std::size_t i) {
      // Field 0 is the selector. Field 1 is the array of variants, each read as a whole node.
      if (i == 0) return inline_expression(rr, out.inline_expression);
      if (!rr.begin_array()) return false;
      while (true) {
        bool more = false;
        if (!rr.next_element(more)) return false;
        if (!more) break;
        if (!variant(rr, out.variants.emplace_back())) return false;
      }
      return rr.end_array();
    });
    if (ok) return true;
    // Rewinding and shrinking the patches throws away whatever the select attempt read, including
    // its slices.
    r.rewind(m);
    slices.patches.resize(patches);
    out = fluent::Expression{};
    if (inline_expression(r, out.inline_expression)) return true;
    r.rewind(m);
    slices.patches.resize(patches);
    // The errors from both attempts are dropped. The value is skipped so that the untagged error
    // is reported at its end.
    if (!r.skip_value()) return false;
    return r.fail(std::string(texts::kUntaggedExpression));
  }

  static constexpr Field kVariantFields[] = {{"key"}, {"value"}, {"default"}};
  // Key, value and default are all required. The value pattern is read whole.
  bool variant(Reader& r, fluent::Variant& v) {
    return read_node(r, {"Variant", kVariantFields}, true, [&](Reader& rr, std::size_t i) {
      switch (i) {
        case 0: return variant_key(rr, v);
        case 1: return pattern(rr, v.value, true);
        default: return rr.read_bool(v.is_default);
      }
    });
  }

  static constexpr std::string_view kKeyVariants[] = {"Identifier", "NumberLiteral"};
  static constexpr Field kNameFields[] = {{"name"}};
  // Both key variants write the same Span. Identifier takes its slice from "name" and
  // NumberLiteral from "value".
  bool variant_key(Reader& r, fluent::Variant& v) {
    static constexpr Tagged t{"VariantKey", kKeyVariants, "`Identifier` or `NumberLiteral`"};
    return tagged(r, t, [&](Reader& rr, std::size_t index, Form form) {
      v.key_kind = index == 0 ? fluent::VariantKeyKind::Identifier : fluent::VariantKeyKind::NumberLiteral;
      return variant_members(rr, t, index, form, {"", index == 0 ? std::span<const Field>(kNameFields) : kValueFields},
                             [&](Reader& r2, std::size_t) { return slice(r2, v.key, true); });
    });
  }

  static constexpr std::string_view kInlineVariants[] = {"StringLiteral",   "NumberLiteral",    "FunctionReference",
                                                         "MessageReference", "TermReference", "VariableReference",
                                                         "Placeable"};
  static constexpr Field kIdFields[] = {{"id"}};
  static constexpr Field kFunctionFields[] = {{"id"}, {"arguments"}};
  static constexpr Field kMessageRefFields[] = {{"id"}, {"attribute", false}};
  static constexpr Field kTermRefFields[] = {{"id"}, {"attribute", false}, {"arguments", false}};

  // The cast takes the tag's position as the kind, so kInlineVariants must list the variants in
  // fluent::InlineKind's order.
  bool inline_expression(Reader& r, fluent::InlineExpression& e) {
    static constexpr Tagged t{"InlineExpression", kInlineVariants,
                              "one of `StringLiteral`, `NumberLiteral`, `FunctionReference`, `MessageReference`, "
                              "`TermReference`, `VariableReference`, `Placeable`"};
    return tagged(r, t, [&](Reader& rr, std::size_t index, Form form) {
      e.kind = static_cast<fluent::InlineKind>(index);
      switch (e.kind) {
        case fluent::InlineKind::StringLiteral:
        case fluent::InlineKind::NumberLiteral:
          return variant_members(rr, t, index, form, {"", kValueFields},
                                 [&](Reader& r2, std::size_t) { return slice(r2, e.value, true); });
        case fluent::InlineKind::VariableReference:
          return variant_members(rr, t, index, form, {"", kIdFields},
                                 [&](Reader& r2, std::size_t) { return identifier(r2, e.value, true); });
        case fluent::InlineKind::FunctionReference:
          // The argument node is allocated before its members are read, so call_arguments always
          // has a target.
          e.arguments = std::make_unique<fluent::CallArguments>();
          return variant_members(rr, t, index, form, {"", kFunctionFields}, [&](Reader& r2, std::size_t i) {
            return i == 0 ? identifier(r2, e.value, true) : call_arguments(r2, *e.arguments);
          });
        case fluent::InlineKind::MessageReference:
          return variant_members(rr, t, index, form, {"", kMessageRefFields}, [&](Reader& r2, std::size_t i) {
            return i == 0 ? identifier(r2, e.value, true) : optional_identifier(r2, e.attribute, true);
          });
        case fluent::InlineKind::TermReference:
          return variant_members(rr, t, index, form, {"", kTermRefFields}, [&](Reader& r2, std::size_t i) {
            if (i == 0) return identifier(r2, e.value, true);
            if (i == 1) return optional_identifier(r2, e.attribute, true);
            // The arguments of a term reference may be null, and then no CallArguments node is
            // allocated.
            bool present = false;
            if (!read_optional_null(r2, present)) return false;
            if (!present) return true;
            e.arguments = std::make_unique<fluent::CallArguments>();
            return call_arguments(r2, *e.arguments);
          });
        case fluent::InlineKind::Placeable:
          e.expression = std::make_unique<fluent::Expression>();
          return variant_members(rr, t, index, form, {"", kExpressionFields},
                                 [&](Reader& r2, std::size_t) { return expression(r2, *e.expression); });
      }
      return false;
    });
  }

  static constexpr Field kCallFields[] = {{"positional"}, {"named"}};
  static constexpr Field kNamedFields[] = {{"name"}, {"value"}};
  // Both fields are arrays. "positional" holds inline expressions, and "named" holds NamedArgument
  // nodes, each with a name identifier and an inline-expression value.
  bool call_arguments(Reader& r, fluent::CallArguments& args) {
    return read_node(r, {"CallArguments", kCallFields}, true, [&](Reader& rr, std::size_t i) {
      if (!rr.begin_array()) return false;
      while (true) {
        bool more = false;
        if (!rr.next_element(more)) return false;
        if (!more) break;
        bool ok = i == 0 ? inline_expression(rr, args.positional.emplace_back())
                         : read_node(rr, {"NamedArgument", kNamedFields}, true, [&, &a = args.named.emplace_back()](
                                                                                    Reader& r2, std::size_t k) {
                             return k == 0 ? identifier(r2, a.name, true) : inline_expression(r2, a.value);
                           });
        if (!ok) return false;
      }
      return rr.end_array();
    });
  }

  static constexpr Field kCommentFields[] = {{"content"}};
  // Content is one slice or an array of slices.
  bool comment(Reader& r, fluent::Comment& c) {
    return whole_node(r, [&](Reader& rr) {
      return read_node(rr, {"Comment", kCommentFields}, true, [&](Reader& r2, std::size_t) {
        const Reader::Mark m = r2.mark();
        const std::size_t patches = slices.patches.size();
        if (slice(r2, c.lines.emplace_back(), true)) return true;
        r2.rewind(m);
        slices.patches.resize(patches);
        // Drops the line that the single-slice attempt added, before the array attempt.
        c.lines.clear();
        if (r2.begin_array()) {
          bool ok = true;
          while (ok) {
            bool more = false;
            if (!r2.next_element(more)) {
              ok = false;
              break;
            }
            if (!more) break;
            ok = slice(r2, c.lines.emplace_back(), true);
          }
          if (ok && r2.end_array()) return true;
        }
        r2.rewind(m);
        slices.patches.resize(patches);
        if (!r2.skip_value()) return false;
        // Neither form matched, so the value is skipped and the fixed untagged text is reported.
        return r2.fail(std::string(texts::kUntaggedCommentContent));
      });
    });
  }

  static constexpr Field kAttributeFields[] = {{"id"}, {"value"}};
  // Attributes are not taken whole. Their errors are reported where they occur, and extra array
  // elements are left to end_array.
  bool attributes(Reader& r, std::vector<fluent::Attribute>& out) {
    if (!r.begin_array()) return false;
    while (true) {
      bool more = false;
      if (!r.next_element(more)) return false;
      if (!more) break;
      fluent::Attribute& a = out.emplace_back();
      if (!read_node(r, {"Attribute", kAttributeFields}, false, [&](Reader& rr, std::size_t i) {
            return i == 0 ? identifier(rr, a.id, false) : pattern(rr, a.value, false);
          }))
        return false;
    }
    return r.end_array();
  }

  bool optional_comment(Reader& r, std::optional<fluent::Comment>& out) {
    bool present = false;
    if (!read_optional_null(r, present)) return false;
    if (!present) return true;
    out.emplace();
    return comment(r, *out);
  }

  // "value" and "comment" are optional, while "id" and "attributes" are required. A message
  // without a value keeps `m.value` empty.
  static constexpr Field kMessageFields[] = {{"id"}, {"value", false}, {"attributes"}, {"comment", false}};
  bool message(Reader& r, fluent::Message& m) {
    // Top-level entries are not read whole, so errors inside them are reported at their own
    // position.
    return read_node(r, {"Message", kMessageFields}, false, [&](Reader& rr, std::size_t i) {
      switch (i) {
        case 0: return identifier(rr, m.id, false);
        case 1: {
          bool present = false;
          if (!read_optional_null(rr, present)) return false;
          if (!present) return true;
          m.value.emplace();
          return pattern(rr, *m.value, false);
        }
        case 2: return attributes(rr, m.attributes);
        default: return optional_comment(rr, m.comment);
      }
    });
  }

  // Unlike a message, a term must have a value.
  static constexpr Field kTermFields[] = {{"id"}, {"value"}, {"attributes"}, {"comment", false}};
  bool term(Reader& r, fluent::Term& t) {
    return read_node(r, {"Term", kTermFields}, false, [&](Reader& rr, std::size_t i) {
      switch (i) {
        case 0: return identifier(rr, t.id, false);
        case 1: return pattern(rr, t.value, false);
        case 2: return attributes(rr, t.attributes);
        default: return optional_comment(rr, t.comment);
      }
    });
  }
};

// The parse of a catalog as read, before its source is laid out.
struct ParsedDraft {
  // The maps are sorted by key, and build_parsed lays out the entries in that order.
  std::string digest;
  std::map<std::string, fluent::Message, std::less<>> messages;
  std::map<std::string, fluent::Term, std::less<>> terms;
};

// Reads an object of key → node. The node for each key is read in full before it is stored.
template <class Node, class F>
bool read_node_map(Reader& r, Slices& slices, std::map<std::string, Node, std::less<>>& out, F&& read) {
  if (!r.begin_object()) return false;
  // The slices of each entry, so that a replaced node's texts lay over nothing.
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> ranges;
  std::string key;
  while (true) {
    bool more = false;
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    Node node;
    const std::size_t first = slices.patches.size();
    if (!r.colon() || !read(r, node)) return false;
    // Keeps the range of patches that this key's node added.
    auto [range, fresh] = ranges.try_emplace(key, first, slices.patches.size());
    if (!fresh) {
      // When a key repeats, the earlier node's slices are marked dead so that lay_over skips them.
      // For example, if "a" first added patches 0–1 and later 5–6, patches 0 and 1 are disabled
      // and the range becomes 5–6.
      for (std::size_t i = range->second.first; i < range->second.second; ++i) slices.patches[i].live = false;
      range->second = {first, slices.patches.size()};
    }
    out.insert_or_assign(key, std::move(node));  // a repeated key keeps its later node
  }
  return r.end_object();
}

constexpr Field kParsedFields[] = {{"digest"}, {"messages"}, {"terms"}};
constexpr json::RecordShape kParsedShape{"ParsedCatalog", kParsedFields, true};

// Field 0 is the digest, field 1 the messages and field 2 the terms, all into the draft.
bool read_parsed_catalog(Reader& r, NodeReader& nodes, ParsedDraft& out) {
  return json::read_record(r, kParsedShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_string(out.digest);
      case 1:
        return read_node_map(rr, nodes.slices, out.messages,
                             [&](Reader& r2, fluent::Message& m) { return nodes.message(r2, m); });
      default:
        return read_node_map(rr, nodes.slices, out.terms, [&](Reader& r2, fluent::Term& t) { return nodes.term(r2, t); });
    }
  });
}

// True for a character that a diagnostic layout can hold.
bool layout_is_well_formed(std::string_view layout) {
  // Accepts ASCII only among space, LF, CR, the double quote, the parentheses and the backslash.
  // Past ASCII, it accepts only the three fixed multibyte sequences of two, three and four bytes
  // checked below.
  std::size_t i = 0;
  while (i < layout.size()) {
    auto c = static_cast<unsigned char>(layout[i]);
    if (c < 0x80) {
      if (c != ' ' && c != '\n' && c != '\r' && c != '"' && c != '(' && c != ')' && c != '\\') return false;
      ++i;
    } else if (layout.substr(i, 2) == "\xC3\xA9") {
      i += 2;
    } else if (layout.substr(i, 3) == "\xE2\x82\xAC") {
      i += 3;
    } else if (layout.substr(i, 4) == "\xF0\x90\x80\x80") {
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

// The layout's bytes over a slice's range are the layout of the slice's text.
bool agrees_with_layout(std::string_view text, std::string_view layout) {
  // Checks a slice against the layout bytes under it, one character of the text at a time.
  if (text.size() != layout.size()) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // The character's length comes from its lead byte: below 0x80 it is 1, below 0xE0 it is 2,
    // below 0xF0 it is 3, and otherwise 4.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A character cut off at the end of the text does not agree.
    if (i + len > text.size()) return false;
    std::string_view want = len == 1 ? std::string_view() : len == 2 ? "\xC3\xA9" : len == 3 ? "\xE2\x82\xAC"
                                                                                              : "\xF0\x90\x80\x80";
    if (len == 1) {
      // A structural ASCII character must sit over itself, and any other ASCII character must sit
      // over a space. For example, "a(b" agrees only with " ( ".
      char l = (c == '\n' || c == '\r' || c == '"' || c == '(' || c == ')' || c == '\\') ? static_cast<char>(c) : ' ';
      if (layout[i] != l) return false;
    } else if (layout.substr(i, len) != want) {
      return false;
    }
    i += len;
  }
  return true;
}

// The layout with every slice's text over its range; nothing when a slice
// falls outside the layout, off its character boundaries, against its line
// breaks, or against another slice over the same bytes.
std::optional<std::string> lay_over(std::string_view layout, const std::vector<Patch>& patches) {
  // Checks the whole layout first, so bytes that no slice covers are still in the allowed set.
  if (!layout_is_well_formed(layout)) return std::nullopt;
  std::string out(layout);
  // Marks the bytes that a slice has already written, so that overlapping slices can be compared.
  std::vector<bool> covered(layout.size());
  for (const Patch& p : patches) {
    // Slices of nodes replaced by a later repeated key are ignored.
    if (!p.live) continue;
    // Checks the start first, so `layout.size() - p.start` cannot wrap.
    if (p.start > layout.size() || p.text.size() > layout.size() - p.start) return std::nullopt;
    if (!agrees_with_layout(p.text, layout.substr(p.start, p.text.size()))) return std::nullopt;
    for (std::size_t k = 0; k < p.text.size(); ++k) {
      std::size_t b = p.start + k;
      // Two slices over the same byte must put the same text there. A conflict rejects the whole
      // catalog.
      if (covered[b] && out[b] != p.text[k]) return std::nullopt;
      out[b] = p.text[k];
      covered[b] = true;
    }
  }
  // Bytes that no slice covers keep their layout byte.
  return out;
}

// Builds the resource in key order, first all messages and then all terms, each body entry giving
// its kind and its index in its vector.
std::shared_ptr<const ParsedCatalog> build_parsed(ParsedDraft draft, std::string source) {
  auto res = std::make_shared<fluent::Resource>();
  res->source = std::make_shared<const std::string>(std::move(source));
  res->messages.reserve(draft.messages.size());
  res->terms.reserve(draft.terms.size());
  for (auto& [key, m] : draft.messages) {
    // The index is read before the push, so it is the position of the node that is pushed next.
    res->body.push_back({fluent::EntryKind::Message, res->messages.size()});
    res->messages.push_back(std::move(m));
  }
  for (auto& [key, t] : draft.terms) {
    res->body.push_back({fluent::EntryKind::Term, res->terms.size()});
    res->terms.push_back(std::move(t));
  }
  auto parsed = std::make_shared<ParsedCatalog>();
  parsed->digest = std::move(draft.digest);
  std::size_t i = 0;
  parsed->message_index.reserve(draft.messages.size());
  // A second pass over the same map, in the same key order, so `i` pairs each key with the message
  // stored for it above.
  for (auto& entry : draft.messages) {
    // The pointers are taken only after the vectors are fully built, so no later push can move the
    // nodes.
    const fluent::Message* m = &res->messages[i++];
    auto kept = parsed->messages.emplace_hint(parsed->messages.end(), entry.first, m);
    // The index is keyed by the string stored in parsed->messages rather than the draft's key.
    parsed->message_index.emplace(kept->first, m);
  }
  i = 0;
  for (auto& entry : draft.terms) parsed->terms.emplace_hint(parsed->terms.end(), entry.first, &res->terms[i++]);
  // Moving the shared pointer moves ownership only, so the node pointers taken above stay valid.
  parsed->resource = std::move(res);
  // Runs last, after the resource and the maps are in place.
  parsed->index_attributes();
  return parsed;
}

constexpr Field kCatalogFields[] = {{"path"},     {"package"}, {"locale"}, {"source_digest"}, {"diagnostic_layout"},
                                    {"missing_param_type"}, {"parsed"}};
constexpr json::RecordShape kCatalogShape{"LinkCatalog", kCatalogFields};

// Each catalog gets its own Slices, so one catalog's texts never lay over another catalog's
// layout.
bool read_link_catalog(Reader& r, LinkCatalog& c) {
  Slices slices;
  NodeReader nodes{slices};
  ParsedDraft draft;
  bool ok = json::read_record(r, kCatalogShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_string(c.path);
      case 1: return rr.read_string(c.package);
      case 2: return rr.read_string(c.locale);
      case 3: return rr.read_string(c.source_digest);
      case 4: return rr.read_string(c.diagnostic_layout);
      case 5: return read_policy(rr, c.missing_param_type);
      default: return read_parsed_catalog(rr, nodes, draft);
    }
  });
  if (!ok) return false;
  // The texts are laid over only after the whole record is read, because in object form
  // "diagnostic_layout" may come after "parsed".
  auto source = lay_over(c.diagnostic_layout, slices.patches);
  // Any disagreement between the slices and the layout is reported as an invalid source range, at
  // the reader's position after the catalog.
  if (!source) return r.fail(std::string(texts::kInvalidSourceRange));
  // The draft is consumed here. The catalog's parse owns the source made from its layout.
  c.parsed = build_parsed(std::move(draft), std::move(*source));
  return true;
}

constexpr Field kUnitFields[] = {{"schema_version"}, {"compiler_version"}, {"revision"}, {"packages"}, {"catalogs"}};
constexpr json::RecordShape kUnitShape{"LinkUnit", kUnitFields};

}  // namespace

// Reads the top-level record, then requires r.finish() as well. Any failure returns the reader's
// single recorded error.
Expected<LinkUnit, json::ReadError> read_link_unit(std::string_view text) {
  Reader r(text);
  LinkUnit unit;
  bool ok = json::read_record(r, kUnitShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_u32(unit.schema_version);
      case 1: return rr.read_string(unit.compiler_version);
      case 2: return rr.read_string(unit.revision);
      case 3: return read_package_specs(rr, unit.packages);
      default: {
        if (!rr.begin_array()) return false;
        while (true) {
          bool more = false;
          if (!rr.next_element(more)) return false;
          if (!more) break;
          // Each catalog is added before it is read, and the first failing catalog stops the read.
          if (!read_link_catalog(rr, unit.catalogs.emplace_back())) return false;
        }
        return rr.end_array();
      }
    }
  });
  if (!ok || !r.finish()) return unexpected(r.error());
  return unit;
}

}  // namespace velmo::i18n
