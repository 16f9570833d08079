#include <gtest/gtest.h>

#include <string>

#include "platform/locale/plural_rules.h"

using namespace velmo::locale;

namespace {

struct Chain {
  const char* base;
  PluralKind kind;
  const char* entry;
};

// The first entry along the chain, and the root's when the chain has none:
// regional forms take their language's, a language with cardinal data but no
// ordinal data (mt) takes the root's ordinals, a language that ICU has no
// plural data for (agq) or does not know (xx) takes the root's for both, and
// so does the root itself (an empty base name).
constexpr Chain kChains[] = {
    {"de_CH", PluralKind::Cardinal, "de"},    {"pt_PT", PluralKind::Cardinal, "pt_PT"},
    {"pt_BR", PluralKind::Cardinal, "pt"},    {"en_GB", PluralKind::Ordinal, "en"},
    {"mt", PluralKind::Cardinal, "mt"},       {"mt", PluralKind::Ordinal, "root"},
    {"agq_CM", PluralKind::Cardinal, "root"}, {"agq", PluralKind::Ordinal, "root"},
    {"xx_Latn_AQ", PluralKind::Cardinal, "root"}, {"", PluralKind::Cardinal, "root"},
    {"", PluralKind::Ordinal, "root"},
};

TEST(PluralData, ChainsEndWithTheRootsEntry) {
  for (const Chain& c : kChains) {
    auto found = find_plural_data_locale(c.base, c.kind);
    ASSERT_TRUE(found) << c.base << ": " << found.error();
    EXPECT_EQ(*found, c.entry) << c.base << " " << static_cast<int>(c.kind);
  }
}

// Data that cannot be read at all stays an error: a data package without the
// plural resource (here one that does not exist) answers with ICU's error.
TEST(PluralData, UnreadableDataIsAnError) {
  for (PluralKind kind : {PluralKind::Cardinal, PluralKind::Ordinal}) {
    auto found = find_plural_data_locale("en", kind, "velmo-no-such-package");
    ASSERT_FALSE(found) << *found;
    EXPECT_EQ(found.error(), "U_MISSING_RESOURCE_ERROR");
  }
}

}  // namespace
