// Message resolution: one output of one message for one locale, formatted
// with arguments checked strictly against the output's parameter contract.
// The compiler already chose the bundle and the compiled message of every
// output; resolution looks that choice up in the manifest and reports it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/common/error.h"

namespace velmo::i18n {

// One message argument: its wire type and its value, both texts.
struct TaggedArg {
  std::string type;
  std::string value;
};

// Name to argument, in ascending byte order of the names, each name once.
using TaggedArgs = std::vector<std::pair<std::string, TaggedArg>>;

// One JSON object of name to TaggedArg (an object of `type` and `value`, or
// the array of the two); a name given twice keeps its last value.
Expected<TaggedArgs, json::ReadError> parse_tagged_args(std::string_view text);

// The compact JSON object of the arguments, each as {"type":..,"value":..};
// what parse_tagged_args reads back.
std::string write_tagged_args(const TaggedArgs& args);

// The result: the text and where it came from. The views borrow the request
// and the catalog.
struct ResolvedMessage {
  std::string text;
  std::string_view requested_locale;
  std::string_view selected_locale;
  std::string_view owner;
  std::string_view owner_source_locale;
  std::string_view selected_layer;
  std::string_view selected_path;
  bool used_fallback = false;
};

// The output key: the message id, or the id, "." and the attribute.
std::string output_key(std::string_view message_id, std::optional<std::string_view> attribute);

// The manifest entry of an output ("id" or "id.attribute"), or
// I18N_OUTPUT_MISSING.
Expected<const ManifestEntry*, I18nError> find_output(const LoadedCatalog& catalog, std::string_view locale,
                                                      std::string_view message_id,
                                                      std::optional<std::string_view> attribute);

Expected<ResolvedMessage, I18nError> resolve_message(const LoadedCatalog& catalog, std::string_view locale,
                                                     std::string_view message_id, std::string_view args_json,
                                                     std::optional<std::string_view> attribute);

// As resolve_message, with the text appended to `text` (a buffer the caller
// may reuse) and ResolvedMessage::text left empty.
Expected<ResolvedMessage, I18nError> resolve_message_into(const LoadedCatalog& catalog, std::string_view locale,
                                                          std::string_view message_id, std::string_view args_json,
                                                          std::optional<std::string_view> attribute,
                                                          std::string& text);

// The names of a set as resolution messages show them: {"a", "b"}.
std::string name_set_text(const std::vector<std::string_view>& names);

// The members after the text: requested_locale, selected_locale, owner,
// owner_source_locale, selected_layer, selected_path, used_fallback.
void write_resolution_facts(json::Writer& w, const ResolvedMessage& m);

// The compact JSON object of a ResolvedMessage.
std::string write_resolved_message(const ResolvedMessage& m);

}  // namespace velmo::i18n
