/*
 * Checks the pattern and flags of a JavaScript regular expression for early errors without
 * compiling it, returning an empty string when valid and a formatted message otherwise.
 * validate_regexp vets the flag letters, then builds a Validator that turns the UTF-8 pattern into
 * a code-point array and walks it with one shared index. run first does a prescan that counts
 * capture groups and collects group names, so back references can be judged before their groups
 * appear. A single forward pass follows: disjunction handles groups and quantifiers, atom_escape
 * and character_escape handle escapes, and character_class or class_set handle brackets depending
 * on the `v` flag. Every failure goes through fail, which keeps only the first message.
 */
#include "platform/javascript/regexp.h"

#include <algorithm>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "platform/javascript/lexer.h"
#include "platform/javascript/messages.h"
#include "platform/strings.h"
#include "platform/unicode/utf8.h"

namespace velmo::js {

namespace {

// Binary property names and their short aliases, accepted in a lone \p{Name} under `u` or `v`;
// lookup through in_list is exact and case-sensitive.
constexpr std::string_view kBinaryProperties[] = {
    "ASCII", "ASCII_Hex_Digit", "AHex", "Alphabetic", "Alpha", "Any", "Assigned", "Bidi_Control", "Bidi_C",
    "Bidi_Mirrored", "Bidi_M", "Case_Ignorable", "CI", "Cased", "Changes_When_Casefolded", "CWCF",
    "Changes_When_Casemapped", "CWCM", "Changes_When_Lowercased", "CWL", "Changes_When_NFKC_Casefolded",
    "CWKCF", "Changes_When_Titlecased", "CWT", "Changes_When_Uppercased", "CWU", "Dash", "Default_Ignorable_Code_Point",
    "DI", "Deprecated", "Dep", "Diacritic", "Dia", "Emoji", "Emoji_Component", "EComp", "Emoji_Modifier", "EMod",
    "Emoji_Modifier_Base", "EBase", "Emoji_Presentation", "EPres", "Extended_Pictographic", "ExtPict", "Extender",
    "Ext", "Grapheme_Base", "Gr_Base", "Grapheme_Extend", "Gr_Ext", "Hex_Digit", "Hex", "IDS_Binary_Operator",
    "IDSB", "IDS_Trinary_Operator", "IDST", "ID_Continue", "IDC", "ID_Start", "IDS", "Ideographic", "Ideo",
    "Join_Control", "Join_C", "Logical_Order_Exception", "LOE", "Lowercase", "Lower", "Math",
    "Noncharacter_Code_Point", "NChar", "Pattern_Syntax", "Pat_Syn", "Pattern_White_Space", "Pat_WS",
    "Quotation_Mark", "QMark", "Radical", "Regional_Indicator", "RI", "Sentence_Terminal", "STerm",
    "Soft_Dotted", "SD", "Terminal_Punctuation", "Term", "Unified_Ideograph", "UIdeo", "Uppercase", "Upper",
    "Variation_Selector", "VS", "White_Space", "space", "XID_Continue", "XIDC", "XID_Start", "XIDS",
};

// Properties of strings, accepted only for \p (not \P) under the `v` flag; using one marks the
// enclosing class level as able to match strings.
constexpr std::string_view kStringProperties[] = {
    "Basic_Emoji", "Emoji_Keycap_Sequence", "RGI_Emoji_Modifier_Sequence", "RGI_Emoji_Flag_Sequence",
    "RGI_Emoji_Tag_Sequence", "RGI_Emoji_ZWJ_Sequence", "RGI_Emoji",
};

// General_Category values with their aliases, accepted both alone, as in \p{Lu}, and after
// General_Category= or gc=.
constexpr std::string_view kGeneralCategories[] = {
    "C", "Other", "Cc", "Control", "cntrl", "Cf", "Format", "Cn", "Unassigned", "Co", "Private_Use", "Cs",
    "Surrogate", "L", "Letter", "LC", "Cased_Letter", "Ll", "Lowercase_Letter", "Lm", "Modifier_Letter", "Lo",
    "Other_Letter", "Lt", "Titlecase_Letter", "Lu", "Uppercase_Letter", "M", "Mark", "Combining_Mark", "Mc",
    "Spacing_Mark", "Me", "Enclosing_Mark", "Mn", "Nonspacing_Mark", "N", "Number", "Nd", "Decimal_Number",
    "digit", "Nl", "Letter_Number", "No", "Other_Number", "P", "Punctuation", "punct", "Pc",
    "Connector_Punctuation", "Pd", "Dash_Punctuation", "Pe", "Close_Punctuation", "Pf", "Final_Punctuation",
    "Pi", "Initial_Punctuation", "Po", "Other_Punctuation", "Ps", "Open_Punctuation", "S", "Symbol", "Sc",
    "Currency_Symbol", "Sk", "Modifier_Symbol", "Sm", "Math_Symbol", "So", "Other_Symbol", "Z", "Separator",
    "Zl", "Line_Separator", "Zp", "Paragraph_Separator", "Zs", "Space_Separator",
};

// A Script / Script_Extensions value: exactly one of the names (long, short
// or alias) that the Unicode data gives a script; loose matching is not allowed.
bool is_script_name(const std::string& value) {
  // ICU's lookup matches names loosely, so a hit here only yields the script code; the loop below
  // demands an exact spelling.
  int32_t code = u_getPropertyValueEnum(UCHAR_SCRIPT, value.c_str());
  if (code == UCHAR_INVALID_CODE) return false;
  // Tries the first four name choices ICU offers for the code; a choice with no name gives null
  // and is skipped.
  for (int choice = 0; choice < 4; ++choice) {
    const char* name = u_getPropertyValueName(UCHAR_SCRIPT, code, static_cast<UPropertyNameChoice>(choice));
    if (name && value == name) return true;
  }
  return false;
}

template <std::size_t N>
bool in_list(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// Characters that must be escaped to match literally; under `u` only these, '/' and, in a class,
// '-' may be identity-escaped.
bool is_syntax_char(char32_t c) {
  switch (c) {
    case '^': case '$': case '\\': case '.': case '*': case '+': case '?': case '(': case ')': case '[':
    case ']': case '{': case '}': case '|':
      return true;
    default:
      return false;
  }
}

// Returns -1 for anything that is not a hex digit, including the 0xFFFFFFFF that peek returns past
// the end.
int hexv(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// One-shot checker: construct it, then call run once; the index, counters and error_ are never
// reset.
class Validator {
 public:
  Validator(std::string_view pattern, bool unicode, bool sets)
      : unicode_(unicode || sets), sets_(sets) {
    // Without `u` or `v` a pattern is a sequence of UTF-16 code units: a
    // character outside the BMP is two atoms (in a class, two endpoints).
    std::size_t i = 0;
    while (i < pattern.size()) {
      char32_t c = utf8::decode(pattern, i);
      if (!unicode_ && c > 0xFFFF) {
        // For U+1F600, c - 0x10000 is 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
        // low unit is 0xDC00 + 0x200 = 0xDE00.
        cps_.push_back(0xD800 + ((c - 0x10000) >> 10));
        cps_.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        cps_.push_back(c);
      }
    }
  }

  // A prescan error stops before the main pass; otherwise the first failure of the main pass is
  // what remains in error_, empty meaning valid.
  std::string run() {
    prescan();
    if (!error_.empty()) return error_;
    disjunction();
    return error_;
  }

 private:
  // Only the first failure is kept, so a message from a nested reader is not overwritten by a
  // caller's; returning false lets callers write `return fail(...)`.
  bool fail(std::string_view msg) {
    if (error_.empty()) error_ = format(messages::kRegExp, msg);
    return false;
  }
  bool eof() const { return i_ >= cps_.size(); }
  // 0xFFFFFFFF past the end lies above every code point, so character tests on it are false and
  // loops stop without separate bounds checks.
  char32_t peek(std::size_t k = 0) const { return i_ + k < cps_.size() ? cps_[i_ + k] : 0xFFFFFFFF; }

  // Counts capture groups and collects group names before the main pass, so
  // that back references may precede their groups.
  void prescan() {
    // The class flag is set only without `v`, so a '(' inside a legacy class is not counted as a
    // group.
    bool in_class = false;
    for (std::size_t i = 0; i < cps_.size(); ++i) {
      char32_t c = cps_[i];
      // The character after a backslash is skipped, so \( and \[ neither open a group nor a class.
      if (c == '\\') {
        ++i;
        continue;
      }
      if (in_class) {
        if (c == ']') in_class = false;
        continue;
      }
      if (c == '[') {
        if (!sets_) in_class = true;
        continue;
      }
      if (c != '(') continue;
      if (i + 1 < cps_.size() && cps_[i + 1] == '?') {
        // `(?<` starts a named group unless '=' or '!' follows, which makes a lookbehind; `(?:`
        // and lookaheads are not counted.
        if (i + 2 < cps_.size() && cps_[i + 2] == '<' && i + 3 < cps_.size() && cps_[i + 3] != '=' && cps_[i + 3] != '!') {
          ++groups_;
          std::size_t j = i + 3;
          std::string name;
          if (!group_name_at(j, name)) {
            fail(messages::kRegExpInvalidGroupName);
            return;
          }
          // A repeated name fails here, whatever alternatives the two groups lie in.
          if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
            fail(messages::kRegExpDuplicateGroupName);
            return;
          }
          names_.push_back(name);
        }
      } else {
        ++groups_;
      }
    }
  }

  // Reads "name>" starting at j; on success j is past the '>'.
  bool group_name_at(std::size_t& j, std::string& name) {
    // first records that no character has been read yet, so "<>" is rejected and the first
    // character is tested as an identifier start.
    bool first = true;
    while (j < cps_.size()) {
      char32_t c = cps_[j];
      if (c == '>') {
        ++j;
        return !first;
      }
      if (c == '\\') {
        if (j + 1 >= cps_.size() || cps_[j + 1] != 'u') return false;
        j += 2;
        if (!read_unicode_escape(j, true, c)) return false;
      } else {
        ++j;
        // A surrogate pair of a legacy-mode pattern names one character.
        if (c >= 0xD800 && c <= 0xDBFF && j < cps_.size() && cps_[j] >= 0xDC00 && cps_[j] <= 0xDFFF)
          c = 0x10000 + ((c - 0xD800) << 10) + (cps_[j++] - 0xDC00);
      }
      if (first ? !is_id_start(c) : !is_id_part(c)) return false;
      utf8::append(name, c);
      first = false;
    }
    return false;
  }

  // After "\u": reads XXXX (with a surrogate pair) or {X...}. `braces` allows the latter.
  bool read_unicode_escape(std::size_t& j, bool braces, char32_t& out) {
    // Reads exactly four hex digits at `at` without moving j; fails when fewer than four code
    // points remain.
    auto four = [&](std::size_t at, char32_t& v) {
      if (at + 4 > cps_.size()) return false;
      v = 0;
      for (int k = 0; k < 4; ++k) {
        int h = hexv(cps_[at + k]);
        if (h < 0) return false;
        v = v * 16 + static_cast<char32_t>(h);
      }
      return true;
    };
    if (j < cps_.size() && cps_[j] == '{' && braces) {
      std::size_t k = j + 1;
      char32_t v = 0;
      std::size_t digits = 0;
      while (k < cps_.size() && hexv(cps_[k]) >= 0) {
        v = v * 16 + static_cast<char32_t>(hexv(cps_[k]));
        if (v > 0x10FFFF) return false;
        ++k;
        ++digits;
      }
      if (digits == 0 || k >= cps_.size() || cps_[k] != '}') return false;
      j = k + 1;
      out = v;
      return true;
    }
    char32_t v;
    if (!four(j, v)) return false;
    j += 4;
    if (v >= 0xD800 && v <= 0xDBFF && braces && j + 6 <= cps_.size() && cps_[j] == '\\' && cps_[j + 1] == 'u') {
      char32_t w;
      if (four(j + 2, w) && w >= 0xDC00 && w <= 0xDFFF) {
        v = 0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00);
        j += 6;
      }
    }
    out = v;
    return true;
  }

  // Open groups go on an explicit stack rather than the call stack; can_quantify records whether
  // the item just read may take a quantifier.
  void disjunction() {
    // Group kinds on the stack: 0 capture / non-capture, 1 lookahead, 2 lookbehind.
    std::vector<int> stack;
    bool can_quantify = false;
    int last_group = -1;  // kind of the group just closed, for quantifier checks
    while (error_.empty()) {
      if (eof()) {
        // Ending with groups still open fails; a balanced pattern returns with error_ empty.
        if (!stack.empty()) fail(messages::kRegExpUnterminatedGroup);
        return;
      }
      char32_t c = peek();
      int closed = -1;
      switch (c) {
        case '|':
          ++i_;
          can_quantify = false;
          break;
        case '(': {
          ++i_;
          int kind = 0;
          // `(?` must be followed by ':', '=', '!', '<=', '<!' or '<name>'; anything else fails.
          if (peek() == '?') {
            char32_t d = peek(1);
            if (d == ':') {
              i_ += 2;
            } else if (d == '=' || d == '!') {
              i_ += 2;
              kind = 1;
            } else if (d == '<' && (peek(2) == '=' || peek(2) == '!')) {
              i_ += 3;
              kind = 2;
            } else if (d == '<') {
              i_ += 2;
              std::string name;
              // The name was already collected and checked for duplicates by prescan; here its
              // syntax is only rechecked and skipped.
              if (!group_name_at(i_, name)) return void(fail(messages::kRegExpInvalidGroupName));
            } else {
              return void(fail(messages::kRegExpInvalidGroup));
            }
          }
          // Nesting beyond 100000 open groups is reported as too deep.
          if (stack.size() > 100000) return void(fail(messages::kRegExpTooDeep));
          stack.push_back(kind);
          can_quantify = false;
          break;
        }
        case ')':
          if (stack.empty()) return void(fail(messages::kRegExpUnmatchedParen));
          ++i_;
          closed = stack.back();
          stack.pop_back();
          // Only plain groups may be quantified, plus lookaheads in legacy mode; lookbehinds, and
          // lookaheads under `u`, may not.
          can_quantify = closed == 0 || (closed == 1 && !unicode_);
          break;
        case '^':
        case '$':
          ++i_;
          can_quantify = false;
          break;
        case '*':
        case '+':
        case '?':
          // A quantifier character reached here has no atom before it, since quantifiers after
          // atoms are consumed at the bottom of the loop.
          return void(fail(messages::kRegExpNothingToRepeat));
        case '{': {
          // Under `u` a '{' is never literal; the message tells whether it looked like a
          // quantifier: `{2}` gives nothing-to-repeat, `{a` gives lone brackets.
          if (unicode_) return void(fail(quantifier_brace_valid() ? messages::kRegExpNothingToRepeat : messages::kRegExpLoneQuantifierBrackets));
          if (quantifier_brace_valid()) return void(fail(messages::kRegExpNothingToRepeat));
          // In legacy mode a '{' that does not form a quantifier, as in `a{,3}`, is a literal and
          // may itself be quantified.
          ++i_;
          can_quantify = true;
          break;
        }
        case '}':
        case ']':
          if (unicode_) return void(fail(messages::kRegExpLoneQuantifierBrackets));
          ++i_;
          can_quantify = true;
          break;
        case '[':
          if (!character_class()) return;
          can_quantify = true;
          break;
        case '\\': {
          bool assertion = false;
          // \b and \B are assertions and cannot be quantified; every other escape read here is an
          // atom.
          if (!atom_escape(assertion)) return;
          can_quantify = !assertion;
          break;
        }
        default:
          ++i_;
          can_quantify = true;
      }
      (void)last_group;
      if (!error_.empty()) return;
      // A quantifier may follow.
      if (!eof() && (peek() == '*' || peek() == '+' || peek() == '?' || (peek() == '{' && quantifier_brace_valid()))) {
        if (!can_quantify) return void(fail(messages::kRegExpNothingToRepeat));
        if (peek() == '{') {
          if (!read_brace_quantifier()) return;
        } else {
          ++i_;
        }
        if (peek() == '?') ++i_;
        can_quantify = false;
        if (!eof() && (peek() == '*' || peek() == '+' || peek() == '?' || (peek() == '{' && quantifier_brace_valid())))
          return void(fail(messages::kRegExpNothingToRepeat));
      }
    }
  }

  // Looks ahead from the '{' without consuming: one or more digits, optionally ',' and more
  // digits, then '}'. `{2}`, `{2,}` and `{2,5}` pass; `{,5}` and `{2` do not.
  bool quantifier_brace_valid() const {
    std::size_t j = i_ + 1;
    std::size_t d = 0;
    while (j < cps_.size() && cps_[j] >= '0' && cps_[j] <= '9') ++j, ++d;
    if (d == 0) return false;
    if (j < cps_.size() && cps_[j] == ',') {
      ++j;
      while (j < cps_.size() && cps_[j] >= '0' && cps_[j] <= '9') ++j;
    }
    return j < cps_.size() && cps_[j] == '}';
  }

  bool read_brace_quantifier() {
    ++i_;
    // Bounds are summed as doubles so long digit strings cannot overflow; hi stays -1 for the open
    // form {n,}.
    double lo = 0, hi = -1;
    while (peek() >= '0' && peek() <= '9') lo = lo * 10 + static_cast<double>(cps_[i_++] - '0');
    if (peek() == ',') {
      ++i_;
      if (peek() >= '0' && peek() <= '9') {
        hi = 0;
        while (peek() >= '0' && peek() <= '9') hi = hi * 10 + static_cast<double>(cps_[i_++] - '0');
      }
    } else {
      hi = lo;
    }
    // The '}' is known to be present because every caller checks quantifier_brace_valid first.
    ++i_;  // '}'
    // Only the order of the bounds is checked: {3,1} fails, while {1,1} and {5,} pass.
    if (hi >= 0 && hi < lo) return fail(messages::kRegExpQuantifierOrder);
    return true;
  }

  // After '\\' outside a class. Sets `assertion` for \b and \B.
  bool atom_escape(bool& assertion) {
    std::size_t at = i_;
    ++i_;
    if (eof()) return fail(messages::kRegExpTrailingBackslash);
    char32_t c = cps_[i_];
    if (c == 'b' || c == 'B') {
      ++i_;
      assertion = true;
      return true;
    }
    // A decimal escape is a back reference when its whole number is at most the group count from
    // prescan, so it may name a later group. With five groups \3 is a reference; \12 is not, and
    // then fails under `u` or, in legacy mode, is read as octal 12, the value 10.
    if (c >= '1' && c <= '9') {
      std::size_t j = i_;
      double v = 0;
      while (j < cps_.size() && cps_[j] >= '0' && cps_[j] <= '9') v = v * 10 + static_cast<double>(cps_[j++] - '0');
      if (v <= static_cast<double>(groups_)) {
        i_ = j;
        return true;
      }
      if (unicode_) return fail(messages::kRegExpInvalidEscape);
      // Legacy: an octal escape or an identity escape of 8 / 9.
      if (c >= '8') {
        ++i_;
        return true;
      }
      legacy_octal();
      return true;
    }
    if (c == 'k') {
      // \k is a named reference under `u` or once any named group exists; otherwise it is an
      // identity escape for 'k'.
      if (unicode_ || !names_.empty()) {
        ++i_;
        if (peek() != '<') return fail(messages::kRegExpInvalidNamedReference);
        ++i_;
        std::string name;
        if (!group_name_at(i_, name)) return fail(messages::kRegExpInvalidNamedReference);
        // The name must be one that prescan collected, wherever its group stands in the pattern.
        if (std::find(names_.begin(), names_.end(), name) == names_.end()) return fail(messages::kRegExpUnknownNamedCapture);
        return true;
      }
      ++i_;
      return true;
    }
    (void)at;
    return character_escape(false, nullptr);
  }

  // Only advances i_; the value is not kept. For \400 it reads "40" (value 32), since a third
  // digit would give 256, above 0377, and leaves the last '0' to be read as a literal.
  void legacy_octal() {
    // Up to three octal digits, value at most 0377.
    int v = 0, n = 0;
    while (n < 3 && !eof() && peek() >= '0' && peek() <= '7') {
      int nv = v * 8 + static_cast<int>(peek() - '0');
      if (nv > 0377) break;
      v = nv;
      ++i_;
      ++n;
    }
  }

  // At the character after '\\'. Reads a character or class escape. When
  // `value` is given, stores the character (or 0xFFFFFFFF for a class escape).
  bool character_escape(bool in_class, char32_t* value) {
    // Each success moves i_ past the escape; 0xFFFFFFFF lies above every code point, so callers
    // can tell a class escape from a character when checking range endpoints.
    char32_t c = cps_[i_];
    auto set = [&](char32_t v) {
      if (value) *value = v;
      return true;
    };
    switch (c) {
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        ++i_;
        return set(0xFFFFFFFF);
      case 'p': case 'P': {
        // Without `u` or `v`, \p and \P are identity escapes for the letters.
        if (!unicode_) {
          ++i_;
          return set(c);
        }
        ++i_;
        if (peek() != '{') return fail(messages::kRegExpInvalidPropertyName);
        ++i_;
        std::string name, val;
        bool has_eq = false;
        // The braces hold only ASCII letters, digits, '_' and at most one '=': \p{Script=Greek}
        // splits into name "Script" and value "Greek", while \p{Lu} has only a name.
        while (!eof() && peek() != '}') {
          char32_t d = cps_[i_++];
          if (d == '=') {
            if (has_eq) return fail(messages::kRegExpInvalidPropertyName);
            has_eq = true;
            continue;
          }
          if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || (d >= '0' && d <= '9') || d == '_'))
            return fail(messages::kRegExpInvalidPropertyName);
          (has_eq ? val : name).push_back(static_cast<char>(d));
        }
        if (eof()) return fail(messages::kRegExpInvalidPropertyName);
        ++i_;
        bool ok;
        // A name=value form is accepted only for the category and script properties; a lone name
        // must be a general category or a binary property.
        if (has_eq) {
          if (name == "General_Category" || name == "gc") ok = in_list(kGeneralCategories, val);
          else if (name == "Script" || name == "sc" || name == "Script_Extensions" || name == "scx")
            ok = is_script_name(val);
          else ok = false;
        } else {
          ok = in_list(kGeneralCategories, name) || in_list(kBinaryProperties, name);
          // Under `v`, \p with a property of strings is accepted and sets strings_property_, which
          // class_set reads; \P with such a name stays invalid.
          if (!ok && sets_ && c == 'p' && in_list(kStringProperties, name)) {
            ok = true;
            strings_property_ = true;
          }
        }
        if (!ok) return fail(messages::kRegExpInvalidPropertyName);
        return set(0xFFFFFFFF);
      }
      case 'f': ++i_; return set('\f');
      case 'n': ++i_; return set('\n');
      case 'r': ++i_; return set('\r');
      case 't': ++i_; return set('\t');
      case 'v': ++i_; return set('\v');
      case 'c': {
        // A control letter maps to its value mod 32: \cJ gives 74 % 32 and \cj gives 106 % 32,
        // both 10, a line feed.
        char32_t d = peek(1);
        if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) {
          i_ += 2;
          return set(d % 32);
        }
        // Legacy classes also accept a digit or '_' after \c, mapped the same way.
        if (!unicode_ && in_class && ((d >= '0' && d <= '9') || d == '_')) {
          i_ += 2;
          return set(d % 32);
        }
        if (unicode_) return fail(messages::kRegExpInvalidUnicodeEscapeLower);
        // Legacy: the backslash stands for itself; 'c' is read next.
        return set('\\');
      }
      case '0':
        // \0 not followed by a digit is NUL; \01 and the like are legacy octal escapes and fail
        // under `u`.
        if (!(peek(1) >= '0' && peek(1) <= '9')) {
          ++i_;
          return set(0);
        }
        if (unicode_) return fail(messages::kRegExpInvalidDecimalEscape);
        legacy_octal();
        return set(0);
      case 'x': {
        // Exactly two hex digits are needed; in legacy mode a short \x is the letter 'x'.
        if (hexv(peek(1)) >= 0 && hexv(peek(2)) >= 0) {
          char32_t v = static_cast<char32_t>(hexv(peek(1)) * 16 + hexv(peek(2)));
          i_ += 3;
          return set(v);
        }
        if (unicode_) return fail(messages::kRegExpInvalidEscape);
        ++i_;
        return set('x');
      }
      case 'u': {
        std::size_t j = i_ + 1;
        char32_t v;
        if (read_unicode_escape(j, unicode_, v)) {
          i_ = j;
          return set(v);
        }
        if (unicode_) return fail(messages::kRegExpInvalidUnicodeEscape);
        ++i_;
        return set('u');
      }
      default:
        break;
    }
    // Under `u` the identity escapes are syntax characters and '/', plus '-' in a class and, under
    // `v`, the listed class punctuators.
    if (unicode_) {
      if (is_syntax_char(c) || c == '/' || (in_class && c == '-')) {
        ++i_;
        return set(c);
      }
      if (sets_ && in_class) {
        static constexpr std::u32string_view kSetPunct = U"&-!#%,:;<=>@`~";
        if (kSetPunct.find(c) != std::u32string_view::npos) {
          ++i_;
          return set(c);
        }
      }
      return fail(messages::kRegExpInvalidEscape);
    }
    // In a legacy class \1 to \7 start an octal escape and \8, \9 stand for the digits themselves.
    if (in_class && c >= '1' && c <= '9') {
      if (c >= '8') {
        ++i_;
        return set(c);
      }
      legacy_octal();
      return set(0);
    }
    if (in_class && c == 'b') {
      ++i_;
      return set('\b');
    }
    if (in_class && c == '-') {
      ++i_;
      return set('-');
    }
    // In a legacy class \k fails once the pattern has a named group; any other unmatched character
    // escapes to itself.
    if (c == 'k' && !names_.empty()) return fail(messages::kRegExpInvalidNamedReference);
    ++i_;
    return set(c);
  }

  // A class atom: a single character (value) or a class escape (0xFFFFFFFF).
  bool class_atom(char32_t& lo, char32_t& hi) {
    // Both outputs get the same value; character_class uses lo of the left atom and hi of the
    // right one. Here \b is a backspace, and \- is handled directly only under `u`.
    char32_t c = cps_[i_];
    if (c == '\\') {
      ++i_;
      if (eof()) return fail(messages::kRegExpTrailingBackslash);
      if (cps_[i_] == 'b') {
        ++i_;
        lo = hi = '\b';
        return true;
      }
      if (cps_[i_] == '-' && unicode_) {
        ++i_;
        lo = hi = '-';
        return true;
      }
      char32_t v = 0;
      if (!character_escape(true, &v)) return false;
      lo = hi = v;
      return true;
    }
    ++i_;
    lo = hi = c;
    return true;
  }

  // Legacy and `u` classes are a flat list of atoms and ranges; `v` patterns go to class_set
  // instead.
  bool character_class() {
    if (sets_) return class_set();
    ++i_;  // '['
    if (peek() == '^') ++i_;
    while (true) {
      if (eof()) return fail(messages::kRegExpUnterminatedClass);
      if (peek() == ']') {
        ++i_;
        return true;
      }
      char32_t a_left = 0, a_right = 0;  // a_left: unit used as a left endpoint
      if (!class_atom(a_left, a_right)) return false;
      // A '-' right before ']' or at the end is a literal rather than a range, as in `[a-]`.
      if (peek() == '-' && peek(1) != ']' && peek(1) != 0xFFFFFFFF) {
        ++i_;
        char32_t b_left = 0, b_right = 0;
        if (!class_atom(b_left, b_right)) return false;
        char32_t from = a_left, to = b_right;
        // A class escape as an endpoint, as in `[\d-z]`, fails under `u`; legacy mode accepts it
        // without a range check.
        if (from == 0xFFFFFFFF || to == 0xFFFFFFFF) {
          if (unicode_) return fail(messages::kRegExpInvalidClass);
          continue;
        }
        // Endpoints compare as code points, or code units in legacy mode: `[z-a]` fails.
        if (from > to) return fail(messages::kRegExpClassRangeOrder);
      }
    }
  }

  // The class-set syntax of the `v` flag: nested classes, `&&`, `--`, \q{...}.
  // Nested classes are kept on an explicit stack. Each level tracks which
  // kind of expression it is (a union, or a chain of one operator) and
  // whether it may match strings, which a negated class must not.
  enum class SetKind : uint8_t { Empty, Single, Union, Intersection, Subtraction };
  // negated marks a level begun with `[^`; kind says what its operands so far form; may_strings
  // says whether it can match a string of several characters.
  struct SetLevel {
    bool negated = false;
    SetKind kind = SetKind::Empty;
    bool pending_operator = false;  // `&&` or `--` seen, operand due
    bool may_strings = false;
  };

  // Characters that must be escaped to appear literally in a `v` class.
  static bool is_set_syntax_char(char32_t c) {
    static constexpr std::u32string_view kSyntax = U"()[]{}/-\\|";
    return kSyntax.find(c) != std::u32string_view::npos;
  }
  // A doubled one of these, such as `!!`, may not appear unescaped in a `v` class.
  static bool is_double_punctuator(char32_t c) {
    static constexpr std::u32string_view kDouble = U"&!#$%*+,.:;<=>?@^`~";
    return kDouble.find(c) != std::u32string_view::npos;
  }

  // A ClassSetCharacter at i_: stores its value. Fails on anything else,
  // without consuming a `[`, `\q` or class escape (callers check those first).
  bool class_set_character(char32_t& out) {
    if (eof()) return fail(messages::kRegExpUnterminatedClass);
    char32_t c = peek();
    if (c == '\\') {
      ++i_;
      if (eof()) return fail(messages::kRegExpTrailingBackslash);
      if (peek() == 'b') {
        ++i_;
        out = '\b';
        return true;
      }
      char32_t v = 0;
      if (!character_escape(true, &v)) return false;
      if (v == 0xFFFFFFFF) return fail(messages::kRegExpInvalidClass);
      out = v;
      return true;
    }
    if (is_double_punctuator(c) && peek(1) == c) return fail(messages::kRegExpInvalidSetOperation);
    if (is_set_syntax_char(c)) return fail(messages::kRegExpInvalidClassCharacter);
    ++i_;
    out = c;
    return true;
  }

  // \q{...} at i_ (pointing at 'q'): whether some alternative is not exactly one character.
  bool class_string_disjunction(bool& may_strings) {
    i_ += 1;
    if (peek() != '{') return fail(messages::kRegExpInvalidEscape);
    ++i_;
    std::size_t length = 0;
    may_strings = false;
    while (true) {
      if (eof()) return fail(messages::kRegExpInvalidEscape);
      char32_t c = peek();
      // Each alternative ends at '|' or '}'; one whose length is not 1, an empty one included,
      // makes the whole a string set: \q{a|b} is not, \q{abc|d} and \q{} are.
      if (c == '}' || c == '|') {
        if (length != 1) may_strings = true;
        length = 0;
        ++i_;
        if (c == '}') return true;
        continue;
      }
      char32_t v;
      if (!class_set_character(v)) return false;
      ++length;
    }
  }

  // Adds one operand (or range) to the current level.
  bool add_set_operand(SetLevel& level, bool may_strings, bool is_range) {
    // The operand after `&&` or `--` completes one step of the chain and may not be a range.
    // Intersection keeps strings only if both sides may match them; subtraction keeps the left
    // side's flag.
    if (level.pending_operator) {
      if (is_range) return fail(messages::kRegExpInvalidSetOperation);
      level.pending_operator = false;
      if (level.kind == SetKind::Intersection) level.may_strings = level.may_strings && may_strings;
      return true;
    }
    // A first operand sets Single, or Union for a range; further plain operands make a Union. An
    // operand added to a chain without an operator, as in `[a&&bc]`, fails.
    switch (level.kind) {
      case SetKind::Empty:
        level.kind = is_range ? SetKind::Union : SetKind::Single;
        level.may_strings = may_strings;
        return true;
      case SetKind::Single:
      case SetKind::Union:
        level.kind = SetKind::Union;
        level.may_strings = level.may_strings || may_strings;
        return true;
      default:
        return fail(messages::kRegExpInvalidSetOperation);
    }
  }

  // Each '[' pushes a SetLevel; on ']' a level becomes one operand of its parent, with negation
  // clearing its may_strings.
  bool class_set() {
    std::vector<SetLevel> stack;
    auto open = [&] {
      ++i_;  // '['
      SetLevel level;
      if (peek() == '^') {
        ++i_;
        level.negated = true;
      }
      stack.push_back(level);
    };
    open();
    while (true) {
      if (eof()) return fail(messages::kRegExpUnterminatedClass);
      SetLevel& level = stack.back();
      char32_t c = peek();
      if (c == ']') {
        ++i_;
        if (level.pending_operator) return fail(messages::kRegExpInvalidSetOperation);
        // A negated level that may match strings is rejected, e.g. `[^\q{ab}]`.
        if (level.negated && level.may_strings) return fail(messages::kRegExpNegatedStrings);
        bool may = level.may_strings && !level.negated;
        stack.pop_back();
        if (stack.empty()) return true;
        if (!add_set_operand(stack.back(), may, false)) return false;
        continue;
      }
      if (c == '[') {
        if (stack.size() > 100000) return fail(messages::kRegExpTooDeep);
        open();
        continue;
      }
      if ((c == '&' && peek(1) == '&') || (c == '-' && peek(1) == '-')) {
        SetKind op = c == '&' ? SetKind::Intersection : SetKind::Subtraction;
        // Three ampersands in a row are rejected outright.
        if (c == '&' && peek(2) == '&') return fail(messages::kRegExpInvalidSetOperation);
        // An operator may follow only a single operand or continue the same chain: `[a&&b&&c]`
        // passes, but `[ab&&c]` and `[a&&b--c]` fail.
        if (level.pending_operator || (level.kind != SetKind::Single && level.kind != op))
          return fail(messages::kRegExpInvalidSetOperation);
        level.kind = op;
        level.pending_operator = true;
        i_ += 2;
        continue;
      }
      if (c == '\\') {
        char32_t d = peek(1);
        if (d == 'q') {
          ++i_;
          bool may = false;
          if (!class_string_disjunction(may)) return false;
          if (!add_set_operand(level, may, false)) return false;
          continue;
        }
        if (d == 'd' || d == 'D' || d == 's' || d == 'S' || d == 'w' || d == 'W' || d == 'p' || d == 'P') {
          ++i_;
          // Cleared first so the flag reflects only this escape; character_escape sets it for a
          // property of strings.
          strings_property_ = false;
          char32_t v;
          if (!character_escape(true, &v)) return false;
          if (!add_set_operand(level, strings_property_, false)) return false;
          continue;
        }
      }
      char32_t lo = 0;
      if (!class_set_character(lo)) return false;
      // `a-z` is a range, but `a--b` is left for the next turn of the loop, where it is a
      // subtraction.
      if (peek() == '-' && peek(1) != '-') {
        ++i_;
        char32_t hi = 0;
        // A range endpoint must be a single character, so a nested class or \q after '-' fails.
        if (peek() == '[' || (peek() == '\\' && peek(1) == 'q')) return fail(messages::kRegExpInvalidClass);
        if (!class_set_character(hi)) return false;
        if (lo > hi) return fail(messages::kRegExpClassRangeOrder);
        if (!add_set_operand(stack.back(), false, true)) return false;
        continue;
      }
      if (!add_set_operand(stack.back(), false, false)) return false;
    }
  }

  // The pattern as code points, or as UTF-16 units without `u` and `v`; every reader indexes into
  // it.
  std::vector<char32_t> cps_;
  // Read position shared by all readers of the main pass; group_name_at also advances it by
  // reference.
  std::size_t i_ = 0;
  // Also true under `v`, which implies Unicode mode.
  bool unicode_;
  bool sets_;
  // Capture groups counted by prescan, compared against numeric back references.
  std::size_t groups_ = 0;
  std::vector<std::string> names_;
  std::string error_;
  // Set by character_escape and read by class_set right after it.
  bool strings_property_ = false;  // the last \p{...} named a property of strings
};

}  // namespace

std::string validate_regexp(std::string_view pattern, std::string_view flags) {
  // Flags must be ASCII letters from "dgimsuvy", each at most once, and `u` with `v` together is
  // an error; the seen table then passes both to the Validator.
  bool seen[128] = {};
  for (char f : flags) {
    unsigned char u = static_cast<unsigned char>(f);
    if (u >= 128 || std::string_view("dgimsuvy").find(f) == std::string_view::npos || seen[u])
      return std::string(messages::kInvalidRegExpFlags);
    seen[u] = true;
  }
  if (seen['u'] && seen['v']) return std::string(messages::kInvalidRegExpFlags);
  Validator v(pattern, seen['u'], seen['v']);
  return v.run();
}

}  // namespace velmo::js
