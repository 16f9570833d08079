// Compile requests for the driver's C++ tests, written from small records.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/writer.h"
#include "velmo_i18n/compiler/driver.h"

namespace velmo::i18n::testing_util {

// One catalog record. json() writes its fields as a positional array in the order path, package,
// layer, precedence, locale, source, which is not the order declared here, so the reader depends
// on that writer order.
struct Cat {
  std::string path;
  std::string package = "app";
  std::string locale = "en";
  std::string source;
  std::string layer = "base";
  int precedence = 0;
};

// Written as the array [name, source_locale, exports].
struct Pkg {
  std::string name = "app";
  std::string source_locale = "en";
  std::vector<std::string> exports = {};
};

// The defaults give one active locale "en" and one package "app", which match Cat's default
// package and locale. A test can therefore list only catalogs.
struct Project {
  std::vector<std::string> active = {"en"};
  std::vector<Pkg> packages = {Pkg{}};
  std::vector<Cat> catalogs;
  std::vector<std::pair<std::string, std::vector<std::string>>> fallbacks = {};
  // Written with raw(), not quoted, so it must already be JSON text. "{}" is an empty object.
  std::string formats = "{}";
  unsigned schema_version = 1;

  std::string json() const {
    std::string out;
    json::Writer w(out);
    auto strings = [&](const std::vector<std::string>& list) {
      w.begin_array();
      for (const std::string& s : list) w.string(s);
      w.end_array();
    };
    w.begin_object();
    w.key("schema_version");
    w.uint(schema_version);
    w.key("active_locales");
    strings(active);
    w.key("fallbacks");
    w.begin_object();
    // Keys are written in vector order, and duplicate keys are not merged here.
    for (const auto& [key, list] : fallbacks) {
      w.key(key);
      strings(list);
    }
    w.end_object();
    w.key("packages");
    w.begin_array();
    for (const Pkg& p : packages) {
      w.begin_array();
      w.string(p.name);
      w.string(p.source_locale);
      strings(p.exports);
      w.end_array();
    }
    w.end_array();
    w.key("catalogs");
    w.begin_array();
    for (const Cat& c : catalogs) {
      w.begin_array();
      w.string(c.path);
      w.string(c.package);
      w.string(c.layer);
      // Written with integer(), not uint(), so a negative precedence is kept.
      w.integer(c.precedence);
      w.string(c.locale);
      w.string(c.source);
      w.end_array();
    }
    w.end_array();
    w.key("formats");
    w.raw(formats);
    w.end_object();
    return out;
  }
};

// Reads the project's request (which must read) and compiles it on `cache`.
inline Expected<CompileResult, I18nError> compile_project(ParserCache& cache, const Project& project) {
  auto request = read_compile_request(project.json());
  // EXPECT_TRUE records the reader's error text but does not stop the test. The next line then
  // returns an I18N_REQUEST_JSON error, so compile_catalogs never runs on an unread request.
  EXPECT_TRUE(request.has_value()) << (request ? "" : request.error().text());
  if (!request) return unexpected(I18nError("I18N_REQUEST_JSON", "unreadable test request"));
  return compile_catalogs(cache, std::move(request).value());
}

}  // namespace velmo::i18n::testing_util
