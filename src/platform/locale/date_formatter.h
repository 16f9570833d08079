// ICU adapters for date and time formatting: the locale's standard and
// generated patterns, a formatter over a proleptic calendar in UTC that
// reports the parts of what it writes (UTF-8 offsets), and time-zone ids and
// names. No policy here: the callers choose patterns and read the parts.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "platform/expected.h"
#include "platform/locale/number_data.h"

namespace velmo::locale {

enum class DateStyle : uint8_t { Short, Medium, Long };

// A pattern and the numbering overrides of the locale data it came from
// ("M=romanlow", "y=hebr", "d=hanidec"), which its text alone loses: ICU's
// formatter of the locale's standard pattern holds them.
struct DatePattern {
  std::string text;
  // The standard formatter the text was made from; null for a generated
  // pattern, which has no overrides.
  std::shared_ptr<const icu::SimpleDateFormat> standard;
};

// The locale's standard patterns at a length (for its calendar).
Expected<DatePattern, std::string> standard_date_pattern(const icu::Locale& locale, DateStyle style);
Expected<DatePattern, std::string> standard_time_pattern(const icu::Locale& locale, DateStyle style);
Expected<DatePattern, std::string> standard_datetime_pattern(const icu::Locale& locale, DateStyle style);
// The pattern generator's best pattern for a skeleton ("yMMM", "EEEE").
Expected<std::string, std::string> skeleton_pattern(const icu::Locale& locale, std::string_view skeleton);

// `pattern` without its time-zone fields and the blank next to each.
std::string strip_zone_fields(std::string_view pattern);
// A zone-free time pattern with the specific non-location zone name added
// ("z", or "zzzz" when `long_name`), placed by the pattern generator.
Expected<std::string, std::string> add_zone_field(const icu::Locale& locale, std::string_view pattern, bool long_name);

// One stretch of formatted text: ICU's date field id and UTF-8 offsets.
struct DatePart {
  int field = 0;  // a UDateFormatField
  std::size_t start = 0;
  std::size_t end = 0;
};

// A formatter of one pattern over the locale's proleptic calendar in UTC.
// Formatting mutates ICU's calendar, so calls are serialised.
class DateFormatter {
 public:
  // A pattern made from a standard one keeps its fields' numerals.
  static Expected<std::shared_ptr<DateFormatter>, std::string> create(const icu::Locale& locale,
                                                                      const DatePattern& pattern);
  // The text of a UTC instant.
  std::string format(double udate) const;
  // The text and its parts; nothing when ICU could not report them.
  bool format_parts(double udate, std::string& text, std::vector<DatePart>& parts) const;
  // ICU's calendar type ("gregorian", "buddhist", ...).
  std::string calendar_type() const;
  const std::string& pattern() const { return pattern_; }
  // The calendar (a copy) for conversions.
  std::unique_ptr<icu::Calendar> calendar() const;

 private:
  std::unique_ptr<icu::SimpleDateFormat> format_;
  std::string pattern_;
  mutable std::mutex mutex_;
};

// The ICU zone id of an IANA identifier, ASCII letters compared without
// regard to case; nothing when ICU does not know it.
std::optional<std::string> find_time_zone_id(std::string_view name);
// True when the zone has one offset for ever (UTC, Etc/GMT+5 ...); its
// offset in seconds goes to `offset_seconds`.
bool is_fixed_offset_zone(const icu::TimeZone& zone, int32_t& offset_seconds);
// The zone's specific non-location name ("z" or "zzzz") at a UTC instant, ICU's
// fallback text where it has none.
std::string zone_name_text(const icu::Locale& locale, const icu::TimeZone& zone, bool long_name, double udate);


}  // namespace velmo::locale
