// Zone fields taken out of a locale's time pattern and put back: the brackets
// or quotes that hold a zone go with it and come back around it.
#include <gtest/gtest.h>

#include <string>

#include "platform/locale/date_formatter.h"

using namespace velmo::locale;

TEST(DatePatterns, ZoneGoesWithWhatHoldsIt) {
  struct Case {
    const char* pattern;
    const char* stripped;
  };
  const Case cases[] = {
      {"ah:mm:ss [z]", "ah:mm:ss"},
      {"H:mm:ss (zzzz)", "H:mm:ss"},
      {"HH:mm:ss\xEF\xBC\x88z\xEF\xBC\x89", "HH:mm:ss"},             // fullwidth parentheses
      {"HH:mm:ss \xEF\xBC\xBBzzzz\xEF\xBC\xBD", "HH:mm:ss"},         // fullwidth square brackets
      {"H:mm:ss \xC2\xABz\xC2\xBB", "H:mm:ss"},                      // guillemets
      {"H:mm:ss '('z')'", "H:mm:ss"},                                // quoted brackets
      {"H:mm:ss ''z''", "H:mm:ss"},                                  // apostrophes
      {"H:mm:ss [ z ]", "H:mm:ss"},
      {"y (HH:mm:ss (z))", "y (HH:mm:ss)"},
      {"z HH:mm:ss", "HH:mm:ss"},
      {"[z] HH:mm:ss", "HH:mm:ss"},
      {"h:mm:ss\xE2\x80\xAF" "a z", "h:mm:ss\xE2\x80\xAF" "a"},
      {"HH:mm:ss [z", "HH:mm:ss ["},  // nothing closes it: not a pair
      {"HH:mm:ss[z] 'h'", "HH:mm:ss 'h'"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_zone_fields(c.pattern), c.stripped) << c.pattern;
}

TEST(DatePatterns, ZoneComesBackInsideTheBracketsTheGeneratorWrites) {
  struct Case {
    const char* locale;
    const char* pattern;
    bool long_name;
    const char* zoned;
  };
  const Case cases[] = {
      {"zh_Hant", "Bh:mm:ss", false, "Bh:mm:ss [z]"},
      {"yue", "ah:mm:ss", true, "ah:mm:ss [zzzz]"},
      {"ca", "H:mm:ss", true, "H:mm:ss (zzzz)"},
      {"zh", "HH:mm:ss", false, "z HH:mm:ss"},
      {"en", "h:mm:ss\xE2\x80\xAF" "a", false, "h:mm:ss\xE2\x80\xAF" "a z"},
  };
  for (const auto& c : cases) {
    auto zoned = add_zone_field(icu::Locale(c.locale), c.pattern, c.long_name);
    ASSERT_TRUE(zoned) << c.locale;
    EXPECT_EQ(*zoned, c.zoned) << c.locale;
  }
}
