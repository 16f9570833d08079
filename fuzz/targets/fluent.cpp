// The Fluent parser, then the editor analysis of the same text as a catalog
// source. Every span of the parsed resource lies inside the text.
#include <memory>

#include "fuzz.h"
#include "platform/fluent/parser.h"
#include "platform/json/reader.h"
#include "velmo_i18n/compiler/analysis.h"

using namespace velmo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  if (!fuzz::is_utf8(text)) return -1;
  auto source = std::make_shared<const std::string>(text);
  auto parsed = fluent::parse_resource(source);
  if (!parsed) {
    const auto& e = parsed.error();
    (void)e.message();
    FUZZ_CHECK(e.range.start < e.range.end && e.range.end <= text.size() + 1, e.message());
  } else {
    for (const auto& m : parsed->messages) FUZZ_CHECK(m.id.end <= text.size(), "message id outside the text");
    for (const auto& t : parsed->terms) FUZZ_CHECK(t.id.end <= text.size(), "term id outside the text");
  }
  auto analysis = i18n::analyze_source("fuzz.ftl", text);
  if (analysis) {
    json::Reader r(*analysis);
    FUZZ_CHECK(r.skip_value() && r.finish(), *analysis);
  }
  return 0;
}
