/*
 * Reads, validates, serialises and hashes the format registry, the nine maps of named formatting
 * profiles. Reading goes through json::read_record with a field table per record kind. The
 * callback index is the field's position in that table, and enumerations are matched against name
 * tables whose positions equal the enumerator values. Writing emits every field in a fixed order,
 * and each map iterates its names in byte order, so the text depends only on the content; that is
 * what lets its SHA-256 serve as the revision. build_format_registry checks names and year starts
 * before computing that revision.
 */
#include "velmo_i18n/common/format_registry.h"

#include <array>
#include <string_view>

#include "platform/digest/sha256.h"
#include "platform/json/record.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/common/codes.h"

namespace velmo::i18n {

namespace {

using json::Field;
using json::Reader;
using json::RecordShape;
using json::Writer;

// Value names, in the order of each enumeration.
constexpr std::string_view kNotations[] = {"decimal", "decimal_or_scientific"};
constexpr std::string_view kAffixes[] = {"required", "omit"};
constexpr std::string_view kModes[] = {"strict_text", "segments"};
// Position is the DateFields value: index 8, "year_month_day", is DateFields::YearMonthDay, the
// default of DateProfile::fields. Reordering this table or the enumeration changes both what is
// read and what is written.
constexpr std::string_view kDateFields[] = {"year",           "month",         "day",
                                            "weekday",        "year_month",    "month_day",
                                            "day_weekday",    "month_day_weekday", "year_month_day",
                                            "year_month_day_weekday"};
constexpr std::string_view kLengths[] = {"short", "medium", "long"};
constexpr std::string_view kZoneStyles[] = {"none", "short", "long"};
constexpr std::string_view kListKinds[] = {"and", "or"};
constexpr std::string_view kListLengths[] = {"wide", "short", "narrow"};
constexpr std::string_view kUnitWidths[] = {"long", "short", "narrow"};
constexpr std::string_view kRelativeUnits[] = {"day"};

// json::read_enum yields the position of the matched name, which becomes the enumerator directly,
// so enumerators must start at 0 and follow the table's order; on failure `out` keeps its prior
// value.
template <class E, std::size_t N>
bool read_enum_value(Reader& r, const std::string_view (&names)[N], E& out) {
  std::size_t index = 0;
  if (!json::read_enum(r, names, index)) return false;
  out = static_cast<E>(index);
  return true;
}

// Indexes the table by the underlying value without a range check, so the value must be one of the
// enumerators, as it is when it came from read_enum_value or a member default.
template <class E, std::size_t N>
std::string_view enum_name(const std::string_view (&names)[N], E value) {
  return names[static_cast<std::size_t>(value)];
}

// The nine registry keys, in the fixed order of reading, building and writing.
constexpr Field kRegistryFields[] = {{"number", false}, {"percent", false},       {"currency", false},
                                     {"date", false},   {"time", false},          {"datetime", false},
                                     {"relative_time", false}, {"list", false}, {"unit", false}};
// The index handed to read_format_registry's callback is a position in kRegistryFields, so its
// switch cases must follow this order.
constexpr RecordShape kRegistryShape{"FormatRegistrySpec", kRegistryFields};

constexpr Field kNumberInputFields[] = {{"notation", false}};
constexpr RecordShape kNumberInputShape{"NumberInputProfile", kNumberInputFields};
constexpr Field kNumberFields[] = {{"input", false}};
constexpr RecordShape kNumberShape{"NumberProfile", kNumberFields};
constexpr Field kPercentInputFields[] = {{"affix"}};
constexpr RecordShape kPercentInputShape{"PercentInputProfile", kPercentInputFields};
constexpr Field kPercentFields[] = {{"input"}};
constexpr RecordShape kPercentShape{"PercentProfile", kPercentFields};
// Currency profiles carry no settings, so the callback has no field to read, and a written
// currency profile is an empty object.
constexpr RecordShape kEmptyShape{"EmptyProfile", {}};
// The date and date-time input shapes share the field order mode, then two_digit_year_start, which
// read_dated_input relies on.
constexpr Field kDateInputFields[] = {{"mode"}, {"two_digit_year_start", false}};
constexpr RecordShape kDateInputShape{"DateInputProfile", kDateInputFields};
constexpr Field kDateFieldsShape[] = {{"fields", false}, {"length"}, {"input", false}};
constexpr RecordShape kDateShape{"DateProfile", kDateFieldsShape};
constexpr Field kTimeInputFields[] = {{"mode"}};
constexpr RecordShape kTimeInputShape{"TimeInputProfile", kTimeInputFields};
constexpr Field kTimeFields[] = {{"length"}, {"input", false}};
constexpr RecordShape kTimeShape{"TimeProfile", kTimeFields};
constexpr Field kDateTimeInputFields[] = {{"mode"}, {"two_digit_year_start", false}};
constexpr RecordShape kDateTimeInputShape{"DateTimeInputProfile", kDateTimeInputFields};
constexpr Field kDateTimeFields[] = {{"length"}, {"time_zone_name"}, {"input", false}};
constexpr RecordShape kDateTimeShape{"DateTimeProfile", kDateTimeFields};
constexpr Field kRelativeTimeFields[] = {{"unit"}};
constexpr RecordShape kRelativeTimeShape{"RelativeTimeProfile", kRelativeTimeFields};
constexpr Field kListFields[] = {{"kind"}, {"length"}};
constexpr RecordShape kListShape{"ListProfile", kListFields};
constexpr Field kUnitFields[] = {{"width"}};
constexpr RecordShape kUnitShape{"UnitProfile", kUnitFields};

// A JSON null clears the year start; any other value must read as a 32-bit integer. The range is
// checked later, in check_year_starts, not here.
bool read_year_start(Reader& r, std::optional<int32_t>& out) {
  if (r.peek() == json::ValueKind::Null) {
    out.reset();
    return r.read_null();
  }
  int32_t v = 0;
  if (!r.read_i32(v, "i32")) return false;
  out = v;
  return true;
}

// An input record that may be null ("no input settings").
template <class Input, class F>
bool read_nullable(Reader& r, std::optional<Input>& out, F&& read) {
  if (r.peek() == json::ValueKind::Null) {
    out.reset();
    return r.read_null();
  }
  Input value;
  if (!read(r, value)) return false;
  out = std::move(value);
  return true;
}

// Reads the nested form {"input":{"notation":...}} and stores only the notation.
bool read_profile(Reader& r, NumberProfile& p) {
  return json::read_record(r, kNumberShape, [&](Reader& rr, std::size_t) {
    return json::read_record(rr, kNumberInputShape, [&](Reader& r2, std::size_t) {
      return read_enum_value(r2, kNotations, p.input.notation);
    });
  });
}

bool read_profile(Reader& r, PercentProfile& p) {
  return json::read_record(r, kPercentShape, [&](Reader& rr, std::size_t) {
    return json::read_record(rr, kPercentInputShape, [&](Reader& r2, std::size_t) {
      return read_enum_value(r2, kAffixes, p.input.affix);
    });
  });
}

bool read_profile(Reader& r, EmptyProfile&) {
  return json::read_record(r, kEmptyShape, [](Reader&, std::size_t) { return true; });
}

template <class Input>
bool read_dated_input(Reader& r, const RecordShape& shape, Input& in) {
  return json::read_record(r, shape, [&](Reader& rr, std::size_t i) {
    // Field 0 is mode; the other index is two_digit_year_start.
    return i == 0 ? read_enum_value(rr, kModes, in.mode) : read_year_start(rr, in.two_digit_year_start);
  });
}

bool read_profile(Reader& r, DateProfile& p) {
  // Field indexes follow kDateFieldsShape: 0 is fields, 1 is length, and the last, input, may be
  // null.
  return json::read_record(r, kDateShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return read_enum_value(rr, kDateFields, p.fields);
      case 1: return read_enum_value(rr, kLengths, p.length);
      default:
        return read_nullable(rr, p.input, [](Reader& r2, DateInputProfile& in) {
          return read_dated_input(r2, kDateInputShape, in);
        });
    }
  });
}

