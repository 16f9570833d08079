// The second call of the embedded-format protocol: the host's replies checked
// and composed into the plan's formatted text, all or nothing.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/embedded_plan.h"
#include "velmo_template_formatter/format_error.h"

namespace velmo::template_formatter {

// One reply as the host gave it, before its shape is checked.
struct EmbeddedReply {
  std::string status;
  std::string plan_id;
  std::string region_id;
  std::optional<std::string> text;
  std::optional<std::string> provider;
  std::optional<std::string> message;
};

struct EmbeddedComposition {
  std::string text;
  std::vector<EmbeddedNotice> notices;  // the plan's, then one per unavailable reply
  std::vector<std::string> providers;   // ascending bytes, each once
};

// Every refusal is a ProviderInvalid error; only the refusal of an "error"
// reply, of a provider text and of the re-verification carry a range.
FResult<EmbeddedComposition> finish_embedded_plan(const EmbeddedFormatPlan& plan,
                                                  const std::vector<EmbeddedReply>& replies);

// The replacement of a request's body by a provider text: the text dedented,
// every line indented by the request's indent, on lines of its own between the
// start tag and an end tag at the element's indentation. Empty when the text
// is blank.
std::string reframe_provider_text(const EmbeddedRequest& request, std::string_view text);

}  // namespace velmo::template_formatter
