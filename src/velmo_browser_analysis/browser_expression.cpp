// Free identifiers of one directive value, analysed inside an async wrapper.
#include <algorithm>

#include "platform/javascript/parser.h"
#include "platform/strings.h"
#include "velmo_browser_analysis/analysis.h"

namespace velmo::browser_analysis {

namespace {
// Wrapping the input in `return (` … `)` on lines of its own makes a directive value parse as one
// expression inside an async function, so `await` is accepted.
constexpr std::string_view kExpressionPrefix = "async function __velmo_browser_expression__() { return (\n";
constexpr std::string_view kExpressionSuffix = "\n); }";
constexpr std::string_view kStatementPrefix = "async function __velmo_browser_expression__() {\n";
constexpr std::string_view kStatementSuffix = "\n}";
}  // namespace

Expected<BrowserSourceAnalysis, std::string> analyze_browser_expression(std::string_view input, std::string_view mode) {
  std::string_view prefix, suffix;
  if (mode == "statement") {
    prefix = kStatementPrefix;
    suffix = kStatementSuffix;
  } else if (mode == "expression") {
    prefix = kExpressionPrefix;
    suffix = kExpressionSuffix;
  } else {
    // Any mode other than these two is the only error result; parse and scope failures return a
    // false flag instead.
    return unexpected(format("unknown browser analysis mode: {}", mode));
  }
  BrowserSourceAnalysis result;
  // Offsets are 32-bit: a wrapped text of 4 GiB or more cannot be parsed.
  if (input.size() >= 0xFFFFFF00u - prefix.size() - suffix.size()) return result;
  std::string wrapped;
  wrapped.reserve(prefix.size() + input.size() + suffix.size());
  wrapped.append(prefix).append(input).append(suffix);
  auto ast = js::parse_module(wrapped);
  if (!ast) return result;
  auto scopes = js::analyze_scopes(*ast);
  if (!scopes) return result;
  // Held in 64 bits so that `p + l` cannot wrap.
  const uint64_t p = prefix.size(), l = input.size();
  for (const auto& [name, refs] : scopes->unresolved) {
    for (uint32_t r : refs) {
      const js::Node& n = (*ast)[scopes->references[r].node];
      uint64_t s = n.start, e = n.end;
      // Keeps only references lying wholly inside the input and shifts them back by the prefix
      // length; for input `x + y`, `y` sits at wrapped bytes p+4..p+5 and is reported as 4..5.
      if (s < e && s >= p && e <= p + l)
        result.identifiers.push_back(FreeIdentifier{std::string(name), static_cast<uint32_t>(s - p), static_cast<uint32_t>(e - p)});
    }
  }
  // Duplicates are kept; the sort only fixes the order by start, end and name.
  std::sort(result.identifiers.begin(), result.identifiers.end(), [](const FreeIdentifier& a, const FreeIdentifier& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.name < b.name;
  });
  result.ok = true;
  return result;
}

}  // namespace velmo::browser_analysis
