// Locale identifiers of n variants, n doubled five times: every entry point
// that reads one (canonicalize_locale, locale_direction, the compile
// request's locales, TextCatalog) refuses those that ICU could not hold
// before ICU's reader, whose time grows with the square of the variants, ever
// sees them. The bytes handed to that reader are the counted work.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/locale/icu_locale.h"
#include "velmo_i18n/catalog/text_catalog.h"
#include "velmo_i18n/compiler/request_checks.h"
#include "velmo_i18n/format/locale_id.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

std::string tag_of_variants(std::size_t n) {
  std::string tag = "en";
  char buf[32];  // room for any size_t, so the compiler sees no truncation
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "-v%07zu", i);
    tag += buf;
  }
  return tag;
}

std::string request_with_locale(const std::string& tag) {
  return R"({"schema_version":1,"active_locales":[")" + tag +
         R"("],"fallbacks":{},"packages":[["app","en"]],"catalogs":[]})";
}

}  // namespace

TEST(LocaleGrowth, VariantsBeyondIcusBufferNeverReachItsReader) {
  for (std::size_t n = 1000; n <= 32000; n *= 2) {
    std::string tag = tag_of_variants(n);
    std::size_t before = locale::icu_tag_reader_bytes();

    auto canonical = canonicalize_locale(tag);
    ASSERT_FALSE(canonical) << n;
    EXPECT_TRUE(canonical.error().ends_with(": Invalid subtag")) << canonical.error().substr(0, 40);
    EXPECT_FALSE(locale_direction(tag)) << n;

    auto request = read_compile_request(request_with_locale(tag));
    ASSERT_TRUE(request) << n;
    auto checked = check_request_locales(*request, {});
    ASSERT_FALSE(checked) << n;
    EXPECT_EQ(checked.error().code, "I18N_LOCALE_INVALID");

    auto catalog = TextCatalog::build(tag, "m = x\n", "a.ftl");
    ASSERT_FALSE(catalog) << n;
    EXPECT_EQ(catalog.error().kind, TextCatalogErrorKind::InvalidLocale);

    EXPECT_EQ(locale::icu_tag_reader_bytes() - before, 0u) << n;
  }
  // One that fits is still read by ICU, once per entry point, whatever its length.
  std::size_t before = locale::icu_tag_reader_bytes();
  EXPECT_TRUE(canonicalize_locale(tag_of_variants(16)));
  EXPECT_GT(locale::icu_tag_reader_bytes(), before);
}
