// Message arguments in any order. Names in descending byte order, doubled
// five times: the name comparisons counted by the work counter, and the bytes
// allocated, must grow as n log n on both readers of the argument text (the
// plain one and the full one that takes escapes and repeated names); sorting
// by insertion, or inserting each name into a sorted list, grows as n * n.
// And whatever the order, the arguments read are those of an ordered map
// filled member by member, the last of a repeated name winning.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "growth_util.h"
#include "i18n_catalog_util.h"
#include "velmo_i18n/catalog/resolve.h"

using namespace velmo;
using namespace velmo::i18n;
using velmo::i18n::testing_util::load_one_message;
using velmo::testing_util::counted_work;
using velmo::testing_util::expect_bounded_growth;
using Work = velmo::testing_util::CountedWork;

namespace {

// Of the counted work per size: n log n gives a little over 2 per doubling
// (2.2 from 1,000 to 2,000 names); quadratic growth gives close to 4.
constexpr double kMaxRatio = 2.5;
constexpr std::size_t kFirst = 1000;
constexpr int kDoublings = 5;

std::string name(std::size_t i) {
  std::string digits = std::to_string(i);
  return "a" + std::string(6 - digits.size(), '0') + digits;
}

// One message "m" compiled as `m0` of `bundle`, whose contract is `names`,
// each of type "str".
LoadedCatalog catalog_of(const std::vector<std::string>& names, const std::string& bundle) {
  std::vector<std::pair<std::string, std::string>> contract;
  for (const std::string& n : names) contract.emplace_back(n, "str");
  return load_one_message(bundle, contract);
}

// n parameters, none of them shown.
LoadedCatalog catalog_of(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back(name(i));
  return catalog_of(names, "m0 = text\n");
}

// The argument text, names from the last to the first.
enum class Shape {
  Plain,     // the plain reader takes it
  Escaped,   // an escaped value sends it to the full reader
  Repeated,  // each name twice, a refused value first: the full reader keeps the last
};

std::string descending_args(std::size_t n, Shape shape) {
  std::string out = "{";
  for (std::size_t i = n; i-- > 0;) {
    if (out.size() > 1) out += ",";
    if (shape == Shape::Repeated) out += "\"" + name(i) + "\":[\"int\",\"x\"],";
    out += "\"" + name(i) + "\":";
    out += shape == Shape::Escaped && i == n / 2 ? R"(["str","v\u0041"])" : R"({"value":"v","type":"str"})";
  }
  return out + "}";
}

Work resolve_work(std::size_t n, Shape shape) {
  LoadedCatalog catalog = catalog_of(n);
  std::string args = descending_args(n, shape);
  return counted_work([&] {
    auto resolved = resolve_message(catalog, "en", "m", args, std::nullopt);
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved->text, "text");
  });
}

void expect_n_log_n(const std::function<Work(std::size_t)>& work_at) {
  expect_bounded_growth(work_at, kFirst, kDoublings, kMaxRatio, "comparisons");
}

class ArgsGrowth : public ::testing::TestWithParam<Shape> {};

TEST_P(ArgsGrowth, DescendingNamesThroughResolution) {
  Shape shape = GetParam();
  expect_n_log_n([shape](std::size_t n) { return resolve_work(n, shape); });
}

INSTANTIATE_TEST_SUITE_P(Readers, ArgsGrowth, ::testing::Values(Shape::Plain, Shape::Escaped, Shape::Repeated),
                         [](const auto& info) {
                           switch (info.param) {
                             case Shape::Plain: return "Plain";
                             case Shape::Escaped: return "Escaped";
                             case Shape::Repeated: return "Repeated";
                           }
                           return "";
                         });

TEST(ArgsGrowth, FullReaderAlone) {
  expect_n_log_n([](std::size_t n) {
    std::string args = descending_args(n, Shape::Repeated);
    return counted_work([&] {
      auto parsed = parse_tagged_args(args);
      ASSERT_TRUE(parsed);
      ASSERT_EQ(parsed->size(), n);
      EXPECT_EQ(parsed->front().first, name(0));
      EXPECT_EQ(parsed->front().second.type, "str");
    });
  });
}

// Random argument texts over a few names (so that names repeat), in random
// order, each name and value written plainly or with an escape, each member
// as an object (either key first) or as an array: the arguments read equal
// the ordered map filled member by member, and resolution shows them in
// byte order of their names, through either reader.
TEST(ArgsOrder, AnyOrderReadsAsTheOrderedMap) {
  const std::vector<std::string> pool = {"a", "b", "ab", "ba", "B", "a1"};
  std::mt19937 random(47);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 400; ++round) {
    std::map<std::string, std::string> model;
    std::string text = "{";
    // Short texts, and long ones that sorting does not take by insertion.
    std::size_t members = round % 2 ? pick(9) : 17 + pick(24);
    for (std::size_t i = 0; i < members; ++i) {
      const std::string& key = pool[pick(pool.size())];
      std::string value = "v" + std::to_string(i);
      model[key] = value;
      // An escaped first character, the same byte once read.
      auto quoted = [&](const std::string& s) {
        if (pick(4)) return "\"" + s + "\"";
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(s[0]));
        return "\"" + std::string(code) + s.substr(1) + "\"";
      };
      if (i) text += ",";
      text += quoted(key) + ":";
      switch (pick(3)) {
        case 0: text += "{\"type\":\"str\",\"value\":" + quoted(value) + "}"; break;
        case 1: text += "{\"value\":" + quoted(value) + ",\"type\":\"str\"}"; break;
        default: text += "[\"str\"," + quoted(value) + "]"; break;
      }
    }
    text += "}";
    SCOPED_TRACE(text);

    auto parsed = parse_tagged_args(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), model.size());
    auto want = model.begin();
    for (const auto& [name, arg] : *parsed) {
      EXPECT_EQ(name, want->first);
      EXPECT_EQ(arg.type, "str");
      EXPECT_EQ(arg.value, want->second);
      ++want;
    }

    std::vector<std::string> names;
    std::string bundle = "m0 = [", shown = "[";
    for (const auto& [name, value] : model) {
      names.push_back(name);
      bundle += "{ $" + name + " }";
      shown += value;  // a bundle's own placeables are not isolated
    }
    LoadedCatalog catalog = catalog_of(names, bundle + "]\n");
    auto resolved = resolve_message(catalog, "en", "m", text, std::nullopt);
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved->text, shown + "]");
  }
}

}  // namespace
