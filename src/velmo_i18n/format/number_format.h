// The value-formatting methods of compiled catalogs as a core: the registry,
// the caller's texts in; the formatted text or the error record out. Each
// checks in the order the methods document: profile, its own argument,
// locale, value, locale data.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "velmo_i18n/common/registry.h"
#include "velmo_i18n/format/frame.h"

namespace velmo::i18n {

// format_number, and the NUMBER message function.
FormatResult<std::string> format_number_value(const ProfileMap<NumberProfile>& profiles, std::string_view locale,
                                              std::string_view profile, std::string_view value);

FormatResult<std::string> format_percent(const FormatRegistrySpec& registry, std::string_view locale,
                                         std::string_view profile, std::string_view value);

FormatResult<std::string> format_currency(const FormatRegistrySpec& registry, std::string_view locale,
                                          std::string_view profile, std::string_view value, std::string_view currency);

FormatResult<std::string> format_unit(const FormatRegistrySpec& registry, std::string_view locale,
                                      std::string_view profile, std::string_view value, std::string_view unit);

FormatResult<std::string> format_list(const FormatRegistrySpec& registry, std::string_view locale,
                                      std::string_view profile, const std::vector<std::string>& values);

FormatResult<std::string> format_relative_time(const FormatRegistrySpec& registry, std::string_view locale,
                                               std::string_view profile, std::string_view value,
                                               std::string_view unit);

}  // namespace velmo::i18n
