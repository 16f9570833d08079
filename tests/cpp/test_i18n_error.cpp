/*
 * Checks the diagnostic helpers. They turn a byte offset into a 1-based line and a column counted
 * in characters, and render an error as JSON with null for each absent location field. They also
 * attach a span, a message id and a related note in turn, locate a message through the entry index
 * or a line scan, and build the missing-generated-entry error.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/common/error.h"

using namespace velmo;
using namespace velmo::i18n;

TEST(I18nError, LineColumnOfOffset) {
  struct Case {
    std::string_view text;
    std::size_t offset;
    uint64_t line, column;
  };
  const Case cases[] = {
      {"", 0, 1, 1},
      {"abc", 0, 1, 1},
      {"a\xc3\xa9" "b", 3, 1, 3},   // a, e-acute (2 bytes), b
      {"x\r\ny", 3, 2, 1},          // after the line feed
      {"x\r\ny", 2, 1, 3},          // the line feed itself: CR is a character
      {"ab\ncd", 3, 2, 1},
      {"ab\ncd", 99, 2, 3},         // past the end: the end
      {"\t\t", 2, 1, 3},
      {"\xe2\x82\xac\n\xf0\x9f\x98\x80x", 8, 2, 2},
  };
  for (const Case& c : cases) {
    LineColumn lc = line_column_of_offset(c.text, c.offset);
    EXPECT_EQ(lc.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(lc.column, c.column) << c.text << " @" << c.offset;
  }
}

TEST(I18nError, JsonWithoutLocation) {
  I18nError e(codes::kInternalJson, "a \"quoted\"\nline \xc3\xa9\x01");
  EXPECT_EQ(diagnostic_json(e),
            "{\"code\":\"I18N_INTERNAL_JSON\",\"message\":\"a \\\"quoted\\\"\\nline \xc3\xa9\\u0001\",\"path\":null,"
            "\"start\":null,\"end\":null,\"line\":null,\"column\":null,\"message_id\":null,\"related\":[]}");
}

TEST(I18nError, LocatedWithRelatedNote) {
  std::string src = "a = 1\n\xc3\xa9 = 2\na = 3\n";
  CatalogRef cat{"app/en.ftl", src};
  I18nError e = diagnostic_at_span(I18nError(codes::kDuplicateMessage, "message \"a\" is defined twice"), cat.path,
                                   cat.source, 13, 14);
  e = diagnostic_with_message_id(std::move(e), "a");
  // The related note carries its own span, line and column, but no code or message id.
  e = diagnostic_with_related(std::move(e), related_note("previous definition is here", cat, 0, 1));
  EXPECT_EQ(diagnostic_json(e),
            "{\"code\":\"I18N_DUPLICATE_MESSAGE\",\"message\":\"message \\\"a\\\" is defined twice\",\"path\":"
            "\"app/en.ftl\",\"start\":13,\"end\":14,\"line\":3,\"column\":1,\"message_id\":\"a\",\"related\":[{"
            "\"message\":\"previous definition is here\",\"path\":\"app/en.ftl\",\"start\":0,\"end\":1,\"line\":1,"
            "\"column\":1}]}");
}

TEST(I18nError, AtMessageFallsBackToLineScan) {
  EntryIndex index{{"-t", {1, 2}}, {"hello", {10, 15}}};
  std::string src = "greeting-x = 1\ngreeting\t= 2\n";
  CatalogRef cat{"p", src, &index};
  I18nError a = diagnostic_at_message(codes::kParamUnused, "m", cat, "hello");
  EXPECT_EQ(*a.start, 10u);
  EXPECT_EQ(*a.end, 15u);
  EXPECT_EQ(*a.message_id, "hello");
  // Not in the index: the first line made of the id, blanks and `=`;
  // "greeting-x" does not qualify.
  I18nError b = diagnostic_at_message(codes::kParamUnused, "m", cat, "greeting");
  EXPECT_EQ(*b.start, 15u);
  EXPECT_EQ(*b.end, 23u);
  EXPECT_EQ(*b.line, 2u);
  EXPECT_EQ(*b.column, 1u);
  // With no match the span starts at 0 and is as long as the id, which here is 6 bytes.
  I18nError c = diagnostic_at_message(codes::kParamUnused, "m", cat, "absent");
  EXPECT_EQ(*c.start, 0u);
  EXPECT_EQ(*c.end, 6u);
}

TEST(I18nError, MissingGeneratedEntry) {
  // The quote and newline in the id are escaped in the message, and no location is attached.
  I18nError e = missing_generated_entry("a\"b\n");
  EXPECT_EQ(e.code, "I18N_INTERNAL_SOURCE_MAP");
  EXPECT_EQ(e.message, "generated entry \"a\\\"b\\n\" is missing");
  EXPECT_FALSE(e.path.has_value());
}
