/*
 * Wraps ICU's date formatting for the locale layer. The standard pattern functions keep ICU's
 * formatter of a style, with its pattern text, in a DatePattern; skeleton_pattern and
 * add_zone_field ask the pattern generator instead. strip_zone_fields and add_zone_field edit
 * pattern text through one tokenizer that splits it into letter runs and literal stretches, and
 * use the enclosure table so a zone field takes its brackets or quotes along.
 * DateFormatter::create turns a DatePattern into a formatter over the proleptic calendar in GMT,
 * and its calls lock a mutex. The last three functions look up, classify and name ICU time zones.
 */
#include "platform/locale/date_formatter.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include <unicode/basictz.h>
#include <unicode/dtptngen.h>
#include <unicode/fpositer.h>
#include <unicode/strenum.h>
#include <unicode/tzrule.h>

#include "platform/locale/calendar.h"

namespace velmo::locale {
namespace {

std::string icu_error(std::string_view what, UErrorCode status) {
  return std::string(what) + " (" + u_errorName(status) + ")";
}

// A value outside the three enumerators falls through the switch to kShort.
icu::DateFormat::EStyle to_icu(DateStyle style) {
  switch (style) {
    case DateStyle::Short: return icu::DateFormat::kShort;
    case DateStyle::Medium: return icu::DateFormat::kMedium;
    case DateStyle::Long: return icu::DateFormat::kLong;
  }
  return icu::DateFormat::kShort;
}

// Owns what ICU's factory returned: a null pointer or a formatter that is not a SimpleDateFormat
// fails the dynamic_cast, and the unique_ptr deletes it on that early return. On success the
// pointer passes from the unique_ptr to the DatePattern's shared_ptr, so one owner holds it at
// every step.
Expected<DatePattern, std::string> pattern_of(icu::DateFormat* format) {
  std::unique_ptr<icu::DateFormat> owned(format);
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(owned.get());
  if (!simple) return unexpected(std::string("no date pattern for the locale"));
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  owned.release();
  return DatePattern{to_utf8(pattern), std::shared_ptr<const icu::SimpleDateFormat>(simple)};
}

// Only a field's first letter is tested, since a field is a run of one letter.
bool is_zone_letter(char c) {
  return c == 'z' || c == 'Z' || c == 'O' || c == 'v' || c == 'V' || c == 'X' || c == 'x';
}

bool is_pattern_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A pattern cut into fields (runs of one letter) and literal stretches.
struct PatternToken {
  std::string text;
  bool field = false;
};

// A letter run such as "yyyy" becomes one field; everything else up to the next unquoted letter is
// one literal, and a quoted stretch is skipped whole so its letters stay literal. Example: "HH 'h'
// mm" gives HH, " 'h' ", mm. An apostrophe with no closing one runs the literal to the end.
std::vector<PatternToken> tokenize(std::string_view pattern) {
  std::vector<PatternToken> out;
  for (std::size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (is_pattern_letter(c)) {
      std::size_t j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      out.push_back({std::string(pattern.substr(i, j - i)), true});
      i = j;
      continue;
    }
    std::size_t j = i;
    while (j < pattern.size() && !is_pattern_letter(pattern[j])) {
      if (pattern[j] == '\'') {
        std::size_t close = pattern.find('\'', j + 1);
        j = close == std::string_view::npos ? pattern.size() : close + 1;
      } else {
        ++j;
      }
    }
    if (!out.empty() && !out.back().field) out.back().text.append(pattern.substr(i, j - i));
    else out.push_back({std::string(pattern.substr(i, j - i)), false});
    i = j;
  }
  return out;
}

// Returns the length, 1, 2 or 3 bytes, of the blank sequence starting at i, or 0 when none does,
// including at the end of `s`.
std::size_t blank_length_at(std::string_view s, std::size_t i) {
  if (s.substr(i, 1) == " ") return 1;
  if (s.substr(i, 2) == "\xC2\xA0") return 2;
  if (s.substr(i, 3) == "\xE2\x80\xAF") return 3;
  return 0;
}

std::string leading_blanks(std::string_view s) {
  std::size_t i = 0;
  while (std::size_t n = blank_length_at(s, i)) i += n;
  return std::string(s.substr(0, i));
}

// Walks back from the end, at each step trying a 1-, 2-, then 3-byte blank that ends exactly
// there, until none does. Example: "mm " moves start from 3 to 2, then 'm' stops it and " " is
// returned.
std::string trailing_blanks(std::string_view s) {
  std::size_t start = s.size();
  for (bool more = true; more;) {
    more = false;
    for (std::size_t n : {1, 2, 3})
      if (start >= n && blank_length_at(s, start - n) == n) {
        start -= n;
        more = true;
        break;
      }
  }
  return std::string(s.substr(start));
}

std::string trim_blanks(std::string_view s, bool front, bool back) {
  if (front) s.remove_prefix(leading_blanks(s).size());
  if (back) s.remove_suffix(trailing_blanks(s).size());
  return std::string(s);
}

// The pairs that may hold a zone field in a pattern ("(z)", "[z]", "（z）"):
// a zone that goes takes them along, a zone that comes back stands inside them.
constexpr std::pair<std::string_view, std::string_view> kEnclosures[] = {
    {"(", ")"},
    {"[", "]"},
    {"\xEF\xBC\x88", "\xEF\xBC\x89"},  // fullwidth parentheses
    {"\xEF\xBC\xBB", "\xEF\xBC\xBD"},  // fullwidth square brackets
    {"\xE3\x80\x90", "\xE3\x80\x91"},  // black lenticular brackets
    {"\xE3\x80\x94", "\xE3\x80\x95"},  // tortoise shell brackets
    {"\xE3\x80\x8C", "\xE3\x80\x8D"},  // corner brackets
    {"\xE3\x80\x8E", "\xE3\x80\x8F"},  // white corner brackets
    {"\xE3\x80\x8A", "\xE3\x80\x8B"},  // double angle brackets
    {"\xE3\x80\x88", "\xE3\x80\x89"},  // angle brackets
    {"\xC2\xAB", "\xC2\xBB"},              // guillemets
    {"\xE2\x80\xB9", "\xE2\x80\xBA"},  // single guillemets
    {"\xE2\x80\x9C", "\xE2\x80\x9D"},  // curly double quotes
    {"\xE2\x80\x9E", "\xE2\x80\x9C"},  // low and high double quotes
    {"\xE2\x80\x98", "\xE2\x80\x99"},  // curly single quotes
    {"\"", "\""},
    {"''", "''"},  // an apostrophe, escaped in the pattern
};

// The forms of `mark` in a pattern: bare, or quoted where it could be read as
// syntax (an apostrophe is doubled).
std::array<std::string, 2> mark_forms(std::string_view mark) {
  // For "[" gives "[" and "'['"; the escaped apostrophe is already its pattern form, so both
  // entries match the same text.
  return {std::string(mark), mark == "''" ? std::string(mark) : "'" + std::string(mark) + "'"};
}

// The bytes of `before`'s end and `after`'s start that enclose a field between
// them, blanks inside the pair included; nothing when no pair does.
struct Enclosure {
  std::size_t open = 0;   // bytes at the end of `before`
  std::size_t close = 0;  // bytes at the start of `after`
};

// Looks past the blanks on each inner side, tries the pairs in table order with each bare or
// quoted form, and counts those blanks into the result; the first match wins. Example: before
// "HH:mm ( " and after " )" have inner blanks 1 and 1, then "(" and ")" match, giving {2, 2}.
std::optional<Enclosure> enclosure(std::string_view before, std::string_view after) {
  std::size_t inner_before = trailing_blanks(before).size(), inner_after = leading_blanks(after).size();
  before.remove_suffix(inner_before);
  after.remove_prefix(inner_after);
  for (const auto& [open, close] : kEnclosures)
    for (const auto& o : mark_forms(open))
      for (const auto& c : mark_forms(close))
        if (before.ends_with(o) && after.starts_with(c)) return Enclosure{inner_before + o.size(), inner_after + c.size()};
  return std::nullopt;
}

}  // namespace

// A null result from ICU's factory reaches pattern_of and comes back as its error.
Expected<DatePattern, std::string> standard_date_pattern(const icu::Locale& locale, DateStyle style) {
  return pattern_of(icu::DateFormat::createDateInstance(to_icu(style), locale));
}

Expected<DatePattern, std::string> standard_time_pattern(const icu::Locale& locale, DateStyle style) {
  return pattern_of(icu::DateFormat::createTimeInstance(to_icu(style), locale));
}

Expected<DatePattern, std::string> standard_datetime_pattern(const icu::Locale& locale, DateStyle style) {
  return pattern_of(icu::DateFormat::createDateTimeInstance(to_icu(style), to_icu(style), locale));
}

Expected<std::string, std::string> skeleton_pattern(const icu::Locale& locale, std::string_view skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return unexpected(icu_error("no pattern generator for the locale", status));
  icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
  if (U_FAILURE(status)) return unexpected(icu_error("no pattern for the fields", status));
  return to_utf8(best);
}

// Copies tokens to `kept`; at each zone field it edits the literal kept just before it and the
// literal that follows in `tokens`, which the loop copies later. Example: "HH:mm (z)" has before "
// (" and after ")"; the parentheses go, the remaining " " is trimmed away, giving "HH:mm". For "z
// HH:mm" nothing precedes and the zone leads, so the following blank goes instead.
std::string strip_zone_fields(std::string_view pattern) {
  auto tokens = tokenize(pattern);
  std::vector<PatternToken> kept;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    if (!(t.field && is_zone_letter(t.text[0]))) {
      kept.push_back(t);
      continue;
    }
    PatternToken* before = !kept.empty() && !kept.back().field ? &kept.back() : nullptr;
    PatternToken* after = i + 1 < tokens.size() && !tokens[i + 1].field ? &tokens[i + 1] : nullptr;
    // A zone in brackets or quotes takes them along.
    if (before && after)
      if (auto e = enclosure(before->text, after->text)) {
        before->text.resize(before->text.size() - e->open);
        after->text.erase(0, e->close);
        // An emptied literal is dropped, and with `before` null the blank rule below turns to the
        // after side.
        if (before->text.empty()) {
          kept.pop_back();
          before = nullptr;
        }
      }
    // And the blanks on one side: before it, or after it when it leads.
    bool leads = std::none_of(kept.begin(), kept.end(), [](const PatternToken& k) { return k.field; });
    if (before) before->text = trim_blanks(before->text, false, true);
    else if (after && leads) after->text = trim_blanks(after->text, true, false);
    if (before && before->text.empty()) kept.pop_back();
  }
  std::string out;
  for (const auto& t : kept) out += t.text;
  return out;
}

