// Reading records and enumerations with the strict reader. A record is
// accepted as an object (keys in any order, each at most once, unknown keys
// refused unless the shape allows them, required members checked in
// declaration order at the closing brace) or as an array of its members by
// position (trailing optional members may be left out). An enumeration is a
// string naming its value, or an object whose one member names it with null.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/json/read_messages.h"
#include "platform/json/reader.h"
#include "platform/strings.h"

namespace velmo::json {

struct Field {
  std::string_view key;
  bool required = true;
};

struct RecordShape {
  std::string_view name;  // "struct {name}" in type errors
  std::span<const Field> fields;
  bool allow_unknown = false;  // unknown keys are read and dropped
};

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; `none` when the list is empty.
std::string one_of(std::span<const std::string_view> names);
std::string one_of(std::span<const Field> fields);

// Reads one record. `member(reader, index)` reads the value of field `index`
// and returns false on failure; members not given keep whatever the caller
// set before (their defaults).
template <class F>
bool read_record(Reader& r, const RecordShape& shape, F&& member);

// Reads an enumeration value: its index in `names`.
bool read_enum(Reader& r, std::span<const std::string_view> names, std::size_t& out);

// ---- implementation ----

namespace detail {
bool record_type_error(Reader& r, const RecordShape& shape);
bool unknown_field(Reader& r, const RecordShape& shape, std::string_view key);
bool invalid_length(Reader& r, const RecordShape& shape, std::size_t index);
}  // namespace detail

template <class F>
bool read_record(Reader& r, const RecordShape& shape, F&& member) {
  namespace msg = read_messages;
  if (r.failed()) return false;
  const std::size_t n = shape.fields.size();
  ValueKind kind = r.peek();
  if (kind == ValueKind::Array) {
    if (!r.begin_array()) return false;
    bool ended = false;
    for (std::size_t i = 0; i < n; ++i) {
      bool more = false;
      if (!ended) {
        if (!r.next_element(more)) return false;
        ended = !more;
      }
      if (ended) {
        if (shape.fields[i].required) return detail::invalid_length(r, shape, i);
        continue;
      }
      if (!member(r, i)) return false;
    }
    return r.end_array();
  }
  if (kind != ValueKind::Object) return detail::record_type_error(r, shape);
  if (!r.begin_object()) return false;
  if (n > 64) throw InternalFault("record shape with more than 64 fields");
  uint64_t seen = 0;
  std::string key;
  while (true) {
    bool more = false;
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    std::size_t i = 0;
    while (i < n && shape.fields[i].key != key) ++i;
    if (i == n) {
      if (!shape.allow_unknown) return detail::unknown_field(r, shape, key);
      if (!r.colon() || !r.skip_value()) return false;
      continue;
    }
    if (seen & (uint64_t(1) << i)) return r.fail_after_key(format(msg::kDuplicateField, key));
    seen |= uint64_t(1) << i;
    if (!r.colon() || !member(r, i)) return false;
  }
  if (!r.end_object()) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (shape.fields[i].required && !(seen & (uint64_t(1) << i)))
      return r.fail(format(msg::kMissingField, shape.fields[i].key));
  return true;
}

}  // namespace velmo::json