bool read_profile(Reader& r, TimeProfile& p) {
  return json::read_record(r, kTimeShape, [&](Reader& rr, std::size_t i) {
    if (i == 0) return read_enum_value(rr, kLengths, p.length);
    return read_nullable(rr, p.input, [](Reader& r2, TimeInputProfile& in) {
      return json::read_record(r2, kTimeInputShape,
                               [&](Reader& r3, std::size_t) { return read_enum_value(r3, kModes, in.mode); });
    });
  });
}

bool read_profile(Reader& r, DateTimeProfile& p) {
  // Field indexes follow kDateTimeFields: 0 is length, 1 is time_zone_name, and the last, input,
  // may be null.
  return json::read_record(r, kDateTimeShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return read_enum_value(rr, kLengths, p.length);
      case 1: return read_enum_value(rr, kZoneStyles, p.time_zone_name);
      default:
        return read_nullable(rr, p.input, [](Reader& r2, DateTimeInputProfile& in) {
          return read_dated_input(r2, kDateTimeInputShape, in);
        });
    }
  });
}

bool read_profile(Reader& r, RelativeTimeProfile& p) {
  return json::read_record(r, kRelativeTimeShape,
                           [&](Reader& rr, std::size_t) { return read_enum_value(rr, kRelativeUnits, p.unit); });
}