// Uses the generator only to learn where the locale puts a zone name next to the pattern's fields,
// and adds that name to `pattern` itself. The hour-length option keeps the pattern's hour width; a
// failing getSkeleton status carries through getBestPattern and is caught by the check after it.
Expected<std::string, std::string> add_zone_field(const icu::Locale& locale, std::string_view pattern, bool long_name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return unexpected(icu_error("no pattern generator for the locale", status));
  icu::UnicodeString skeleton = generator->getSkeleton(icu::UnicodeString::fromUTF8(pattern), status);
  skeleton.append(icu::UnicodeString(long_name ? u"zzzz" : u"z"));
  icu::UnicodeString best = generator->getBestPattern(skeleton, UDATPG_MATCH_HOUR_FIELD_LENGTH, status);
  if (U_FAILURE(status)) return unexpected(icu_error("no pattern for the zone", status));
  // Keep the locale's own time pattern and take from the generator only the
  // zone's side, the brackets it stands in and the blank that parts it from
  // the time.
  auto tokens = tokenize(to_utf8(best));
  // Ends at the last zone field; tokens.size() means none was found, and then the zone is appended
  // after one space.
  std::size_t zone = tokens.size();
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].field && is_zone_letter(tokens[i].text[0])) zone = i;
  std::string before = zone < tokens.size() && zone > 0 && !tokens[zone - 1].field ? tokens[zone - 1].text : "";
  std::string after = zone + 1 < tokens.size() && !tokens[zone + 1].field ? tokens[zone + 1].text : "";
  std::string zone_text = long_name ? "zzzz" : "z";
  // The marks and inner blanks of an enclosure move into zone_text. Example: best "HH:mm (z)"
  // gives before " (" and after ")", so zone_text becomes "(z)" and before keeps " ".
  if (auto e = enclosure(before, after)) {
    zone_text = before.substr(before.size() - e->open) + zone_text + after.substr(0, e->close);
    before.resize(before.size() - e->open);
    after.erase(0, e->close);
  }
  // The zone leads only when it was found and no field precedes it; it then goes before the whole
  // pattern, separated by the generator's following blanks or one space.
  bool zone_first = zone < tokens.size();
  for (std::size_t i = 0; i < zone && i < tokens.size(); ++i)
    if (tokens[i].field) zone_first = false;
  if (zone_first) {
    std::string gap = leading_blanks(after);
    return zone_text + (gap.empty() ? " " : gap) + std::string(pattern);
  }
  // Otherwise the blanks ending the preceding literal, or one space, part pattern and zone: in the
  // example above, pattern + " " + "(z)".
  std::string gap = trailing_blanks(before);
  return std::string(pattern) + (gap.empty() ? " " : gap) + zone_text;
}

