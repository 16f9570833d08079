// The sandbox transform: both modes agree, and the rewritten expression is
// source that parses (or, at the nesting edge, stays within the
// interpreter's bracket limit).
#include <algorithm>

#include "fuzz.h"
#include "platform/limits.h"
#include "platform/python/parser.h"
#include "python_safe_eval/transformer.h"

using namespace velmo::safe_eval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  if (!velmo::fuzz::is_utf8(text)) return -1;
  auto full = transform_expression(text, TransformMode::kFull);
  auto analysis = transform_expression(text, TransformMode::kAnalysisOnly);
  FUZZ_CHECK(full.has_value() == analysis.has_value(), full ? analysis.error() : full.error());
  if (!full) {
    FUZZ_CHECK(full.error() == analysis.error(), full.error() + "\n" + analysis.error());
    return 0;
  }
  FUZZ_CHECK(full->used_variables == analysis->used_variables, "used variables differ between the modes");
  FUZZ_CHECK(full->assigned_variables == analysis->assigned_variables, "assigned variables differ");
  FUZZ_CHECK(full->comments == analysis->comments, "comments differ between the modes");
  auto source = safe_eval(text);
  FUZZ_CHECK(source.has_value(), source ? std::string() : source.error());
  auto parsed = velmo::python::parse_expression(*source);
  if (parsed) return 0;
  // The rewrite keeps within the interpreter's bracket limit, not within our
  // parser's count of every nested expression: an input at that edge (a long
  // unary chain in a tuple) may come back a level deeper than we read.
  std::string refusal = parsed.error().render();
  bool nesting = refusal.find("too many nested") != std::string::npos ||
                 refusal.find("too deeply nested") != std::string::npos;
  FUZZ_CHECK(nesting, *source + "\n" + refusal);
  std::size_t depth = 0, deepest = 0;
  bool quoted = false;
  char quote = 0;
  for (std::size_t i = 0; i < source->size(); ++i) {
    char c = (*source)[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == quote) quoted = false;
    } else if (c == '\'' || c == '"') {
      quoted = true;
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  FUZZ_CHECK(deepest <= velmo::limits::kMaxPythonNesting, *source + "\n" + refusal);
  return 0;
}
