// The embedded-format protocol: prepare a plan for any template, then finish
// it with replies of every status, one of them carrying a drawn provider
// text. A plan is bound to its text by its identifier and its requests are
// slices of it; leaving every body unchanged gives the formatted text back.
#include "fuzz.h"
#include "velmo_template_formatter/embedded_finish.h"
#include "velmo_template_formatter/embedded_plan.h"

namespace tf = velmo::template_formatter;

namespace {

std::vector<tf::EmbeddedReply> replies(const tf::EmbeddedFormatPlan& plan, std::string_view status,
                                       std::optional<std::string> text) {
  std::vector<tf::EmbeddedReply> out;
  for (const tf::EmbeddedRequest& r : plan.requests) {
    tf::EmbeddedReply reply{std::string(status), plan.id, r.region_id, text, std::nullopt, std::nullopt};
    if (status == "formatted") reply.provider = "fuzz";
    if (status == "error" || status == "unavailable") reply.message = "no";
    out.push_back(std::move(reply));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  if (!velmo::fuzz::is_utf8(text)) return -1;
  // The template, then (after a NUL) what a provider sends back.
  std::size_t cut = text.find('\0');
  std::string_view source = text.substr(0, cut);
  std::optional<std::string> provider;
  if (cut != std::string_view::npos) provider = std::string(text.substr(cut + 1));
  auto plan = tf::prepare_embedded_plan(source);
  if (!plan) return 0;
  const std::string& formatted = plan->formatted_source;
  FUZZ_CHECK(plan->id == tf::embedded_plan_id(formatted), formatted);
  for (const tf::EmbeddedRequest& r : plan->requests) {
    FUZZ_CHECK(r.range.start <= r.range.end && r.range.end <= formatted.size(), formatted);
    FUZZ_CHECK(formatted.substr(r.range.start, r.range.end - r.range.start) == r.source, formatted);
  }
  auto same = tf::finish_embedded_plan(*plan, replies(*plan, "unchanged", std::nullopt));
  FUZZ_CHECK(same.has_value(), formatted + "\n" + (same ? std::string() : same.error().message));
  FUZZ_CHECK(same->text == formatted, formatted + "\n---\n" + same->text);
  (void)tf::finish_embedded_plan(*plan, replies(*plan, "unavailable", std::nullopt));
  (void)tf::finish_embedded_plan(*plan, replies(*plan, "error", std::nullopt));
  if (!plan->requests.empty()) {
    // Each body given back as its own dedented text, then the drawn text.
    std::vector<tf::EmbeddedReply> own;
    for (const tf::EmbeddedRequest& r : plan->requests)
      own.push_back({"formatted", plan->id, r.region_id, r.text, "fuzz", std::nullopt});
    (void)tf::finish_embedded_plan(*plan, own);
    if (provider) (void)tf::finish_embedded_plan(*plan, replies(*plan, "formatted", provider));
  }
  return 0;
}
