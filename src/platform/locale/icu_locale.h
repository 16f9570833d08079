// ICU adapters for locale identifiers: CLDR alias canonicalisation, likely
// scripts, and the ICU locale object that the data loaders take.
#pragma once
#include <string>
#include <string_view>

#include <unicode/locid.h>

#include "platform/expected.h"
#include "platform/locale/language_tag.h"

namespace velmo::locale {

// Applies ICU's CLDR alias replacement (language, script, region, variant and
// sign-language aliases). An identifier that ICU cannot hold (too many
// variants or keywords for its buffers) is refused with the reason of the
// part that overflows.
Expected<LanguageTag, TagError> canonicalize_aliases(const LanguageTag& tag);

// Likely script lookups of the likely-subtags data; empty when there is none.
std::string likely_script_of_language_region(std::string_view language, std::string_view region);
std::string likely_script_of_language(std::string_view language);
std::string likely_script_of_region(std::string_view region);

// The bytes that this thread has handed to ICU's identifier reader, whose time
// grows with the square of the variants it reads (the growth tests bound it).
std::size_t icu_tag_reader_bytes();

// The ICU locale of a parsed identifier, Unicode extension keywords included;
// the error is ICU's refusal.
Expected<icu::Locale, std::string> to_icu_locale(const LanguageTag& tag);

}  // namespace velmo::locale
