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

// ICU's own answer, through its C interface: the value formatted with
// exactly its fraction digits (skeleton ".00..."), then uplrules_selectFormatted.
// The category, or "error: " and ICU's error name.
#include <unicode/unumberformatter.h>
#include <unicode/upluralrules.h>

extern "C" __attribute__((visibility("default"))) char* velmo_icu_plural(const char* locale, const char* value,
                                                                         int ordinal) {
  std::string_view v(value);
  std::size_t point = v.find('.');
  std::u16string skeleton = u"group-off .";
  skeleton.append(point == std::string_view::npos ? 0 : v.size() - point - 1, u'0');
  if (point == std::string_view::npos) skeleton = u"group-off precision-integer";
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormatter* f = unumf_openForSkeletonAndLocale(skeleton.data(), static_cast<int32_t>(skeleton.size()),
                                                       locale, &status);
  UFormattedNumber* n = unumf_openResult(&status);
  unumf_formatDecimal(f, value, static_cast<int32_t>(v.size()), n, &status);
  UPluralRules* rules = uplrules_openForType(locale, ordinal ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL, &status);
  UChar keyword[32];
  int32_t len = uplrules_selectFormatted(rules, n, keyword, 32, &status);
  std::string out;
  if (U_FAILURE(status)) {
    out = std::string("error: ") + u_errorName(status);
  } else {
    for (int32_t i = 0; i < len; ++i) out.push_back(static_cast<char>(keyword[i]));
  }
  if (rules) uplrules_close(rules);
  unumf_closeResult(n);
  unumf_close(f);
  return finish(out);
}