Expected<std::shared_ptr<DateFormatter>, std::string> DateFormatter::create(const icu::Locale& locale,
                                                                            const DatePattern& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_shared<DateFormatter>();
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(pattern.text);
  if (pattern.standard) {
    // ICU keeps the overrides, by field and by name (a Hebrew year drops its
    // thousands by the name), across a new pattern.
    formatter->format_.reset(pattern.standard->clone());
    if (!formatter->format_) return unexpected(std::string("date formatter not available"));
    formatter->format_->applyPattern(text);
  } else {
    formatter->format_ = std::make_unique<icu::SimpleDateFormat>(text, locale, status);
    if (U_FAILURE(status)) return unexpected(icu_error("date formatter not available", status));
  }
  auto calendar = proleptic_calendar(locale);
  VELMO_TRY(calendar);
  // The formatter takes ownership of the released calendar. setTimeZone sets the zone of the
  // formatter's current calendar, so it comes after adoptCalendar; the other way round, the
  // adopted calendar would keep its own zone.
  formatter->format_->adoptCalendar(calendar->release());
  formatter->format_->setTimeZone(*icu::TimeZone::getGMT());
  formatter->pattern_ = pattern.text;
  return formatter;
}

std::string DateFormatter::format(double udate) const {
  std::lock_guard<std::mutex> lock(mutex_);
  icu::UnicodeString out;
  format_->format(udate, out);
  return to_utf8(out);
}

