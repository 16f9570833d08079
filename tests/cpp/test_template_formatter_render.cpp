// One formatter pass over parsed templates: comment placements, the plan's
// records, and refusals of a tree that does not match its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "velmo_template_formatter/comment_placement.h"
#include "velmo_template_formatter/format_pass.h"
#include "velmo_template_formatter/source_edits.h"
#include "template_formatter_test_util.h"
#include "velmo_template_formatter/text_layout.h"

using namespace velmo::template_formatter;
namespace tp = velmo::template_parser;

namespace {

EditPlan pass_of(std::string_view src) {
  tp::Template t = parse_for_test(src);
  auto plan = run_format_pass(src, t, {});
  EXPECT_TRUE(plan) << src << ": " << (plan ? "" : plan.error().message);
  return plan ? std::move(plan).value() : EditPlan{};
}

// The placement of the template comment `comment` of `src`.
CommentEntry entry_of(std::string_view src, std::string_view comment) {
  EditPlan plan = pass_of(src);
  std::uint64_t start = src.find(comment);
  auto it = plan.comments.find(CommentKey{start, start + comment.size(), comment_kind(comment)});
  EXPECT_NE(it, plan.comments.end()) << src;
  return it == plan.comments.end() ? CommentEntry{} : it->second;
}

struct PlacementCase {
  const char* src;
  const char* comment;
  CommentPlacement placement;
  const char* attached;  // the text of the attached range, or null
};

TEST(FormatterComments, Placements) {
  using P = CommentPlacement;
  const PlacementCase cases[] = {
      {"<p>a</p> {# note #}\n<p>b</p>", "{# note #}", P::Trailing, "<p>a</p>"},
      {"<p>a</p>\n{# note #}\n<p>b</p>", "{# note #}", P::Leading, "<p>b</p>"},
      {"<div><p>a</p>\n{# note #}\nsome text</div>", "{# note #}", P::Leading, "\nsome text"},
      {"<div><p>a</p>\n\n{# note #}</div>", "{# note #}", P::Dangling, nullptr},
      {"<input {# a #} value='x'>", "{# a #}", P::AttributeLeading, "value='x'"},
      {"<input value='x' {# b #}>", "{# b #}", P::AttributeTrailing, "value='x'"},
      {"<input value='x'\n{# c #}>", "{# c #}", P::StartTagDangling, nullptr},
      {"<div></div {# e #}>", "{# e #}", P::EndTag, "div"},
      {"<div><!-- x --></div>", "<!-- x -->", P::HtmlComment, nullptr},
  };
  for (const PlacementCase& c : cases) {
    std::string_view src = c.src;
    CommentEntry e = entry_of(src, c.comment);
    EXPECT_EQ(e.placement, static_cast<std::uint8_t>(c.placement)) << src;
    if (c.attached) {
      ASSERT_TRUE(e.attached) << src;
      EXPECT_EQ(src.substr(e.attached->start, e.attached->end - e.attached->start), c.attached) << src;
    } else {
      EXPECT_FALSE(e.attached) << src;
    }
  }
}

TEST(FormatterComments, LooseCommentsSortedAndOnce) {
  tp::Template t = parse_for_test("<div>{# inner #}</div>{# a #}<p></p>{# b #}");
  std::vector<tp::Comment> all = comments_by_start(t);
  std::vector<tp::Comment> doubled = all;
  doubled.insert(doubled.begin() + 1, all[1]);
  auto loose = loose_template_comments(t.elements, doubled, 0, 43);
  ASSERT_EQ(loose.size(), 2u);
  EXPECT_EQ(loose[0]->token.content(), "{# a #}");
  EXPECT_EQ(loose[1]->token.content(), "{# b #}");
}

TEST(FormatterPass, PlanRecords) {
  std::string_view src = "<div><script type='module'>{{ x }}</script><pre> a </pre></div>";
  EditPlan plan = pass_of(src);
  ASSERT_EQ(plan.embedded_regions.size(), 1u);
  const EmbeddedRegion& r = plan.embedded_regions[0];
  EXPECT_EQ(src.substr(r.start, r.end - r.start), "{{ x }}");
  EXPECT_EQ(r.language, BodyLanguage::JavaScript);
  EXPECT_TRUE(r.has_template_expressions);
  EXPECT_EQ(plan.verbatim_bodies, (std::vector<std::string>{"{{ x }}", " a "}));
  EXPECT_EQ(plan.start_tags.size(), 3u);
  EXPECT_EQ(plan.gap_edits.size(), 3u);
}

TEST(FormatterPass, TreeThatDoesNotMatchItsText) {
  std::string_view src = "<div><p>a</p></div>";
  tp::Template t = parse_for_test(src);
  tp::Node* div = t.elements.at(0).node();
  tp::Text* text = div->with_body()->body.elements.at(0).node()->with_body()->body.elements.at(0).text();
  ASSERT_NE(text, nullptr);
  text->token.set_content("b");
  auto plan = run_format_pass(src, t, {});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().kind, FormatErrorKind::Source);
  EXPECT_EQ(plan.error().message, "text span does not match its source content");
  EXPECT_EQ(plan.error().range, (ByteRange{8, 9}));
}

