// Test-only C interface to message resolution over a hand-written artifact,
// loaded by tests/i18n/resolve_lib.py through ctypes: until the compiler
// writes outputs, the tests build artifacts themselves.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/json/writer.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/catalog/resolve.h"
#include "velmo_i18n/catalog/rich.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

char* finish(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

std::string error_json(const I18nError& e) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("code");
  w.string(e.code);
  w.key("message");
  w.string(e.message);
  w.end_object();
  return out;
}

std::string ok_json(std::string_view value) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("ok");
  w.string(value);
  w.end_object();
  return out;
}

}  // namespace

extern "C" {

// "" and the catalog in *out, or the error as {"code", "message"}.
__attribute__((visibility("default"))) char* velmo_catalog_load(const char* src, std::size_t len, void** out) {
  auto loaded = load_compiled_artifact(std::string_view(src, len));
  *out = nullptr;
  if (!loaded) return finish(error_json(loaded.error()));
  *out = new LoadedCatalog(std::move(*loaded));
  return finish("");
}

__attribute__((visibility("default"))) void velmo_catalog_free(void* catalog) {
  delete static_cast<LoadedCatalog*>(catalog);
}

// method "format" ({"ok": text}), "resolve_json" or "rich" ({"ok": JSON
// text}); an error as {"code", "message"}. Texts are (pointer, length);
// a null attribute is none.
__attribute__((visibility("default"))) char* velmo_catalog_call(void* catalog, const char* method, const char* locale,
                                                                std::size_t locale_len, const char* id,
                                                                std::size_t id_len, const char* args,
                                                                std::size_t args_len, const char* slots,
                                                                std::size_t slots_len, const char* attribute,
                                                                std::size_t attribute_len) {
  const LoadedCatalog& c = *static_cast<const LoadedCatalog*>(catalog);
  std::optional<std::string_view> attr;
  if (attribute) attr = std::string_view(attribute, attribute_len);
  std::string_view m(method);
  std::string_view loc(locale, locale_len), mid(id, id_len), a(args, args_len);
  if (m == "rich") {
    auto r = resolve_rich_json(c, loc, mid, a, std::string_view(slots, slots_len), attr);
    return finish(r ? ok_json(*r) : error_json(r.error()));
  }
  auto r = resolve_message(c, loc, mid, a, attr);
  if (!r) return finish(error_json(r.error()));
  return finish(ok_json(m == "format" ? r->text : write_resolved_message(*r)));
}
}
