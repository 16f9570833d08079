// The template grammar over whole templates and fill-data patterns: the
// tracked parse (used for error reports) agrees with the fast one.
#include "fuzz.h"
#include "velmo_template_parser/grammar.h"

using namespace velmo::template_parser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  TemplateRule start = velmo::fuzz::take_choice(text, 4) == 0 ? TemplateRule::fill_data_pattern : TemplateRule::template_;
  if (!velmo::fuzz::is_utf8(text)) return -1;
  auto fast = parse_rule(start, text);
  auto tracked = parse_rule_tracked(start, text);
  FUZZ_CHECK(fast.has_value() == tracked.has_value(), fast ? tracked.error().display() : fast.error().display());
  if (fast) {
    FUZZ_CHECK(fast->node_count() == tracked->node_count(), "match trees differ");
    FUZZ_CHECK(fast->top().debug_string() == tracked->top().debug_string(), "match trees differ");
  } else {
    FUZZ_CHECK(fast.error().display() == tracked.error().display(), fast.error().display() + "\n" + tracked.error().display());
  }
  return 0;
}