TEST(FormatterPass, ForeignStartTagPartThatDoesNotMatchItsText) {
  std::string_view src = "<div a=1></div>";
  tp::Template t = parse_for_test(src);
  tp::HtmlStartTag& tag = t.elements.at(0).node()->with_body()->start_tag;
  tp::ForeignSourcePart part;
  part.token = tag.name;
  part.token.set_content("dXv");
  part.provider = "p";
  tag.foreign_parts.push_back(part);
  auto plan = run_format_pass(src, t, {});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().kind, FormatErrorKind::Source);
  EXPECT_EQ(plan.error().message, "foreign start-tag source span does not match its source content");
  EXPECT_EQ(plan.error().range, (ByteRange{1, 4}));
}

TEST(FormatterPass, FixedPointLimitAndFirstPlan) {
  auto result = format_to_fixed_point("<div><p>a</p></div>", tp::ParseOptions{});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "<div>\n  <p>a</p>\n</div>");
  EXPECT_EQ(result->first_plan.gap_edits.size(), 2u);
  auto formatted = format_to_fixed_point(result->text, tp::ParseOptions{});
  ASSERT_TRUE(formatted);
  EXPECT_EQ(formatted->text, result->text);
}

// The formatter's loop over `src`, counting its passes: the last one changes
// nothing.
struct Settled {
  std::string text;
  std::size_t passes = 0;
};

Settled settle(std::string_view src) {
  Settled s{std::string(src), 0};
  while (s.passes < 1000) {
    tp::Template t = parse_for_test(s.text);
    auto plan = run_format_pass(s.text, t, {});
    EXPECT_TRUE(plan) << s.text;
    if (!plan) break;
    auto edits = collect_plan_edits(s.text, *plan, detect_newline(s.text));
    EXPECT_TRUE(edits) << s.text;
    if (!edits) break;
    std::string next = apply_source_edits(s.text, *edits);
    ++s.passes;
    if (next == s.text) break;
    s.text = std::move(next);
  }
  return s;
}

// Each "{{ #c }}" breaks over lines indented to its column, and the next one
// stands after its closing braces: the columns chain along the line; so do
// start tags whose attributes break over lines, past the width limit. Measured
// in the text each pass starts from, one more element of the chain would
// settle per pass (as many passes over the whole, ever longer text as there
// are elements); the pass places each after the one before instead, whatever
// lies between them.
// The fuzzing input that found the general case: text, commented expressions,
// template comments and stray tag characters on one line.
const char* const kLineOfBreakingElements =
    "Tavvvvv<?vvvvvwyn{{ #}' }}v\tvvvvv{{ #}' }}vvo>w vvvn{{ #}}}' }}vvvvvv{{ #}'v{#vv\005vv #}'  }}v"
    "vo]w vvvn{{ #}' }}vvvvvv{{ #}'v}}vvo]w vvvn{{ #}' }}vo>w vvvn{{ #}}}' }}vvvvvv{{ #}'v{#vv\005vv "
    "#}' }}vvvvvv{{ #}' }}vvo]w vvvn{{ #}' }}vvvvo>w vvvn{{ #}}}' }}}vvvvvv{{ #}' }}vvo]w vvvn{{ #}' "
    "}}vvvvvv{{ }}}' }}vvvvvv{{ #}'v{#vv\005vv #}' }}vvvvvv{{ #}' }}vvo]w vvvn{{ #}' }}vvvvvv{{ #}'v}"
    "}vvo]w vvvn{{ #}' }}vo>w vvvn{{ #}}}' }}vvvvvv{{ #}'v{#vv\005vv #}' }}vvvvvv{{ #}' }}vvo]w vvvn{"
    "{ #}' }}vvvvo>w vvvn{{ #}}}' }}vvvvvv{{ #}'v{#vv\005vv #}' }}vvvvvv{{ #}' }}vvo]w vvvn{{ #}' }}v"
    "vvvvvfffffffffff{{ }}}' }}vvvvvv{{ #}'v{}' }}vvo>w ";

