/*
 * Builds the plan returned by the first call. The source is formatted once, and the result is
 * parsed and run through a format pass again to find its script and style bodies and its protected
 * ranges. Those bodies are then classified into requests and notices. The plan ID hashes the whole
 * formatted text, which ties replies to exactly this text.
 */
#include "velmo_template_formatter/embedded_plan.h"

#include <utility>

#include "platform/digest/sha256.h"
#include "velmo_template_formatter/format_pass.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

std::string embedded_plan_id(std::string_view formatted_source) {
  // The zero byte keeps the domain apart from any text that follows it.
  static constexpr std::string_view kDomain{"velmo-embedded-format-plan-v1\0", 30};
  // The digest covers the domain bytes, including the zero kept by the explicit length of 30, and
  // then the formatted text.
  digest::Sha256 hash;
  hash.begin();
  hash.update(kDomain);
  hash.update(formatted_source);
  return "sha256:" + hash.finish_hex();
}

FResult<EmbeddedFormatPlan> prepare_embedded_plan(std::string_view source) {
  const tp::ParseOptions defaults;
  auto formatted = format_source(source, defaults);
  if (!formatted) return unexpected(std::move(formatted).error());
  EmbeddedFormatPlan plan;
  plan.formatted_source = std::move(*formatted);
  const std::string_view text = plan.formatted_source;

  // The regions are read as the formatter laid them out: after a leading
  // byte-order mark, which takes no column.
  const std::size_t mark = byte_order_mark_length(text);
  // The pass sees the text without the mark, so its region and protected offsets are shifted by
  // the mark's length to index the full formatted text that classification and the replies use.
  auto document = parse_for_formatter(text.substr(mark), defaults);
  if (!document) return unexpected(wrap_parse_error(document.error()));
  auto pass = run_format_pass(text.substr(mark), *document, {});
  if (!pass) return unexpected(std::move(pass).error());
  for (EmbeddedRegion& region : pass->embedded_regions) {
    region.start += mark;
    region.end += mark;
  }
  for (ProtectedRange& range : pass->protected_ranges) {
    range.start += mark;
    range.end += mark;
  }

  // Computed over the full formatted text, mark included.
  plan.id = embedded_plan_id(text);
  // The newline detected here is stored in each request, and reframing later joins lines with it.
  auto classified = classify_embedded_regions(text, pass->embedded_regions, pass->protected_ranges,
                                              detect_newline(text));
  if (!classified) return unexpected(std::move(classified).error());
  plan.requests = std::move(classified->requests);
  plan.notices = std::move(classified->notices);
  return plan;
}

}  // namespace velmo::template_formatter
