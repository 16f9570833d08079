// Reading, checking and writing the named formatting profiles of a project.
// The canonical text (compact, all nine maps, defaults written out) is what a
// compiled artifact stores, and its SHA-256 is the formats revision.
#pragma once
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/common/registry.h"

namespace velmo::i18n {

// Reads one registry value at the reader's position (object or array form of
// every record). Profile names are taken as they come; the build judges them.
bool read_format_registry(json::Reader& r, FormatRegistrySpec& out);

// Checks the profile names, then the two-digit year starts, and computes the
// revision. The error carries only a code and a message.
Expected<FormatRegistry, I18nError> build_format_registry(FormatRegistrySpec spec);

// A profile name: non-empty, ASCII letters, digits, '-' and '_' only.
bool valid_profile_name(std::string_view name);

// Appends the canonical text of the registry as one value.
void write_format_registry(json::Writer& w, const FormatRegistrySpec& spec);

// SHA-256 of the canonical text, 64 lower-case hexadecimal digits.
std::string format_registry_revision(const FormatRegistrySpec& spec);

}  // namespace velmo::i18n