// Formats under the lock, then maps offsets outside it, since `out` and `positions` are local.
// Returns false on an ICU failure or an offset outside the text.
bool DateFormatter::format_parts(double udate, std::string& text, std::vector<DatePart>& parts) const {
  icu::UnicodeString out;
  icu::FieldPositionIterator positions;
  UErrorCode status = U_ZERO_ERROR;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    format_->format(udate, out, &positions, status);
  }
  if (U_FAILURE(status)) return false;
  // UTF-16 offsets to UTF-8 offsets, one pass over the text.
  std::vector<std::size_t> utf8_at(static_cast<std::size_t>(out.length()) + 1, 0);
  std::size_t bytes = 0;
  for (int32_t i = 0; i < out.length(); ++i) {
    utf8_at[i] = bytes;
    char16_t u = out.charAt(i);
    if (u < 0x80) bytes += 1;
    else if (u < 0x800) bytes += 2;
    else if (u >= 0xD800 && u <= 0xDBFF) bytes += 4;  // the low half adds nothing
    else if (u >= 0xDC00 && u <= 0xDFFF) bytes += 0;
    else bytes += 3;
  }
  utf8_at[out.length()] = bytes;
  text = to_utf8(out);
  parts.clear();
  icu::FieldPosition fp;
  while (positions.next(fp)) {
    int32_t b = fp.getBeginIndex(), e = fp.getEndIndex();
    // Checked before use, as utf8_at is indexed only from 0 to out.length().
    if (b < 0 || e < b || e > out.length()) return false;
    parts.push_back({fp.getField(), utf8_at[b], utf8_at[e]});
  }
  return true;
}

std::string DateFormatter::calendar_type() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return format_->getCalendar()->getType();
}

// The clone belongs to the caller, so conversions on it neither touch the formatter's calendar nor
// need the lock.
std::unique_ptr<icu::Calendar> DateFormatter::calendar() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::unique_ptr<icu::Calendar>(format_->getCalendar()->clone());
}

// The static table is built on the first call, once per process, and `name` is lowered the same
// way. If two ICU ids lower to one key, emplace keeps the first enumerated. Example:
// "EUROPE/PARIS" looks up "europe/paris" and yields ICU's own spelling.
std::optional<std::string> find_time_zone_id(std::string_view name) {
  // Built once: ICU's zone ids by their ASCII-lower-case spelling.
  static const std::map<std::string, std::string, std::less<>> table = [] {
    std::map<std::string, std::string, std::less<>> t;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_ANY, nullptr, nullptr, status));
    while (ids && U_SUCCESS(status)) {
      const icu::UnicodeString* id = ids->snext(status);
      if (!id) break;
      std::string text = to_utf8(*id), key = text;
      for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      t.emplace(std::move(key), std::move(text));
    }
    return t;
  }();
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// `offset_seconds` gets the raw offset even when the result is false. A zone with daylight time,
// or one that is not a BasicTimeZone and so cannot list transitions, is not fixed; otherwise it is
// fixed when ICU reports no transition at or after kMinIcuMillis.
bool is_fixed_offset_zone(const icu::TimeZone& zone, int32_t& offset_seconds) {
  offset_seconds = zone.getRawOffset() / 1000;
  if (zone.useDaylightTime()) return false;
  const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&zone);
  if (!basic) return false;
  icu::TimeZoneTransition transition;
  return !basic->getNextTransition(kMinIcuMillis, true, transition);
}

// The pattern holds only the zone field, so the text is just the name; an empty string means ICU
// could not build the formatter.
std::string zone_name_text(const icu::Locale& locale, const icu::TimeZone& zone, bool long_name, double udate) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString(long_name ? u"zzzz" : u"z"), locale, status);
  if (U_FAILURE(status)) return {};
  format.setTimeZone(zone);
  icu::UnicodeString out;
  format.format(udate, out);
  return to_utf8(out);
}

}  // namespace velmo::locale
