// ICU adapters for unit, relative-day and list patterns.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>

#include "platform/expected.h"

namespace velmo::locale {

enum class UnitWidth { Long, Short, Narrow };

// The unit pattern of a plural category ("{0} meters"), with locale fallback,
// or the "other" pattern where the category has none. `unit` is a CLDR unit
// identifier without its category ("meter", "kilometer-per-hour").
Expected<std::string, std::string> load_unit_pattern(const icu::Locale& locale, UnitWidth width, std::string_view unit,
                                                    std::string_view plural);

// The long relative-time pattern of the day unit ("in {0} days").
Expected<std::string, std::string> load_relative_day_pattern(const icu::Locale& locale, bool past,
                                                            std::string_view plural);

// A one-placeholder pattern with its placeholder filled.
Expected<std::string, std::string> fill_pattern(std::string_view pattern, std::string_view argument);

enum class ListType { And, Or };
enum class ListWidth { Wide, Short, Narrow };

// ICU's list formatter, with its special cases (Spanish "e" before an i sound).
Expected<std::string, std::string> format_icu_list(const icu::Locale& locale, ListType type, ListWidth width,
                                                  const std::vector<std::string>& items);

}  // namespace velmo::locale
