// The compiled-artifact reader: whatever it accepts writes back to a text
// that reads as the same records.
#include "fuzz.h"
#include "velmo_i18n/catalog/artifact.h"

using namespace velmo::i18n;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  auto read = read_compile_result(text);
  if (!read) {
    (void)read.error().text();
    return 0;
  }
  std::string written = write_compile_result(*read);
  auto again = read_compile_result(written);
  FUZZ_CHECK(again.has_value(), written + "\n" + (again ? std::string() : again.error().text()));
  FUZZ_CHECK(write_compile_result(*again) == written, written);
  (void)artifact_revision(*read);
  return 0;
}
