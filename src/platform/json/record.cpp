/*
 * Builds the "expected" part of record and enumeration errors on top of Reader, and reads
 * enumerations. one_of joins names into "`a`", "`a` or `b`", or "one of `a`, `b`, `c`". The detail
 * helpers report a record's wrong kind, unknown key or wrong element count in the reader's message
 * forms. read_enum accepts either a string naming a variant or a one-member object whose value is
 * null. It stores the index of the first matching name.
 */
#include "platform/json/record.h"

#include <vector>

namespace velmo::json {

namespace msg = read_messages;

namespace {
template <class Names, class Key>
std::string one_of_impl(const Names& names, Key key) {
  std::string out;
  std::size_t n = names.size();
  // With no names, the result would be a bare "one of ", so the callers below handle an empty list
  // themselves.
  if (n == 1) return format("`{}`", key(names[0]));
  if (n == 2) return format("`{}` or `{}`", key(names[0]), key(names[1]));
  out = "one of ";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += '`';
    out += key(names[i]);
    out += '`';
  }
  return out;
}
}  // namespace

std::string one_of(std::span<const std::string_view> names) {
  return one_of_impl(names, [](std::string_view s) { return s; });
}
std::string one_of(std::span<const Field> fields) {
  return one_of_impl(fields, [](const Field& f) { return f.key; });
}

namespace detail {

bool record_type_error(Reader& r, const RecordShape& shape) {
  return r.fail_invalid_type(format("struct {}", shape.name));
}

bool unknown_field(Reader& r, const RecordShape& shape, std::string_view key) {
  // The error is placed by fail_after_key, so it does not depend on whether a colon follows.
  if (shape.fields.empty()) return r.fail_after_key(format("unknown field `{}`, {}", key, msg::kNoFields));
  return r.fail_after_key(format(msg::kUnknownField, key, one_of(shape.fields)));
}

bool invalid_length(Reader& r, const RecordShape& shape, std::size_t index) {
  // The closing bracket is consumed first. If end_array fails, its "trailing" error is the one
  // kept.
  if (!r.end_array()) return false;
  // Example: a record named Point with two fields, read from "[1]", gives "invalid length 1,
  // expected struct Point with 2 elements".
  return r.fail(format(msg::kInvalidLength, index,
                       format("struct {} with {} element{}", shape.name, shape.fields.size(),
                              shape.fields.size() == 1 ? "" : "s")));
}

}  // namespace detail

bool read_enum(Reader& r, std::span<const std::string_view> names, std::size_t& out) {
  if (r.failed()) return false;
  // Returns the first matching index. Duplicate names therefore resolve to the earlier one.
  auto find = [&](const std::string& name) -> bool {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) {
        out = i;
        return true;
      }
    if (names.empty()) return r.fail(format("unknown variant `{}`, {}", name, msg::kNoVariants));
    return r.fail(format(msg::kUnknownVariant, name, one_of(names)));
  };
  std::string name;
  switch (r.peek()) {
    case ValueKind::String:
      return r.read_string(name) && find(name);
    case ValueKind::Object: {
      if (!r.begin_object()) return false;
      // This is checked before next_key, so a non-string key gives "invalid type: ..., expected
      // variant identifier" rather than "key must be a string". An empty object hits Other at the
      // `}` and reports "expected value".
      if (r.peek() != ValueKind::String) return r.fail_invalid_type("variant identifier");
      bool more = false;
      if (!r.next_key(name, more) || !find(name)) return false;
      // Only a unit variant is accepted: its value must be null.
      if (!r.colon() || !r.read_null("unit")) return false;
      return r.end_variant_object();
    }
    case ValueKind::End:
      return r.fail_invalid_type("");  // "EOF while parsing a value"
    default:
      // Numbers, arrays, booleans, null and stray bytes all report "expected value" at the next
      // byte.
      return r.fail_expected_value();
  }
}

}  // namespace velmo::json
