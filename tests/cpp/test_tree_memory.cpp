// The memory a parse allocates grows with the template, not with the number
// of items times the depth they sit at: a node's comments and used variables
// include everything below it, and copying them into every enclosing level
// once made 20,000 comments under 499 elements cost gigabytes.
#include <gtest/gtest.h>

#include <string>

#include "counted_allocations.h"
#include "velmo_template_parser/parser.h"

using namespace velmo::template_parser;

namespace {

constexpr std::size_t kDepth = 499;

// `count` items inside kDepth elements, each element closed by `close`.
std::string nested_source(const std::string& item, std::size_t count, const std::string& close) {
  std::string s;
  for (std::size_t i = 0; i < kDepth; ++i) s += "<div>";
  for (std::size_t i = 0; i < count; ++i) s += item;
  for (std::size_t i = 0; i < kDepth; ++i) s += close;
  return s;
}

struct Measured {
  std::size_t bytes = 0;
  Template tree;
};

// Parses and counts every byte allocated on the way, the tree included.
Measured parse_counted(const std::string& source) {
  Measured m;
  release_parse_caches();  // every parse counted takes its memory afresh
#ifdef VELMO_COUNTS_ALLOCATIONS
  counted_bytes = 0;
  counting = true;
#endif
  auto r = parse_template_source(source, velmo::lang::language_provider_for(velmo::lang::kPython), nullptr);
#ifdef VELMO_COUNTS_ALLOCATIONS
  counting = false;
  m.bytes = counted_bytes;
#endif
  EXPECT_TRUE(r.has_value());
  if (r) m.tree = std::move(r).value();
  return m;
}

// The body of the innermost element.
const Node& innermost(const Template& t) {
  const Node* n = t.elements.at(0).node();
  while (n->with_body()->body.elements.at(0).node()) n = n->with_body()->body.elements.at(0).node();
  return *n;
}

// An item, and how each element closes: a comment or an expression after a
// nested element makes its container add to the lists it holds of it.
class NestedItems : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(NestedItems, AllocatedBytesGrowLinearly) {
  const std::string item = GetParam().first, close = GetParam().second;
  const std::string small_src = nested_source(item, 10'000, close), large_src = nested_source(item, 20'000, close);
  Measured small = parse_counted(small_src);
  Measured large = parse_counted(large_src);
#ifdef VELMO_COUNTS_ALLOCATIONS
  // Twice the items, at most about twice the bytes.
  EXPECT_LT(static_cast<double>(large.bytes), 2.3 * static_cast<double>(small.bytes));
  // And a small multiple of the text: copies per level would be hundreds of times more.
  EXPECT_LT(large.bytes, 300 * large_src.size()) << large.bytes;
#endif

  // The lists read back whole at every level. The element at depth d (the
  // outermost at 0) holds the items, what the closings inside it add before
  // their end tags (kDepth - d of them) and after them (kDepth - d - 1).
  const std::size_t items = 20'000;
  const bool comments = item.find("<!--") == 0;
  const std::size_t end_tag = close.find("</div>");
  const std::string before_end = close.substr(0, end_tag), after_end = close.substr(end_tag + 6);
  auto comments_in = [](const std::string& s) { return static_cast<std::size_t>(s.find("<!--") != std::string::npos); };
  auto used_in = [](const std::string& s) { return static_cast<std::size_t>(s.find("{{") != std::string::npos); };
  auto expect_level = [&](const SharedList<Comment>& c, const SharedList<Token>& u, std::size_t inside,
                          std::size_t after) {
    EXPECT_EQ(c.size(), (comments ? items : 0u) + comments_in(before_end) * inside + comments_in(after_end) * after);
    EXPECT_EQ(u.size(), (comments ? 0u : items) + used_in(before_end) * inside + used_in(after_end) * after);
  };
  const Node::WithBody& inner = *innermost(large.tree).with_body();
  const Node::WithBody& outer = *large.tree.elements.at(0).node()->with_body();
  expect_level(inner.comments, inner.used_variables, 1, 0);
  expect_level(outer.comments, outer.used_variables, kDepth, kDepth - 1);
  expect_level(large.tree.comments, large.tree.used_variables, kDepth, kDepth);
  const std::size_t close_used = used_in(close);
  if (!comments && !close_used) {
    std::vector<Token> used = large.tree.used_variables.to_vector();
    EXPECT_EQ(used.back().content(), "x");
    EXPECT_EQ(used.back().start_index(), large_src.size() - kDepth * close.size() - 4);
  }
}

// A copy made outside the parse (as Python and the compiler make them) takes
// lists of its own, since it may outlive the parse result and its arena; it
// keeps their sharing, so it grows linearly too, and reads back the same
// lists once the parse result is gone.
TEST_P(NestedItems, CopiesKeepTheSharingAndOutliveTheParse) {
  const std::string item = GetParam().first, close = GetParam().second;
  auto copy_counted = [&](std::size_t count, std::size_t& bytes) {
    Measured parsed = parse_counted(nested_source(item, count, close));
#ifdef VELMO_COUNTS_ALLOCATIONS
    counted_bytes = 0;
    counting = true;
#endif
    Template copy = parsed.tree;
#ifdef VELMO_COUNTS_ALLOCATIONS
    counting = false;
    bytes = counted_bytes;
#endif
    (void)bytes;
    const Node::WithBody& outer = *parsed.tree.elements.at(0).node()->with_body();
    std::pair sizes{outer.comments.size(), outer.used_variables.size()};
    std::pair root{parsed.tree.comments.to_vector(), parsed.tree.used_variables.to_vector()};
    parsed = Measured{};  // the parse result and its arena are gone
    const Node::WithBody& copied = *copy.elements.at(0).node()->with_body();
    EXPECT_EQ(std::pair(copied.comments.size(), copied.used_variables.size()), sizes);
    EXPECT_TRUE(copy.comments.to_vector() == root.first);
    EXPECT_TRUE(copy.used_variables.to_vector() == root.second);
    return copy;
  };
  std::size_t small_bytes = 0, large_bytes = 0;
  copy_counted(10'000, small_bytes);
  Template large = copy_counted(20'000, large_bytes);
#ifdef VELMO_COUNTS_ALLOCATIONS
  EXPECT_LT(static_cast<double>(large_bytes), 2.3 * static_cast<double>(small_bytes));
#endif
  EXPECT_TRUE(large == parse_counted(nested_source(item, 20'000, close)).tree);
}

INSTANTIATE_TEST_SUITE_P(
    CommentsAndVariables, NestedItems,
    ::testing::Values(std::pair{"<!-- c -->", "</div>"}, std::pair{"{{ x }}", "</div>"},
                      std::pair{"<!-- c -->", "<!-- a --></div>"}, std::pair{"{{ x }}", "</div>{{ y }}"},
                      std::pair{"{{ x }}", "<!-- a --></div><!-- b -->"}));

}  // namespace