bool read_profile(Reader& r, ListProfile& p) {
  return json::read_record(r, kListShape, [&](Reader& rr, std::size_t i) {
    return i == 0 ? read_enum_value(rr, kListKinds, p.kind) : read_enum_value(rr, kListLengths, p.length);
  });
}

bool read_profile(Reader& r, UnitProfile& p) {
  return json::read_record(r, kUnitShape,
                           [&](Reader& rr, std::size_t) { return read_enum_value(rr, kUnitWidths, p.width); });
}

// A map from profile name to profile; a name given twice keeps the later record.
template <class Profile>
bool read_profile_map(Reader& r, ProfileMap<Profile>& out) {
  if (!r.begin_object("a map")) return false;
  std::string name;
  while (true) {
    bool more = false;
    if (!r.next_key(name, more)) return false;
    if (!more) break;
    Profile profile;
    if (!r.colon() || !read_profile(r, profile)) return false;
    out.insert_or_assign(std::move(name), std::move(profile));
  }
  return r.end_object();
}

// Calls f(key, map) for the nine maps in their fixed order.
template <class Spec, class F>
void for_each_map(Spec& s, F&& f) {
  f("number", s.number);
  f("percent", s.percent);
  f("currency", s.currency);
  f("date", s.date);
  f("time", s.time);
  f("datetime", s.datetime);
  f("relative_time", s.relative_time);
  f("list", s.list);
  f("unit", s.unit);
}


// The key is always written, with null when there is no year start, so the canonical text has the
// same keys whether or not a value is set.
template <class Input>
void write_year_start(Writer& w, const Input& in) {
  w.key("two_digit_year_start");
  if (in.two_digit_year_start)
    w.integer(*in.two_digit_year_start);
  else
    w.null();
}

// Each write_profile emits only the fields; write_format_registry opens and closes the profile's
// object around them.
void write_profile(Writer& w, const NumberProfile& p) {
  w.key("input");
  w.begin_object();
  w.key("notation");
  w.string(enum_name(kNotations, p.input.notation));
  w.end_object();
}

void write_profile(Writer& w, const PercentProfile& p) {
  w.key("input");
  w.begin_object();
  w.key("affix");
  w.string(enum_name(kAffixes, p.input.affix));
  w.end_object();
}

void write_profile(Writer&, const EmptyProfile&) {}

void write_profile(Writer& w, const DateProfile& p) {
  w.key("fields");
  w.string(enum_name(kDateFields, p.fields));
  w.key("length");
  w.string(enum_name(kLengths, p.length));
  w.key("input");
  // A missing input writes "input":null and stops, the form read_nullable accepts back.
  if (!p.input) return w.null();
  w.begin_object();
  w.key("mode");
  w.string(enum_name(kModes, p.input->mode));
  write_year_start(w, *p.input);
  w.end_object();
}

void write_profile(Writer& w, const TimeProfile& p) {
  w.key("length");
  w.string(enum_name(kLengths, p.length));
  w.key("input");
  if (!p.input) return w.null();
  w.begin_object();
  w.key("mode");
  w.string(enum_name(kModes, p.input->mode));
  w.end_object();
}

void write_profile(Writer& w, const DateTimeProfile& p) {
  w.key("length");
  w.string(enum_name(kLengths, p.length));
  w.key("time_zone_name");
  w.string(enum_name(kZoneStyles, p.time_zone_name));
  w.key("input");
  if (!p.input) return w.null();
  w.begin_object();
  w.key("mode");
  w.string(enum_name(kModes, p.input->mode));
  write_year_start(w, *p.input);
  w.end_object();
}

