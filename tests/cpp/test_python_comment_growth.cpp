// Template expressions of n comments, n doubled from 2,000 to 32,000,
// formatted as a template's expression is (the expression formatter, then
// the template formatter's checks of its result): the comments examined by
// the formatter's lookups and by the comment checks, and the bytes
// allocated, must grow no faster than the comments. A lookup that scans every
// comment of the expression for each link doubles the growth ratio.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "growth_util.h"
#include "velmo_template_formatter/python_expression.h"

using namespace velmo;
using velmo::testing_util::counted_work;
using velmo::testing_util::expect_bounded_growth;

namespace {

// Linear growth gives 2 per doubling; quadratic growth close to 4. (From
// 2,000 on, the formatter's lists are past the size it keeps between calls,
// so every size allocates them afresh.)
constexpr double kMaxRatio = 2.3;
constexpr std::size_t kFirst = 2000;
constexpr int kDoublings = 4;

// An expression "head piece sep piece ... tail" of n pieces, each with one
// comment: by default the items of a list.
struct CommentFamily {
  const char* name;
  const char* piece;
  const char* head = "[";
  const char* separator = ", ";
  const char* tail = "]";
};

void PrintTo(const CommentFamily& f, std::ostream* os) { *os << f.name; }

// A comment at a line's end ("  # e\n") or on a line of its own
// ("\n# c\n") beside each kind of link and atom.
const CommentFamily kFamilies[] = {
    {"name_end_of_line", "x  # e\n"},
    {"attribute_end_of_line", "x.y  # e\n"},
    {"after_dot_end_of_line", "x.  # e\ny"},
    {"number_end_of_line", "1  # e\n"},
    {"empty_call_end_of_line", "f()  # e\n"},
    {"call_end_of_line", "f(a)  # e\n"},
    {"subscript_end_of_line", "x[1]  # e\n"},
    {"after_parenthesized_head", "(a)  # e\n.b"},
    {"before_call_parenthesis", "f  # e\n(x)"},
    {"before_empty_call_parenthesis", "f  # e\n()"},
    {"last_argument_end_of_line", "f(a, b  # e\n)"},
    {"joined_strings_end_of_line", "\"a\" \"b\"  # e\n+ c"},
    {"after_joined_string_operator", "\"a\" \"b\" +  # e\nc"},
    {"attribute_own_line", "x.y\n# c\n"},
    {"number_own_line", "1\n# c\n"},
    {"empty_call_own_line", "f()\n# c\n"},
    {"subscript_own_line", "x[1]\n# c\n"},
    {"own_line_before_dot", "(a)\n# c\n.b"},
    {"own_line_before_call_parenthesis", "f\n# c\n(x)"},
    {"own_line_before_joined_string_operator", "\"a\" \"b\"\n# c\n+ c"},
    {"own_line_leading_joined_string_operand", "\"a\" \"b\" +\n# c\nc"},
    // One chain of comparisons of n joined strings, and one run of n
    // own-line comments.
    {"chain_of_joined_strings", "\"a\" \"b\"  # e\n<", "", " ", " c"},
    {"chain_of_joined_strings_own_line", "\"a\" \"b\" <\n# c\n", "", "", "c"},
    {"run_of_own_line_comments", "# c\n", "[\n", "", "x]"},
};

std::string expression_of(const CommentFamily& f, std::size_t n) {
  std::string out;
  out += f.head;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += f.separator;
    out += f.piece;
  }
  return out + f.tail;
}

class PythonCommentGrowth : public ::testing::TestWithParam<CommentFamily> {};

TEST_P(PythonCommentGrowth, LinearInComments) {
  const CommentFamily& family = GetParam();
  expect_bounded_growth(
      [&](std::size_t n) {
        std::string source = expression_of(family, n);
        return counted_work([&] {
          auto formatted = template_formatter::format_python_expression(source, 94, "\n");
          ASSERT_TRUE(formatted) << formatted.error().message;
        });
      },
      kFirst, kDoublings, kMaxRatio, "comments examined");
}

INSTANTIATE_TEST_SUITE_P(Families, PythonCommentGrowth, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
