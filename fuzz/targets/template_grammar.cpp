// The template grammar over whole templates and fill-data patterns: the
// tracked parse (used for error reports) agrees with the fast one, and the
// streamed parse of a template hands over the fast tree's elements.
#include <string>
#include <vector>

#include "fuzz.h"
#include "velmo_template_parser/grammar.h"

using namespace velmo::template_parser;

namespace {
// Records each element the streamed parse hands over, as its debug string and in order, so the
// list can be compared with the fast parse's tree.
struct Collect final : TemplateElementSink {
  std::vector<std::string> handed;
  void element(RuleMatch m) override { handed.push_back(m.debug_string()); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  // The choice is taken from the text before the UTF-8 check; a choice of 0 out of 4 parses a
  // fill-data pattern, any other a whole template.
  TemplateRule start = velmo::fuzz::take_choice(text, 4) == 0 ? TemplateRule::fill_data_pattern : TemplateRule::template_;
  if (!velmo::fuzz::is_utf8(text)) return -1;
  auto fast = parse_rule(start, text);
  auto tracked = parse_rule_tracked(start, text);
  // The message shows the error of whichever of the two parses failed.
  FUZZ_CHECK(fast.has_value() == tracked.has_value(), fast ? tracked.error().display() : fast.error().display());
  if (fast) {
    FUZZ_CHECK(fast->node_count() == tracked->node_count(), "match trees differ");
    FUZZ_CHECK(fast->top().debug_string() == tracked->top().debug_string(), "match trees differ");
  } else {
    FUZZ_CHECK(fast.error().display() == tracked.error().display(), fast.error().display() + "\n" + tracked.error().display());
  }
  if (start == TemplateRule::template_) {
    Collect sink;
    auto failure = stream_template(text, sink);
    // failure holds an error only when streaming failed, so it must be set exactly when the fast
    // parse failed.
    FUZZ_CHECK(failure.has_value() != fast.has_value(), "streamed and whole parses disagree on success");
    if (failure) {
      FUZZ_CHECK(failure->display() == fast.error().display(), failure->display() + "\n" + fast.error().display());
    } else {
      std::vector<std::string> want;
      // Only template_element children of the top match are expected from the sink; other children
      // are skipped.
      for (RuleMatch el : fast->top().children())
        if (el.rule() == TemplateRule::template_element) want.push_back(el.debug_string());
      FUZZ_CHECK(want == sink.handed, "streamed elements differ from the tree's");
    }
  }
  return 0;
}
