/*
 * Checks the host's replies to an embedded plan and splices their formatted bodies into the plan's
 * formatted text. The shape of every reply is checked first. Replies are then matched one-to-one
 * with requests by plan ID and region ID. Each formatted text goes through the same language
 * checks that classification used and is reframed to the element's indentation. The replacements
 * are applied from back to front, and the composed text must format to itself; any failure refuses
 * the whole composition, so no partial text is ever returned.
 */
#include "velmo_template_formatter/embedded_finish.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/strings.h"
#include "platform/text/white_space.h"
#include "velmo_template_formatter/embedded_messages.h"
#include "velmo_template_formatter/format_pass.h"

namespace velmo::template_formatter {

namespace msg = embedded_messages;
namespace tp = velmo::template_parser;

namespace {

enum class Status { Formatted, Unchanged, Unavailable, Error };

// Builds the ProviderInvalid error that every refusal in this file uses; the range stays empty
// unless the caller passes the request's body range.
FormatError provider_invalid(std::string message, std::optional<ByteRange> range = std::nullopt) {
  FormatError e;
  e.kind = FormatErrorKind::ProviderInvalid;
  e.message = std::move(message);
  e.range = range;
  return e;
}

// The status of a reply whose fields fit it, or the refusal of its shape.
FResult<Status> check_shape(const EmbeddedReply& r) {
  // Each accepted status fixes which optional fields may be present: formatted needs text and no
  // message but may name a provider, unchanged carries nothing, and unavailable and error need a
  // message but no text or provider.
  auto refuse = [](std::string_view m) { return unexpected(provider_invalid(std::string(m))); };
  if (r.status == "formatted") {
    if (r.message) return refuse(msg::kFormattedWithMessage);
    if (!r.text) return refuse(msg::kFormattedWithoutText);
    return Status::Formatted;
  }
  if (r.status == "unchanged") {
    if (r.text || r.provider || r.message) return refuse(msg::kUnchangedWithOutput);
    return Status::Unchanged;
  }
  if (r.status == "unavailable") {
    if (r.text || r.provider) return refuse(msg::kUnavailableWithOutput);
    if (!r.message) return refuse(msg::kUnavailableWithoutMessage);
    return Status::Unavailable;
  }
  if (r.status == "error") {
    if (r.text || r.provider) return refuse(msg::kErrorWithOutput);
    if (!r.message) return refuse(msg::kErrorWithoutMessage);
    return Status::Error;
  }
  // Status strings are compared exactly, so a status that differs only in case or spacing ends
  // here.
  return unexpected(provider_invalid(format(msg::kUnknownStatus, r.status)));
}

// Compares every window of the needle's length in turn; a needle longer than the haystack is never
// found.
bool contains_ascii_ci(std::string_view haystack, std::string_view needle) noexcept {
  if (haystack.size() < needle.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (text::ascii_iequals(haystack.substr(i, needle.size()), needle)) return true;
  return false;
}

FStatus check_provider_text(const EmbeddedRequest& request, std::string_view text) {
  // Kind 1 is checked against the style end-tag prefix and every other kind against the script
  // one, case-insensitively, because either prefix inside the body would end the element when the
  // composed template is parsed again.
  const std::string_view delimiter = request.kind == 1 ? "</style" : "</script";
  if (contains_ascii_ci(text, delimiter))
    return unexpected(provider_invalid(format(msg::kForbiddenDelimiter, request.region_id, delimiter), request.range));
  // Template delimiters are refused outright, just as classification sends no body that contains
  // them.
  for (std::string_view velmo_delimiter : {std::string_view("{{"), std::string_view("{#")})
    if (text.find(velmo_delimiter) != std::string_view::npos)
      return unexpected(
          provider_invalid(format(msg::kForbiddenVelmoDelimiter, request.region_id, velmo_delimiter), request.range));
  // Applies the same token scan and sentinel test that classification ran on the original body, so
  // a provider cannot bring in a body that would never have been sent.
  if (scan_whitespace_sensitive_tokens(text, request.language) ||
      has_language_sentinel(dedent_embedded_body(text), request.language))
    return unexpected(provider_invalid(format(msg::kUnsafeLanguageBytes, request.region_id), request.range));
  return Ok{};
}

}  // namespace

std::string reframe_provider_text(const EmbeddedRequest& request, std::string_view text) {
  // Worked example with indent 4 and text "a\nb": the result is a newline, four spaces and "a", a
  // newline, four spaces and "b", then a newline and two spaces.
  std::string dedented = dedent_embedded_body(text);
  if (dedented.empty()) return {};
  const std::string prefix(static_cast<std::size_t>(request.indent), ' ');
  std::string out(request.newline);
  // Every line of the dedented text gets the prefix, blank interior lines included; the dedented
  // text has no trailing newline, so the last line goes in without one.
  for (std::size_t from = 0;;) {
    std::size_t nl = dedented.find('\n', from);
    out += prefix;
    if (nl == std::string::npos) {
      out.append(dedented, from);
      break;
    }
    out.append(dedented, from, nl - from);
    out += request.newline;
    from = nl + 1;
  }
  out += request.newline;
  // The request's indent is the element's indent plus two, so subtracting two puts the end tag
  // back at the element's own column.
  out.append(request.indent > 2 ? static_cast<std::size_t>(request.indent - 2) : 0, ' ');
  return out;
}

FResult<EmbeddedComposition> finish_embedded_plan(const EmbeddedFormatPlan& plan,
                                                  const std::vector<EmbeddedReply>& replies) {
  // Shapes are checked for all replies before any matching, so a malformed reply is reported ahead
  // of a count or ID mismatch.
  std::vector<Status> statuses;
  statuses.reserve(replies.size());
  for (const EmbeddedReply& reply : replies) {
    VELMO_TRY_ASSIGN(Status status, check_shape(reply));
    statuses.push_back(status);
  }

  // The keys are views of the plan's own region IDs and stay valid while the plan lives; emplace
  // keeps the first request when an ID repeats.
  std::unordered_map<std::string_view, std::size_t> request_index;
  for (std::size_t i = 0; i < plan.requests.size(); ++i) request_index.emplace(plan.requests[i].region_id, i);
  // The reply count is compared with the number of distinct IDs, not with the number of requests.
  if (replies.size() != request_index.size())
    return unexpected(provider_invalid(format(msg::kCountMismatch, replies.size(), request_index.size())));

  constexpr std::size_t kNoReply = static_cast<std::size_t>(-1);
  std::vector<std::size_t> reply_of(plan.requests.size(), kNoReply);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const EmbeddedReply& reply = replies[i];
    if (reply.plan_id != plan.id) return unexpected(provider_invalid(std::string(msg::kOtherPlan)));
    auto found = request_index.find(reply.region_id);
    if (found == request_index.end())
      return unexpected(provider_invalid(format(msg::kUnknownRegion, reply.region_id)));
    // A second reply for the same region is refused rather than allowed to override the first.
    if (reply_of[found->second] != kNoReply)
      return unexpected(provider_invalid(format(msg::kDuplicateResult, reply.region_id)));
    reply_of[found->second] = i;
  }

