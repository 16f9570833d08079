// Test-only C interface to the template formatter, loaded through ctypes:
// its stages, timed apart by bench/bench_format_template.py, and the Python
// projection, checked against CPython's ast by tests/template_formatter.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "velmo_template_formatter/contract_projection.h"
#include "velmo_template_formatter/format_pass.h"
#include "velmo_template_formatter/source_edits.h"
#include "velmo_template_formatter/text_layout.h"

namespace tf = velmo::template_formatter;
namespace tp = velmo::template_parser;

extern "C" {

// Runs the first pass over `source` up to `stage`: 0 the parse, 1 the parse
// and the renderer's pass, 2 those and the edit step (collect, check, apply,
// remap), 3 the whole of format_source; or one step of the verification
// alone: 4 a fixed-point run, 5 a contract projection. Returns 1 on success,
// 0 on an error.
__attribute__((visibility("default"))) int vl_format_stage(const char* source, std::size_t length, int stage) {
  std::string_view text(source, length);
  tp::ParseOptions options;
  if (stage == 3) return tf::format_source(text, options).has_value() ? 1 : 0;
  if (stage == 4) return tf::format_to_fixed_point(text, options).has_value() ? 1 : 0;
  if (stage == 5) return tf::build_contract_projection(text, options).has_value() ? 1 : 0;
  auto document = tf::parse_for_formatter(text, options);
  if (!document) return 0;
  if (stage == 0) return 1;
  auto plan = tf::run_format_pass(text, *document, options.foreign_spans);
  if (!plan) return 0;
  if (stage == 1) return 1;
  auto edits = tf::collect_plan_edits(text, *plan, tf::detect_newline(text));
  if (!edits || !tf::validate_source_edits(text, *edits, plan->protected_ranges)) return 0;
  std::string out = tf::apply_source_edits(text, *edits);
  auto spans = tf::remap_foreign_spans(options.foreign_spans, *edits);
  return spans && !out.empty() == !text.empty() ? 1 : 0;
}

// The syntax text of project_python_expression of `source`, or null when it
// does not parse; free it with vl_free.
__attribute__((visibility("default"))) char* vl_project_python(const char* source, std::size_t length) {
  tf::ProjectionArena arena;
  auto projected = tf::project_python_expression(arena, std::string_view(source, length), "template expression");
  if (!projected) return nullptr;
  const std::string& syntax = arena.text_of(arena[arena.child(arena[*projected], 0)]);
  char* out = static_cast<char*>(std::malloc(syntax.size() + 1));
  std::memcpy(out, syntax.data(), syntax.size() + 1);
  return out;
}

__attribute__((visibility("default"))) void vl_free(char* p) { std::free(p); }

}  // extern "C"
