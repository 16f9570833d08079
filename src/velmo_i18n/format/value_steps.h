// Steps that several value methods share: reading the value text, loading a
// locale's number data under a method's kind word, and the plural category
// of a decimal.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "velmo_i18n/format/decimal.h"
#include "velmo_i18n/format/frame.h"
#include "velmo_i18n/format/symbols.h"

namespace velmo::i18n {

// I18N_FORMAT_NUMBER_VALUE "invalid exact decimal {}: {}" on failure.
FormatResult<ExactDecimal> parse_value(std::string_view value);

// I18N_FORMAT_DATA under `kind` when ICU refused the locale or its symbols.
Status<I18nError> check_number_data(const LocaleNumberData& data, std::string_view kind, std::string_view profile);

// The cardinal plural category of the decimal's absolute value, its written
// fraction digits counting ("1" and "1.0" may differ).
std::string plural_category_of(const ExactDecimal& d, const LocaleNumberData& data);

}  // namespace velmo::i18n
