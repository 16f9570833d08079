// The strict JSON reader, driven two ways: skipping and a typed walk agree on
// acceptance and on the error text. Every string read is written back and
// reads as itself, and key order by UTF-16 units agrees with the fast
// comparison over UTF-8.
#include <vector>

#include "fuzz.h"
#include "platform/json/canonical.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/unicode/utf16.h"

using namespace velmo;

namespace {

void check_string(const std::string& s) {
  std::string written;
  json::append_string(written, s);
  json::Reader r(written);
  std::string back;
  FUZZ_CHECK(r.read_string(back) && r.finish() && back == s, written);
}

void check_order(const std::string& a, const std::string& b) {
  if (!utf8::is_valid(a) || !utf8::is_valid(b)) return;
  std::u16string ua = utf16::from_utf8(a), ub = utf16::from_utf8(b);
  int fast = json::compare_utf16_order(a, b);
  int units = json::compare_utf16_units(ua.data(), ua.size(), ub.data(), ub.size());
  FUZZ_CHECK((fast < 0) == (units < 0) && (fast == 0) == (units == 0), a + " / " + b);
}

// One value by its kind; recursion is bounded by the reader's depth limit.
bool walk(json::Reader& r, std::string& last) {
  switch (r.peek()) {
    case json::ValueKind::String: {
      std::string s;
      if (!r.read_string(s)) return false;
      check_string(s);
      check_order(last, s);
      last = std::move(s);
      return true;
    }
    case json::ValueKind::Array: {
      if (!r.begin_array()) return false;
      bool more = false;
      while (r.next_element(more) && more)
        if (!walk(r, last)) return false;
      return !r.failed() && r.end_array();
    }
    case json::ValueKind::Object: {
      if (!r.begin_object()) return false;
      std::string key;
      bool more = false;
      while (r.next_key(key, more) && more) {
        check_order(last, key);
        last = key;
        if (!r.colon() || !walk(r, last)) return false;
      }
      return !r.failed() && r.end_object();
    }
    default:
      return r.skip_value();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  json::Reader skipping(text);
  bool skipped = skipping.skip_value() && skipping.finish();
  json::Reader walking(text);
  std::string last;
  bool walked = walk(walking, last) && walking.finish();
  FUZZ_CHECK(skipped == walked, skipped ? walking.error().text() : skipping.error().text());
  if (!skipped) FUZZ_CHECK(skipping.error().text() == walking.error().text(),
                           skipping.error().text() + "\n" + walking.error().text());
  return 0;
}
