// The parse methods of compiled catalogs as cores: the registry and the
// caller's texts in, the parse-result JSON or the error record out. Each
// checks the profile, then the locale, then the locale data; what the user
// typed never raises.
#pragma once
#include <string>
#include <string_view>

#include "velmo_i18n/common/registry.h"
#include "velmo_i18n/format/frame.h"

namespace velmo::i18n {

// parse_number_json: the scientific step when the profile allows an exponent.
FormatResult<std::string> parse_number_json(const FormatRegistrySpec& registry, std::string_view locale,
                                            std::string_view profile, std::string_view input);

// parse_percent_json: the value is the ratio ("50%" -> "0.50").
FormatResult<std::string> parse_percent_json(const FormatRegistrySpec& registry, std::string_view locale,
                                             std::string_view profile, std::string_view input);

}  // namespace velmo::i18n
