// The fixed texts of the Python expression and vl-for clause formatting. A
// message that ends in ": " is followed by the quoted error's text.
#pragma once
#include <string_view>

namespace velmo::template_formatter::messages {

// ---- expressions
inline constexpr std::string_view kExpressionRejected =
    "Velmo accepted a Python expression that the formatter provider rejected: ";
// The wrapper is the call text around the expression that the wrapped formatter lays out; these
// three report the wrapper failing to parse, the formatter failing, and the wrapper's structure
// coming back altered.
inline constexpr std::string_view kWrapperUnparsable = "Python expression wrapper failed to parse: ";
inline constexpr std::string_view kProviderFailed = "Python provider failed: ";
inline constexpr std::string_view kWrapperChanged = "Python expression provider changed its wrapper structure";
inline constexpr std::string_view kInvalidSyntax = "Python expression provider returned invalid syntax: ";
// kTreeChanged and kCommentsChanged report the two meaning checks on a formatted expression: the
// syntax trees must be equal and the comment records must be equal.
inline constexpr std::string_view kTreeChanged = "Python expression provider changed the expression syntax tree";
inline constexpr std::string_view kCommentsChanged = "Python expression provider changed Python comments";

// ---- vl-for clauses
inline constexpr std::string_view kClauseRejected =
    "Velmo accepted a vl-for clause that the formatter provider rejected: ";
// The vl-for checks on the formatted loop wrapper: its keyword and close must remain, its token
// ranges must be valid, and its tree and comments must come back equal.
inline constexpr std::string_view kInvalidLoopWrapper = "Python expression provider returned an invalid vl-for wrapper: ";
inline constexpr std::string_view kLoopKeywordRemoved = "Python provider removed the vl-for keyword";
inline constexpr std::string_view kLoopCloseRemoved = "Python provider removed the vl-for close";
inline constexpr std::string_view kLoopTokenRanges = "Python provider returned invalid vl-for token ranges";
inline constexpr std::string_view kInvalidLoopClause = "Python expression provider returned an invalid vl-for clause: ";
inline constexpr std::string_view kLoopTreeChanged = "Python expression provider changed the vl-for syntax tree";
inline constexpr std::string_view kLoopCommentsChanged = "Python expression provider changed vl-for comments";

}  // namespace velmo::template_formatter::messages
