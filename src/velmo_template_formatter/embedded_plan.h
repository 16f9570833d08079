// The first call of the embedded-format protocol: the structurally formatted
// template with the bodies a host's formatters may re-lay out. A plan is an
// immutable value bound to its formatted text by its identifier.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/embedded_regions.h"
#include "velmo_template_formatter/format_error.h"

namespace velmo::template_formatter {

struct EmbeddedFormatPlan {
  std::string id;  // "sha256:" and 64 lower-case hexadecimal digits
  std::string formatted_source;
  std::vector<EmbeddedRequest> requests;
  std::vector<EmbeddedNotice> notices;
};

// "sha256:" and the hex digest of a domain prefix and the formatted text.
std::string embedded_plan_id(std::string_view formatted_source);

// Formats `source` as format_template does, then classifies the script and
// style bodies of the result.
FResult<EmbeddedFormatPlan> prepare_embedded_plan(std::string_view source);

}  // namespace velmo::template_formatter
