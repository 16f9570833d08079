// The sandbox transform: both modes agree, and the rewritten expression is
// source that parses.
#include "fuzz.h"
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
  FUZZ_CHECK(parsed.has_value(), *source + "\n" + (parsed ? std::string() : parsed.error().render()));
  return 0;
}