void write_profile(Writer& w, const RelativeTimeProfile& p) {
  w.key("unit");
  w.string(enum_name(kRelativeUnits, p.unit));
}

void write_profile(Writer& w, const ListProfile& p) {
  w.key("kind");
  w.string(enum_name(kListKinds, p.kind));
  w.key("length");
  w.string(enum_name(kListLengths, p.length));
}

void write_profile(Writer& w, const UnitProfile& p) {
  w.key("width");
  w.string(enum_name(kUnitWidths, p.width));
}

// Only profiles that have input settings with a year start are checked, in the byte order of their
// names; the first outside 1..9900 inclusive is reported. For example 0 or 9901 is refused and
// 1950 passes.
template <class Map>
std::optional<I18nError> check_year_starts(std::string_view key, const Map& map) {
  for (const auto& [name, profile] : map) {
    if (!profile.input || !profile.input->two_digit_year_start) continue;
    int32_t start = *profile.input->two_digit_year_start;
    if (start < 1 || start > 9900)
      return I18nError(codes::kFormatProfile, format(texts::kTwoDigitYearStart, key, text::quoted(name)));
  }
  return std::nullopt;
}

}  // namespace

// Cases follow kRegistryFields; the default branch is index 8, "unit".
bool read_format_registry(Reader& r, FormatRegistrySpec& out) {
  return json::read_record(r, kRegistryShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return read_profile_map(rr, out.number);
      case 1: return read_profile_map(rr, out.percent);
      case 2: return read_profile_map(rr, out.currency);
      case 3: return read_profile_map(rr, out.date);
      case 4: return read_profile_map(rr, out.time);
      case 5: return read_profile_map(rr, out.datetime);
      case 6: return read_profile_map(rr, out.relative_time);
      case 7: return read_profile_map(rr, out.list);
      default: return read_profile_map(rr, out.unit);
    }
  });
}

// Keys come in the fixed order of for_each_map and names in each map's byte order, with every
// field written, defaults and nulls included. The same content therefore gives the same text
// whatever order or form it was read from.
void write_format_registry(Writer& w, const FormatRegistrySpec& spec) {
  w.begin_object();
  for_each_map(spec, [&](std::string_view key, const auto& map) {
    w.key(key);
    w.begin_object();
    for (const auto& [name, profile] : map) {
      w.key(name);
      w.begin_object();
      write_profile(w, profile);
      w.end_object();
    }
    w.end_object();
  });
  w.end_object();
}

std::string format_registry_revision(const FormatRegistrySpec& spec) {
  std::string text;
  // Only a capacity hint; the text grows as needed.
  text.reserve(128);
  Writer w(text);
  write_format_registry(w, spec);
  return digest::sha256_hex(text);
}

Expected<FormatRegistry, I18nError> build_format_registry(FormatRegistrySpec spec) {
  std::optional<I18nError> error;
  // for_each_map cannot stop early, so after the first bad name the lambda returns at once for the
  // remaining maps. The error reported is the first invalid name in map order, then in name byte
  // order.
  for_each_map(spec, [&](std::string_view key, const auto& map) {
    if (error) return;
    for (const auto& entry : map)
      if (!valid_profile_name(entry.first)) {
        error.emplace(codes::kFormatProfileName, format(texts::kProfileName, key, text::quoted(entry.first)));
        return;
      }
  });
  // Year starts are checked only once every name is valid, date profiles before datetime profiles.
  if (!error) error = check_year_starts("date", spec.date);
  if (!error) error = check_year_starts("datetime", spec.datetime);
  if (error) return unexpected(std::move(*error));
  // Writing a registry of valid names into memory cannot fail, so the writer's
  // error code never arises here.
  std::string revision = format_registry_revision(spec);
  // The spec is moved into the registry only after the revision has been computed from it.
  return FormatRegistry{std::move(revision), std::move(spec)};
}

// Only ASCII bytes are allowed, so any name holding a UTF-8 multibyte character fails; "" and
// "a.b" are refused, "short-1_x" is accepted.
bool valid_profile_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace velmo::i18n
