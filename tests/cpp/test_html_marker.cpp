/*
 * Tests the byte-offset scanner of HTML start tags, the raw-text skipper, the event reader and the
 * tracked-attribute lookup. scan_start_tag reads one tag from a given offset and reports half-open
 * offsets: the name, the end of the attributes, the value of one searched attribute, and the tag
 * end. It also reports whether the tag closes itself and whether any attribute has a
 * has_alpine_attribute name. In every case the offsets stay within the text, even when the tag is
 * unterminated.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmo_html_transform/marker.h"
#include "velmo_html_transform/reader.h"
#include "velmo_html_transform/transform.h"

using namespace velmo::html;

namespace {
// b is an end offset, not a length, matching the half-open ranges of StartTagScan.
std::string_view slice(std::string_view t, std::size_t a, std::size_t b) { return t.substr(a, b - a); }
}  // namespace

TEST(HtmlStartTagScan, OffsetsOfSimpleTags) {
  std::string_view t = "<div>";
  // An empty name searches for no attribute. With no attributes, attributes_end equals name_end.
  StartTagScan s = scan_start_tag(t, 0, "");
  EXPECT_EQ(slice(t, s.name_start, s.name_end), "div");
  EXPECT_EQ(s.attributes_end, s.name_end);
  EXPECT_EQ(s.tag_end, 5u);
  EXPECT_FALSE(s.self_closing);
  EXPECT_FALSE(s.attribute_found);

  t = "<div class=\"a\" >";
  s = scan_start_tag(t, 0, "class");
  EXPECT_EQ(s.attributes_end, 14u);  // just after the closing quote
  EXPECT_EQ(slice(t, s.value_start, s.value_end), "a");
  EXPECT_EQ(s.tag_end, t.size());
}

TEST(HtmlStartTagScan, SelfClosingAndUnquoted) {
  for (std::string_view t : {"<br/>", "<br />"}) {
    StartTagScan s = scan_start_tag(t, 0, "");
    EXPECT_TRUE(s.self_closing) << t;
    EXPECT_EQ(s.tag_end, t.size());
  }
  std::string_view t = "<a href=/x/>";
  // "HREF" finds href, so attribute names match regardless of case. The unquoted value keeps its
  // trailing '/', so the tag is not self-closing.
  StartTagScan s = scan_start_tag(t, 0, "HREF");
  EXPECT_FALSE(s.self_closing);
  EXPECT_TRUE(s.attribute_found);
  EXPECT_EQ(slice(t, s.value_start, s.value_end), "/x/");
  EXPECT_EQ(s.tag_end, t.size());
}

TEST(HtmlStartTagScan, ValuesAndMatches) {
  std::string_view t = "<input disabled>";
  // A valueless attribute gives an empty value at the '>' (offset 15 of the 16-byte text).
  StartTagScan s = scan_start_tag(t, 0, "DISABLED");
  EXPECT_TRUE(s.attribute_found);
  EXPECT_EQ(s.value_start, 15u);
  EXPECT_EQ(s.value_end, 15u);

  t = "<div a=\"1\" a=\"2\">";
  // When an attribute repeats, the scan reports the last occurrence.
  s = scan_start_tag(t, 0, "a");
  EXPECT_EQ(slice(t, s.value_start, s.value_end), "2");

  t = "<div title=\"x>y\">";
  s = scan_start_tag(t, 0, "title");
  EXPECT_EQ(slice(t, s.value_start, s.value_end), "x>y");
  EXPECT_EQ(s.tag_end, t.size());

  // An empty search name matches an attribute whose name is empty.
  t = "<div ='v'>";
  s = scan_start_tag(t, 0, "");
  EXPECT_TRUE(s.attribute_found);
  EXPECT_EQ(slice(t, s.value_start, s.value_end), "v");
}

TEST(HtmlStartTagScan, Unterminated) {
  // Without a closing quote or '>', the value, the attributes and the tag all end at the text
  // size.
  std::string_view t = "<div class=\"a";
  StartTagScan s = scan_start_tag(t, 0, "class");
  EXPECT_EQ(s.tag_end, t.size());
  EXPECT_EQ(s.attributes_end, t.size());
  EXPECT_EQ(s.value_end, t.size());
  EXPECT_FALSE(s.self_closing);

  t = "<div";
  s = scan_start_tag(t, 0, "");
  EXPECT_EQ(s.name_end, t.size());
  EXPECT_EQ(s.tag_end, t.size());

  t = "<div a=";
  s = scan_start_tag(t, 0, "a");
  EXPECT_EQ(s.value_start, t.size());
  EXPECT_EQ(s.attributes_end, t.size());
}

TEST(HtmlStartTagScan, AlpineNames) {
  for (std::string_view t : {"<a :href=x>", "<a x-data>", "<a X-Show>", "<a @click>", "<a b x-y>"})
    EXPECT_TRUE(scan_start_tag(t, 0, "").has_alpine_attribute) << t;
  for (std::string_view t : {"<a x>", "<a xdata>", "<a data-x-y>", "<a title=':x'>", "<x-data>"})
    EXPECT_FALSE(scan_start_tag(t, 0, "").has_alpine_attribute) << t;
}

TEST(HtmlRawText, Skipping) {
  std::string_view t = "<script>a</b></SCRIPT >x";
  // The scan starts just past "<script>" (offset 8). "</b>" is not the end tag, while "</SCRIPT >"
  // is: the name matches regardless of case, and a space before '>' is allowed.
  auto [raw, end] = skip_raw_text_element(t, 8, "script");
  EXPECT_TRUE(raw);
  EXPECT_EQ(t.substr(end), "x");

  // "</scripts>" is not a closing tag for script, so the skip runs to the end of the text.
  t = "<script>a</scripts>b";
  auto r2 = skip_raw_text_element(t, 8, "script");
  EXPECT_TRUE(r2.first);
  EXPECT_EQ(r2.second, t.size());

  t = "<script>a</script";
  auto r3 = skip_raw_text_element(t, 8, "SCRIPT");
  EXPECT_TRUE(r3.first);
  EXPECT_EQ(r3.second, t.size());

  // For a name that is not a raw-text element, the pair's first member is false.
  auto r4 = skip_raw_text_element("<div>x</div>", 5, "div");
  EXPECT_FALSE(r4.first);
}

TEST(HtmlReader, EventSequence) {
  // The three leading bytes produce no event, and the doubled space after DOCTYPE leaves only
  // "html" as content. A Start event's content is the text between the brackets, and its name is
  // the tag name alone.
  EventReader r("\xEF\xBB\xBF<!DOCTYPE  html><a b='>'>x&amp;<br/></a><!--c--><?pi?>", true);
  struct Want {
    EventKind kind;
    std::string_view content, name;
  };
  const Want want[] = {
      {EventKind::DocType, "html", ""}, {EventKind::Start, "a b='>'", "a"}, {EventKind::Text, "x&amp;", ""},
      {EventKind::Empty, "br", "br"},   {EventKind::End, "", "a"},          {EventKind::Comment, "c", ""},
      {EventKind::Instruction, "pi", ""}, {EventKind::Eof, "", ""},
  };
  for (const Want& w : want) {
    auto e = r.next();
    ASSERT_TRUE(e.has_value()) << e.error().message;
    EXPECT_EQ(e->kind, w.kind);
    EXPECT_EQ(e->content, w.content);
    EXPECT_EQ(e->name, w.name);
  }
}

// The first word of the tag content is taken as the tag name, so "id=\"v\"" alone finds nothing.
// Only quoted values count, and spaces around '=' are allowed.
TEST(HtmlTransform, TrackedAttributeScan) {
  EXPECT_EQ(find_tracked_attribute("p id=\"v\"", "id").value(), "v");
  EXPECT_EQ(find_tracked_attribute("p  id = 'v' ", "id").value(), "v");
  EXPECT_FALSE(find_tracked_attribute("p id=v", "id").has_value());
  EXPECT_FALSE(find_tracked_attribute("id=\"v\"", "id").has_value());
  EXPECT_FALSE(find_tracked_attribute("p id=", "id").has_value());
  EXPECT_FALSE(find_tracked_attribute("p id=\"v", "id").has_value());
  EXPECT_EQ(find_tracked_attribute("p a b id=\"v\"", "id").value(), "v");
}
