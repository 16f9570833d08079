// Projects that grow along one line (catalogs, packages, attributes of one
// message, variants of one select), doubled five times: the lookups counted
// by the work counter, and the bytes allocated, must grow no faster than the
// project. A search through every catalog or attribute per output doubles
// the growth ratio.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "growth_util.h"
#include "i18n_project_util.h"
#include "velmo_i18n/catalog/text_catalog.h"

using namespace velmo;
using namespace velmo::i18n;
using velmo::i18n::testing_util::Cat;
using velmo::i18n::testing_util::compile_project;
using velmo::i18n::testing_util::Pkg;
using velmo::i18n::testing_util::Project;
using velmo::testing_util::counted_work;
using velmo::testing_util::expect_bounded_growth;
using Work = velmo::testing_util::CountedWork;

namespace {

// Of the counted work per size: linear growth gives 2 per doubling, n log n
// a little more; quadratic growth gives close to 4.
constexpr double kMaxRatio = 2.3;
constexpr std::size_t kFirst = 200;
constexpr int kDoublings = 5;

Work compile_work(const Project& p) {
  return counted_work([&] {
    ParserCache cache;
    auto r = compile_project(cache, p);
    ASSERT_TRUE(r.has_value()) << diagnostic_json(r.error());
  });
}

void expect_linear(const std::function<Work(std::size_t)>& work_at) {
  expect_bounded_growth(work_at, kFirst, kDoublings, kMaxRatio, "lookups");
}

std::string num(std::size_t i) { return std::to_string(i); }

// Message `i` of a catalog; every odd one references the one before it, so
// each output's closure holds one or two outputs.
std::string message(std::size_t i, std::string_view text) {
  std::string out = "m" + num(i) + " = " + std::string(text) + " " + num(i);
  if (i % 2) out += " { m" + num(i - 1) + " }";
  return out + "\n";
}

TEST(LookupGrowth, CatalogsOfOnePackage) {
  expect_linear([](std::size_t n) {
    Project p;
    p.active = {"en", "de"};
    for (std::size_t i = 0; i < n; ++i) {
      p.catalogs.push_back(Cat{"app/en/" + num(i) + ".ftl", "app", "en", message(i, "en")});
      if (i % 4) p.catalogs.push_back(Cat{"app/de/" + num(i) + ".ftl", "app", "de", message(i, "de")});
    }
    return compile_work(p);
  });
}

TEST(LookupGrowth, Packages) {
  expect_linear([](std::size_t n) {
    Project p;
    p.active = {"de", "en"};
    p.packages.clear();
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = "p" + num(i);
      p.packages.push_back(Pkg{name, "en"});
      p.catalogs.push_back(Cat{name + "/en.ftl", name, "en", message(2 * i, "en") + message(2 * i + 1, "en")});
      p.catalogs.push_back(Cat{name + "/de.ftl", name, "de", message(2 * i, "de")});
    }
    return compile_work(p);
  });
}

// One message of n attributes, each odd one referencing the one before it;
// a translation defines every other one.
TEST(LookupGrowth, AttributesOfOneMessage) {
  expect_linear([](std::size_t n) {
    std::string en = "m = value\n", de = "m = Wert\n";
    for (std::size_t i = 0; i < n; ++i) {
      std::string line = "    .a" + num(i) + " = text " + num(i);
      if (i % 2) line += " { m.a" + num(i - 1) + " }";
      en += line + "\n";
      if (i % 4 < 2) de += line + "\n";
    }
    Project p;
    p.active = {"en", "de"};
    p.catalogs = {Cat{"app/en.ftl", "app", "en", en}, Cat{"app/de.ftl", "app", "de", de}};
    return compile_work(p);
  });
}

TEST(LookupGrowth, VariantsOfOneSelect) {
  for (bool numeric : {true, false}) {
    SCOPED_TRACE(numeric ? "number keys" : "identifier keys");
    expect_linear([numeric](std::size_t n) {
      // Number keys of a long common prefix, which made comparing them dear.
      std::string src = numeric ? "# @param {int} $n\nm = { $n ->\n    [one] one\n"
                                : "# @param {str} $n\nm = { $n ->\n";
      for (std::size_t i = 0; i < n; ++i)
        src += numeric ? "    [1000000000000000" + num(i) + "] v " + num(i) + "\n" : "    [k" + num(i) + "] v\n";
      src += "   *[other] o\n}\n";
      Project p;
      p.catalogs = {Cat{"app/en.ftl", "app", "en", src}};
      return compile_work(p);
    });
  }
}

TEST(LookupGrowth, TextCatalogAttributes) {
  expect_linear([](std::size_t n) {
    std::string src = "m = v\n";
    for (std::size_t i = 0; i < n; ++i) src += "    .a" + num(i) + " = text " + num(i) + "\n";
    return counted_work([&] {
      auto catalog = TextCatalog::build("en", src, "o");
      ASSERT_TRUE(catalog.has_value());
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(catalog->format("m", "a" + num(i)).value(), "text " + num(i));
    });
  });
}

}  // namespace
