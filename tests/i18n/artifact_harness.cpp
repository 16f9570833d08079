// Test-only C interface to the compiled-artifact reader, writers and loader,
// loaded by tests/i18n/test_artifact.py through ctypes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/json/writer.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/browser_artifact.h"
#include "velmo_i18n/catalog/loader.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

char* finish_artifact(const std::string& s) {
  // The result is a NUL-terminated copy in memory from malloc, so whoever receives it must release
  // it with free.
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

}  // namespace

extern "C" {

// {"text": rewritten artifact, "revision_input": ..., "revision": ...} of the
// records read, or {"error": reader text}.
__attribute__((visibility("default"))) char* velmo_artifact_rewrite(const char* src, std::size_t len) {
  // On failure only the reader's error text is written. Otherwise the records are written back
  // out, next to the revision input built from their fields and the revision itself.
  auto read = read_compile_result(std::string_view(src, len));
  std::string out;
  json::Writer w(out);
  w.begin_object();
  if (!read) {
    w.key("error");
    w.string(read.error().text());
  } else {
    const CompileResult& r = *read;
    w.key("text");
    w.string(write_compile_result(r));
    w.key("revision_input");
    w.string(artifact_revision_input(r.compiler_version, r.artifacts, r.manifest, r.source_maps, r.diagnostics,
                                     r.formats, r.formats_revision));
    w.key("revision");
    w.string(artifact_revision(r));
  }
  w.end_object();
  return finish_artifact(out);
}

// {"revision", "formats_revision", "joined", "bundles": {locale: fluent locale}}
// of the loaded catalog, or {"code", "message"}.
__attribute__((visibility("default"))) char* velmo_artifact_load(const char* src, std::size_t len) {
  // Each bundle is listed under its locale key with its fluent locale string.
  auto loaded = load_compiled_artifact(std::string_view(src, len));
  std::string out;
  json::Writer w(out);
  w.begin_object();
  if (!loaded) {
    w.key("code");
    w.string(loaded.error().code);
    w.key("message");
    w.string(loaded.error().message);
  } else {
    w.key("revision");
    w.string(loaded->revision);
    w.key("formats_revision");
    w.string(loaded->format_registry.revision);
    w.key("joined");
    w.string(loaded->joined_bundle_text);
    w.key("bundles");
    w.begin_object();
    for (const auto& [locale, bundle] : loaded->bundles) {
      w.key(locale);
      w.string(bundle.fluent_locale());
    }
    w.end_object();
  }
  w.end_object();
  return finish_artifact(out);
}


// {"text": browser artifact} of the loaded catalog, or {"code", "message"} of
// the load or of the export.
__attribute__((visibility("default"))) char* velmo_browser_artifact_of(const char* src, std::size_t len,
                                                                        const char* locale, std::size_t locale_len,
                                                                        const char* request, std::size_t request_len) {
  auto loaded = load_compiled_artifact(std::string_view(src, len));
  // A load failure is carried as the export's error, so a single branch writes code and message
  // for either stage.
  auto result = loaded ? build_browser_artifact(*loaded, std::string_view(locale, locale_len),
                                                std::string_view(request, request_len))
                       : Expected<std::string, I18nError>(unexpected(loaded.error()));
  std::string out;
  json::Writer w(out);
  w.begin_object();
  if (!result) {
    w.key("code");
    w.string(result.error().code);
    w.key("message");
    w.string(result.error().message);
  } else {
    w.key("text");
    w.string(*result);
  }
  w.end_object();
  return finish_artifact(out);
}

}
