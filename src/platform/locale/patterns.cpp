/*
 * Reads unit and relative-day patterns and formats lists from ICU resource data, and fills
 * one-placeholder patterns. A unit identifier is first mapped to its category through a table
 * built once from the "en" unit bundle and its fallbacks. The pattern is then read at
 * table/category/unit, under the plural category or else "other". Pattern reads go through a
 * mutex-guarded cache keyed by tree, locale, path and plural; the cache is cleared whole when it
 * reaches its size limit. fill_pattern and format_icu_list wrap ICU's SimpleFormatter and
 * ListFormatter, converting UTF-8 on the way in and out.
 */
#include "platform/locale/patterns.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <unicode/listformatter.h>
#include <unicode/resbund.h>
#include <unicode/simpleformatter.h>
#include <unicode/udata.h>

#include "platform/locale/number_data.h"
#include "platform/strings.h"

namespace velmo::locale {
namespace {

std::string failure(std::string_view what, UErrorCode status) { return format("{} ({})", what, u_errorName(status)); }

// The unit tree of the ICU data package.
constexpr const char* kUnitTree = U_ICUDATA_NAME U_TREE_SEPARATOR_STRING "unit";

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// unit identifier -> its category in ICU's unit tables ("meter" -> "length"),
// read once from the root locale's long, short and narrow tables.
const std::vector<std::pair<std::string, std::string>>& unit_categories() {
  static const std::vector<std::pair<std::string, std::string>> table = [] {
    std::vector<std::pair<std::string, std::string>> out;
    UErrorCode status = U_ZERO_ERROR;
    // If opening this bundle fails, each table lookup below starts from the failed status and
    // fails as well, leaving the table empty.
    icu::ResourceBundle bundle(kUnitTree, "en", status);
    for (const char* table_key : {"units", "unitsShort", "unitsNarrow"}) {
      // Each table gets its own copy of the status, so one missing table does not stop the others
      // from being read.
      UErrorCode s = status;
      icu::ResourceBundle units = bundle.getWithFallback(table_key, s);
      if (U_FAILURE(s)) continue;
      while (units.hasNext()) {
        icu::ResourceBundle category = units.getNext(s);
        // Entries that are not tables are skipped, and the status is reset so the iteration can
        // continue.
        if (U_FAILURE(s) || category.getType() != URES_TABLE) { s = U_ZERO_ERROR; continue; }
        std::string category_name = category.getKey();
        // These two categories are skipped, so their keys never enter the table as units.
        if (category_name == "compound" || category_name == "coordinate") continue;
        while (category.hasNext()) {
          icu::ResourceBundle unit = category.getNext(s);
          if (U_FAILURE(s)) { s = U_ZERO_ERROR; continue; }
          out.emplace_back(unit.getKey(), category_name);
        }
      }
    }
    // After sorting by (unit, category), the first entry of each unit is kept. The same unit read
    // from all three tables collapses to one entry, and a unit under two categories keeps the
    // alphabetically first one.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              out.end());
    return out;
  }();
  return table;
}

std::string unit_category(std::string_view unit) {
  const auto& table = unit_categories();
  auto at = std::lower_bound(table.begin(), table.end(), unit,
                             [](const auto& entry, std::string_view u) { return entry.first < u; });
  // An empty result means the unit is unknown; load_unit_pattern turns that into an error.
  return at != table.end() && at->first == unit ? at->second : std::string();
}

// A pattern string at `base/plural`, or at `base/other`.
Expected<std::string, std::string> read_plural_pattern(icu::ResourceBundle& bundle, const std::string& base,
                                                      std::string_view plural) {
  // The requested category is tried first, then "other". If plural is already "other", the same
  // path is simply read twice.
  for (std::string_view category : {plural, std::string_view("other")}) {
    UErrorCode status = U_ZERO_ERROR;
    std::string path = base + "/" + std::string(category);
    icu::ResourceBundle r = bundle.getWithFallback(path.c_str(), status);
    // Only a string resource counts. Any other type at the path moves on to the "other" pattern.
    if (U_SUCCESS(status) && r.getType() == URES_STRING) {
      icu::UnicodeString s = r.getString(status);
      if (U_SUCCESS(status)) return to_utf8(s);
    }
  }
  return unexpected(format("no {} pattern", base));
}

// Patterns already read, by tree, locale, path and category: the data is
// immutable, and opening bundles costs microseconds a call.
constexpr std::size_t kMaxCachedPatterns = 4096;

Expected<std::string, std::string> plural_pattern(const char* tree, const icu::Locale& locale,
                                                 const std::string& base, std::string_view plural) {
  static std::mutex mutex;
  static std::map<std::string, Expected<std::string, std::string>, std::less<>> cache;
  // The \x1f characters separate the four parts of the key. A null tree, meaning the main locale
  // data, is written as an empty part.
  std::string key = format("{}\x1f{}\x1f{}\x1f{}", tree ? tree : "", locale.getName(), base, plural);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(key);
    // A hit returns a copy, and failures are cached and returned just like patterns.
    if (it != cache.end()) return it->second;
  }
  UErrorCode status = U_ZERO_ERROR;
  // The bundle is read outside the lock, so misses do their ICU work in parallel. When two threads
  // miss on the same key, emplace keeps the first result.
  icu::ResourceBundle bundle(tree, locale, status);
  Expected<std::string, std::string> out =
      U_FAILURE(status) ? Expected<std::string, std::string>(unexpected(failure("no locale data", status)))
                        : read_plural_pattern(bundle, base, plural);
  std::lock_guard<std::mutex> lock(mutex);
  // The whole cache is dropped at the limit rather than evicting single entries, which keeps its
  // size bounded.
  if (cache.size() >= kMaxCachedPatterns) cache.clear();
  cache.emplace(std::move(key), out);
  return out;
}

}  // namespace

