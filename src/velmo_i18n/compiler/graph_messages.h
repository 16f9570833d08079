// The codes and message texts of the reference walks. `{}` marks the place
// of the inserted value (velmo::format), in quoted form.
#pragma once
#include <string_view>

namespace velmo::i18n {

namespace codes {
inline constexpr std::string_view kOwnerSourceOutputMissing = "I18N_OWNER_SOURCE_OUTPUT_MISSING";
inline constexpr std::string_view kReferenceCycle = "I18N_REFERENCE_CYCLE";
}  // namespace codes

namespace texts {
inline constexpr std::string_view kOwnerSourceOutputMissing = "owner source is missing output {}";
inline constexpr std::string_view kPublicReferenceCycle = "public reference cycle reaches {}";
inline constexpr std::string_view kTermReferenceCycle = "message/term reference cycle reaches {}";
}  // namespace texts

}  // namespace velmo::i18n
