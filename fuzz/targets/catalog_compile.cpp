// The compile driver on any request text: what compiles writes an artifact
// that the catalog loader accepts (every locale has plural rules, the root's
// at the end of its chain), and compiling again with the warm parser cache
// gives the same artifact.
#include "fuzz.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/catalog/messages.h"
#include "velmo_i18n/compiler/cache.h"
#include "velmo_i18n/compiler/driver.h"
#include "velmo_i18n/compiler/request.h"

using namespace velmo::i18n;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  if (!velmo::fuzz::is_utf8(text)) return -1;
  auto request = read_compile_request(text);
  if (!request) {
    (void)request_json_error(request.error());
    return 0;
  }
  const std::size_t request_catalogs = request->catalogs.size();
  ParserCache cache;
  auto first = compile_catalogs(cache, *request);
  if (!first) {
    (void)diagnostic_json(first.error());
    return 0;
  }
  std::string written = write_compile_result(*first);
  auto loaded = load_compiled_artifact(written);
  FUZZ_CHECK(loaded.has_value(), written + "\n" + (loaded ? std::string() : loaded.error().message));
  FUZZ_CHECK(loaded->bundles.size() == first->artifacts.size(), written);

  auto second = compile_catalogs(cache, std::move(*request));
  FUZZ_CHECK(second.has_value(), written + "\n" + (second ? std::string() : second.error().message));
  FUZZ_CHECK(second->revision == first->revision && second->artifacts == first->artifacts, written);
  // Every request catalog is parsed or reused, once; two catalogs with one
  // key and different sources keep invalidating each other's entry.
  for (const CompileStats* s : {&first->stats, &second->stats}) {
    FUZZ_CHECK(s->parsed_catalogs + s->reused_catalogs == request_catalogs, write_compile_result(*second));
    FUZZ_CHECK(s->invalidated_catalogs <= s->parsed_catalogs, write_compile_result(*second));
  }
  return 0;
}