  EmbeddedComposition out;
  out.notices = plan.notices;
  std::set<std::string> providers;
  std::vector<Replacement> replacements;
  for (std::size_t r = 0; r < plan.requests.size(); ++r) {
    const EmbeddedRequest& request = plan.requests[r];
    // With equal counts and no unknown or duplicate reply, every distinct ID already has its
    // reply, so this fires only for a later request that repeats an earlier ID.
    if (reply_of[r] == kNoReply) return unexpected(provider_invalid(format(msg::kMissingResult, request.region_id)));
    const EmbeddedReply& reply = replies[reply_of[r]];
    // Requests are walked in plan order, so notices for unavailable replies follow the plan's
    // notices in that order; an error reply ends the whole call.
    switch (statuses[reply_of[r]]) {
      case Status::Unchanged: break;
      case Status::Unavailable:
        out.notices.push_back(EmbeddedNotice{*reply.message, request.region_id,
                                             std::string(msg::kProviderUnavailableCode), request.language});
        break;
      case Status::Error:
        return unexpected(
            provider_invalid(format(msg::kProviderFailed, request.region_id, *reply.message), request.range));
      case Status::Formatted: {
        VELMO_TRY(check_provider_text(request, *reply.text));
        // Kept in a set, so the result lists each provider once, in ascending byte order.
        if (reply.provider) providers.insert(*reply.provider);
        replacements.push_back(Replacement{reframe_provider_text(request, *reply.text), request.range.start, request.range.end});
        break;
      }
    }
  }

  // Overlap is judged on the list sorted by start; ranges that only touch, with a start equal to
  // the previous end, pass.
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < replacements.size(); ++i)
    if (replacements[i].start < replacements[i - 1].end)
      return unexpected(provider_invalid(std::string(msg::kOverlap)));

  out.text = plan.formatted_source;
  // Replacements are applied from the highest start down, so each replace leaves the offsets of
  // the ones still waiting unchanged.
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
    out.text.replace(static_cast<std::size_t>(it->start), static_cast<std::size_t>(it->end - it->start), it->text);

  // The composed text must still format, and it must format to itself; any difference means the
  // inserted bodies moved the outer layout.
  auto verified = format_source(out.text, tp::ParseOptions{});
  if (!verified) {
    FormatError inner = std::move(verified).error();
    return unexpected(provider_invalid(format(msg::kRevalidationFailed, inner.message), inner.range));
  }
  if (*verified != out.text) return unexpected(provider_invalid(std::string(msg::kLayoutChanged)));
  out.providers.assign(providers.begin(), providers.end());
  return out;
}

}  // namespace velmo::template_formatter
