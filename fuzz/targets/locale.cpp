// BCP 47: the strict parser's canonical syntax is a fixed point, and so is
// canonicalize_locale (with CLDR aliases); a canonical locale passes the
// canonical-form check.
#include "fuzz.h"
#include "platform/locale/language_tag.h"
#include "velmo_i18n/format/locale_id.h"

using namespace velmo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  if (!fuzz::is_utf8(text)) return -1;
  auto tag = locale::parse_language_tag(text);
  if (tag) {
    std::string written = locale::to_string(*tag);
    auto again = locale::parse_language_tag(written);
    FUZZ_CHECK(again.has_value(), written);
    FUZZ_CHECK(locale::to_string(*again) == written, written + " -> " + locale::to_string(*again));
  }
  auto canonical = i18n::canonicalize_locale(text);
  (void)i18n::locale_direction(text);
  if (!canonical) return 0;
  FUZZ_CHECK(tag.has_value(), "canonicalized what the strict parser refuses");
  auto twice = i18n::canonicalize_locale(*canonical);
  FUZZ_CHECK(twice.has_value() && *twice == *canonical, *canonical + " -> " + (twice ? *twice : twice.error()));
  FUZZ_CHECK(i18n::check_canonical_locale(*canonical, "locale").has_value(), *canonical);
  return 0;
}