TEST(FormatterPass, BreakingElementsAlongOneLineSettleInFewPasses) {
  const struct {
    const char* unit;
    std::size_t count;
  } cases[] = {{"a{{ #c }}", 2},
               {"a{{ #c }}", 40},
               {"{{ #c }}", 40},
               {"<!-- h -->{{ #c }}{# t #}", 40},
               {"é{{ x # c }}", 40},
               {"{{ #c }}<b>x</b>", 40},
               {"<a href=\"{{ url(x) }}\">{{ title }}</a>", 40},
               {"<a href=\"{{ url(x) }}\" class=\"link\">{{ f(alpha, beta) }}</a>", 40},
               {"{{ #c }} {{ a.b }} ", 40},
               {"<i>{{ #c }}</i>{{ #c }} ", 40},
               {"<span class=\"badge\">{{ n }}</span>{{ f(alpha, beta, gamma) }}", 40},
               {kLineOfBreakingElements, 1},
               {kLineOfBreakingElements, 3}};
  for (const auto& c : cases) {
    std::string src;
    for (std::size_t i = 0; i < c.count; ++i) src += c.unit;
    Settled s = settle(src);
    EXPECT_LE(s.passes, 3u) << src;
    auto fixed = format_to_fixed_point(src, tp::ParseOptions{});
    ASSERT_TRUE(fixed) << src;
    EXPECT_EQ(fixed->text, s.text) << src;
  }
}

// The columns a pass predicts equal those of the text its edits make: random
// texts (line feeds, CRLF, lone CR, two-byte characters) and non-overlapping
// edits (insertions included, some with line breaks), recorded in a shuffled
// order between questions asked mostly forwards.
TEST(OutputColumns, EqualTheColumnsOfTheEditedText) {
  std::mt19937 rng(20261213);
  const std::vector<std::string> pieces = {"a", "b", " ", "\n", "\r\n", "\r", "é"};
  const std::vector<std::string> texts = {"", "x", "yy", "\n", "\n  ", "p\r\nq", "é é", "\rz"};
  for (int round = 0; round < 400; ++round) {
    std::string source;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) source += pieces[rng() % pieces.size()];
    std::vector<std::uint64_t> cuts;  // character boundaries, ascending
    for (std::uint64_t i = 0; i <= source.size(); ++i)
      if (i == source.size() || (static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) cuts.push_back(i);
    std::vector<Replacement> edits;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      if (rng() % 3 != 0) continue;
      const std::size_t span = i + 1 < cuts.size() ? rng() % 2 : 0;
      edits.push_back(Replacement{texts[rng() % texts.size()], cuts[i], cuts[i + span]});
      i += span;  // the next edit starts at or after this one's end
    }
    std::vector<Replacement> order = edits;
    std::shuffle(order.begin(), order.end(), rng);
    OutputColumns columns(source);
    std::vector<Replacement> recorded;
    for (std::size_t e = 0; e <= order.size(); ++e) {
      std::sort(recorded.begin(), recorded.end(),
                [](const Replacement& a, const Replacement& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
      const std::string edited = apply_source_edits(source, recorded);
      std::size_t at = 0;
      for (int q = 0; q < 6; ++q) {
        // Forwards along the text, now and then back to anywhere.
        at = rng() % 4 == 0 ? rng() % cuts.size() : std::min(cuts.size() - 1, at + rng() % 4);
        const std::uint64_t p = cuts[at];
        // Where p lands in the edited text: after every edit ending at or before it.
        std::int64_t shift = 0;
        for (const Replacement& r : recorded)
          if (r.end <= p) shift += static_cast<std::int64_t>(r.text.size()) - static_cast<std::int64_t>(r.end - r.start);
        auto want = char_column(edited, static_cast<std::uint64_t>(static_cast<std::int64_t>(p) + shift));
        auto got = columns.column(p);
        ASSERT_TRUE(want && got);
        ASSERT_EQ(*got, *want) << "round " << round << " position " << p;
      }
      if (e == order.size()) break;
      columns.record(order[e].start, order[e].end, order[e].text);
      recorded.push_back(order[e]);
    }
    std::sort(edits.begin(), edits.end(),
              [](const Replacement& a, const Replacement& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
    EXPECT_TRUE(columns.same_edits(edits));
  }
}

}  // namespace
