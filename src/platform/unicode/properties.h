// Unicode 17 character properties from our generated tables: general category,
// XID_Start, XID_Continue and Grapheme_Extend.
#pragma once
#include <cstdint>

namespace velmo::unicode {

// Order matches tools/gen_unicode_tables.py.
enum class GeneralCategory : uint8_t {
  Lu, Ll, Lt, Lm, Lo, Mn, Mc, Me, Nd, Nl, No, Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So, Zs, Zl, Zp, Cc, Cf, Cs, Co, Cn,
};

uint8_t property_byte(char32_t cp) noexcept;

inline GeneralCategory general_category(char32_t cp) noexcept {
  return static_cast<GeneralCategory>(property_byte(cp) & 0x1F);
}
inline bool is_xid_start(char32_t cp) noexcept { return property_byte(cp) & 0x20; }
inline bool is_xid_continue(char32_t cp) noexcept { return property_byte(cp) & 0x40; }
inline bool is_grapheme_extend(char32_t cp) noexcept { return property_byte(cp) & 0x80; }

// Printable: not a control, format, surrogate, private-use, unassigned or
// separator character; the ASCII space is printable.
bool is_printable(char32_t cp) noexcept;

}  // namespace velmo::unicode
