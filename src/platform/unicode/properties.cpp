/*
 * Looks up per-character properties in a two-stage table: kStage1 maps the high bits of a code
 * point to a block, and that block's row in kStage2 holds one byte with category and flags.
 */
#include "platform/unicode/properties.h"

namespace velmo::unicode {
namespace {
#include "platform/unicode/tables.inc"
}  // namespace

uint8_t property_byte(char32_t cp) noexcept {
  // Past U+10FFFF the byte is Cn with no flag bits set.
  if (cp >= 0x110000) return static_cast<uint8_t>(GeneralCategory::Cn);
  return kStage2[(static_cast<uint32_t>(kStage1[cp >> kBlockShift]) << kBlockShift) | (cp & 0xFF)];
}

bool is_printable(char32_t cp) noexcept {
  // The space is Zs, but it counts as printable.
  if (cp == U' ') return true;
  switch (general_category(cp)) {
    case GeneralCategory::Cc: case GeneralCategory::Cf: case GeneralCategory::Cs:
    case GeneralCategory::Co: case GeneralCategory::Cn: case GeneralCategory::Zl:
    case GeneralCategory::Zp: case GeneralCategory::Zs:
      return false;
    default:
      return true;
  }
}

}  // namespace velmo::unicode