Expected<std::string, std::string> load_unit_pattern(const icu::Locale& locale, UnitWidth width, std::string_view unit,
                                                    std::string_view plural) {
  std::string category = unit_category(unit);
  // Any width other than Long or Short reads the narrow table.
  const char* table = width == UnitWidth::Long ? "units" : width == UnitWidth::Short ? "unitsShort" : "unitsNarrow";
  if (category.empty()) return unexpected(format("no {}/{} unit data", table, unit));
  // For example, Short and "kilometer" read "unitsShort/length/kilometer".
  return plural_pattern(kUnitTree, locale, format("{}/{}/{}", table, category, unit), plural);
}

Expected<std::string, std::string> load_relative_day_pattern(const icu::Locale& locale, bool past,
                                                            std::string_view plural) {
  // A null tree reads the main locale data rather than the unit tree.
  return plural_pattern(nullptr, locale, past ? "fields/day/relativeTime/past" : "fields/day/relativeTime/future",
                        plural);
}

Expected<std::string, std::string> fill_pattern(std::string_view pattern, std::string_view argument) {
  UErrorCode status = U_ZERO_ERROR;
  // The constructor accepts at most one argument, so a pattern using "{1}" fails here.
  icu::SimpleFormatter formatter(from_utf8(pattern), 0, 1, status);
  if (U_FAILURE(status)) return unexpected(failure("bad pattern", status));
  icu::UnicodeString arg = from_utf8(argument);
  icu::UnicodeString out;
  // format appends to out, which starts empty, so out holds just the filled pattern.
  formatter.format(arg, out, status);
  if (U_FAILURE(status)) return unexpected(failure("bad pattern", status));
  return to_utf8(out);
}

Expected<std::string, std::string> format_icu_list(const icu::Locale& locale, ListType type, ListWidth width,
                                                  const std::vector<std::string>& items) {
  UErrorCode status = U_ZERO_ERROR;
  // Any width other than Wide or Short is mapped to narrow.
  UListFormatterWidth w = width == ListWidth::Wide    ? ULISTFMT_WIDTH_WIDE
                          : width == ListWidth::Short ? ULISTFMT_WIDTH_SHORT
                                                      : ULISTFMT_WIDTH_NARROW;
  std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(
      locale, type == ListType::And ? ULISTFMT_TYPE_AND : ULISTFMT_TYPE_OR, w, status));
  if (U_FAILURE(status) || !formatter) return unexpected(failure("no list patterns", status));
  std::vector<icu::UnicodeString> strings;
  strings.reserve(items.size());
  for (const auto& item : items) strings.push_back(from_utf8(item));
  icu::UnicodeString out;
  // The item count is narrowed to the int32_t that ICU takes.
  formatter->format(strings.data(), static_cast<int32_t>(strings.size()), out, status);
  if (U_FAILURE(status)) return unexpected(failure("list formatting failed", status));
  return to_utf8(out);
}

}  // namespace velmo::locale
