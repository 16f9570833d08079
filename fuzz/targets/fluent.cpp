// The Fluent parser, its recovering read, TextCatalog over the same text,
// then the editor analysis of the text as a catalog source. Every span of the
// parsed resource lies inside the text; the recovering read agrees with the
// plain one on the first error and skips disjoint entries in order.
#include <memory>

#include "fuzz.h"
#include "platform/fluent/parser.h"
#include "platform/json/reader.h"
#include "velmo_i18n/catalog/text_catalog.h"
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
  auto recovered = fluent::parse_resource_recovering(source);
  FUZZ_CHECK(recovered.errors.empty() == parsed.has_value(), "the two reads disagree on whether the text is valid");
  if (!parsed) {
    const auto& first = recovered.errors.front();
    FUZZ_CHECK(first.kind == parsed.error().kind && first.range == parsed.error().range, first.message());
  }
  std::size_t last_end = 0;
  for (const auto& e : recovered.errors) {
    FUZZ_CHECK(e.entry && e.entry->start >= last_end && e.entry->start < e.entry->end && e.entry->end <= text.size(),
               e.message());
    last_end = e.entry->end;
  }
  auto catalog = i18n::TextCatalog::build("en", text, "fuzz.ftl");
  if (catalog) {
    for (const auto& [id, message] : catalog->messages()) {
      if (message.has_value) FUZZ_CHECK(catalog->format(id, std::nullopt).has_value(), id);
      for (const auto& name : message.attributes) FUZZ_CHECK(catalog->format(id, name).has_value(), name);
    }
  }
  auto analysis = i18n::analyze_source("fuzz.ftl", text);
  if (analysis) {
    json::Reader r(*analysis);
    FUZZ_CHECK(r.skip_value() && r.finish(), *analysis);
  }
  return 0;
}
