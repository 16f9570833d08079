// Loading CLDR plural rules strictly: the rules of the first locale of a
// locale's fallback chain (de_CH, de) that ICU's plural data has an entry
// for. ICU's own lookup quietly gives "other" for everything when the chain
// ends without one; here that is an error.
#pragma once
#include <memory>
#include <string>

#include "platform/expected.h"
#include "platform/locale/language_tag.h"
#include "platform/locale/number_data.h"

namespace velmo::locale {

struct LoadedPluralRules {
  std::string data_locale;  // the entry found ("de", "pt_PT")
  std::shared_ptr<const PluralSelector> selector;
};

// The error is the data error's text.
Expected<LoadedPluralRules, std::string> load_plural_rules(const LanguageTag& tag, PluralKind kind);

}  // namespace velmo::locale
