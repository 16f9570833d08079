// The JavaScript parser, the scope analysis and the browser analyses over
// one text: directive values in both modes, component scripts and context
// members. Reported ranges lie inside the text, on character boundaries.
#include "fuzz.h"
#include "platform/javascript/parser.h"
#include "platform/javascript/scope.h"
#include "velmo_browser_analysis/analysis.h"

using namespace velmo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  unsigned what = fuzz::take_choice(text, 4);
  if (!fuzz::is_utf8(text)) return -1;
  switch (what) {
    case 0: {
      auto ast = js::parse_module(text);
      if (ast) (void)js::analyze_scopes(*ast);
      break;
    }
    case 1:
    case 2: {
      auto r = browser_analysis::analyze_browser_expression(text, what == 1 ? "expression" : "statement");
      FUZZ_CHECK(r.has_value(), r ? std::string() : r.error());
      for (const auto& id : r->identifiers) {
        FUZZ_CHECK(id.start <= id.end && id.end <= text.size(), "range outside the text");
        FUZZ_CHECK(utf8::is_boundary(text, id.start) && utf8::is_boundary(text, id.end), "range off a boundary");
      }
      break;
    }
    default:
      (void)browser_analysis::analyze_component_script(text);
      (void)browser_analysis::collect_context_members(text);
  }
  return 0;
}
