// canonicalize_locale and locale_direction: the strict parse, CLDR aliases,
// and the writing direction of the likely script.
#pragma once
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/locale/language_tag.h"
#include "velmo_i18n/format/frame.h"

namespace velmo::i18n {

enum class Direction { None, Ltr, Rtl };

// The canonicalised locale, or the ValueError message to raise.
Expected<locale::LanguageTag, std::string> canonicalize_locale_strict(std::string_view text);

Expected<std::string, std::string> canonicalize_locale(std::string_view text);
Expected<Direction, std::string> locale_direction(std::string_view text);

// Success when `text` is a locale written in its canonical form; otherwise
// I18N_LOCALE_INVALID or I18N_LOCALE_NONCANONICAL, `label` naming where the
// locale stands ("active_locales", "catalog \"a.ftl\" locale").
Status<I18nError> check_canonical_locale(std::string_view text, std::string_view label);

// The direction of a four-letter script code; None for scripts in neither list.
Direction script_direction(std::string_view script);

}  // namespace velmo::i18n
