// Rich message resolution: a message with Slot parameters resolved into
// segments of text and the Slots between them. Every Slot is passed to the
// ordinary resolution as an unguessable marker text, and the markers are
// found again in the formatted text.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/catalog/resolve.h"
#include "velmo_i18n/common/error.h"

namespace velmo::i18n {

// Where markers get their random part. The error is the source's
// description of its failure.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual Status<std::string> fill(std::span<uint8_t, 16> out) const = 0;
};
// The operating system's entropy source (getrandom).
const RandomSource& os_random();

// "__VELMO_SLOT_", 32 hex digits of 16 random bytes, "_", the 64 hex digits
// of the SHA-256 of the name, "__".
Expected<std::string, std::string> make_slot_marker(std::string_view slot_name, const RandomSource& random = os_random());

struct RichSegment {
  bool is_slot = false;
  std::string value;  // a text segment's text, or a slot segment's Slot name
};

// Slot name to its marker.
using MarkerMap = std::map<std::string, std::string, std::less<>>;

// Cuts the text at the markers; I18N_REQUIRED_SLOT_MISSING for the first Slot
// (by name) that does not occur.
Expected<std::vector<RichSegment>, I18nError> check_required_slots(std::string_view text, const MarkerMap& markers);

// The rich result JSON of `resolve_rich_json`.
Expected<std::string, I18nError> resolve_rich_json(const LoadedCatalog& catalog, std::string_view locale,
                                                   std::string_view message_id, std::string_view args_json,
                                                   std::string_view slot_names_json,
                                                   std::optional<std::string_view> attribute,
                                                   const RandomSource& random = os_random());

// The compact JSON of a rich result.
std::string write_rich_resolution(const std::vector<RichSegment>& segments, const ResolvedMessage& m);

}  // namespace velmo::i18n
