// A compile grows with the project: doubling the input at most about doubles
// the work, counted as the blocks and bytes it allocates (each pass over a
// message's closure allocates) and as the pattern elements its reference
// walks visit (a walk allocates nothing), not as time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "counted_allocations.h"
#include "i18n_project_util.h"
#include "platform/work_counter.h"
#include "velmo_i18n/catalog/loader.h"

namespace velmo::i18n {
namespace {

using testing_util::Cat;
using testing_util::compile_project;
using testing_util::Project;

// Allocations and counted work of compiling the project and loading the
// result, as a compile from Python does; request reading included.
struct CompileWork {
  CountedAllocations allocated;
  uint64_t walked = 0;
};

CompileWork compile_counted(const Project& p) {
  ParserCache cache;
  const std::string json = p.json();
  const uint64_t before = work::total();
  CompileWork out;
  out.allocated = count_allocations([&] {
    auto request = read_compile_request(json);
    ASSERT_TRUE(request.has_value());
    auto compiled = compile_catalogs(cache, std::move(request).value());
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
    auto loaded = load_written_artifact(std::move(compiled).value());
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().message);
  });
  out.walked = work::total() - before;
  return out;
}

// Doubles n from `first` five times; each doubling may at most multiply the
// counted work by `bound`.
void expect_linear(const std::function<Project(std::size_t)>& make, std::size_t first, double bound = 2.4) {
  CompileWork before = compile_counted(make(first));
  ASSERT_GT(before.walked, 0u);
  for (std::size_t n = first * 2, i = 0; i < 5; ++i, n *= 2) {
    CompileWork after = compile_counted(make(n));
    EXPECT_LE(static_cast<double>(after.walked), bound * static_cast<double>(before.walked))
        << "n = " << n << ": " << before.walked << " -> " << after.walked << " counted";
#ifdef VELMO_COUNTS_ALLOCATIONS
    EXPECT_LE(static_cast<double>(after.allocated.blocks), bound * static_cast<double>(before.allocated.blocks))
        << "n = " << n;
    EXPECT_LE(static_cast<double>(after.allocated.bytes), bound * static_cast<double>(before.allocated.bytes))
        << "n = " << n;
#endif
    before = after;
  }
}

// a0 = { a1 }, ..., a(n-1) = `last`, with `comment` above it.
std::string chain(std::size_t n, std::string_view last, std::string_view comment = "") {
  std::string s;
  for (std::size_t i = 0; i + 1 < n; ++i) s += "a" + std::to_string(i) + " = { a" + std::to_string(i + 1) + " }\n";
  s += std::string(comment) + "a" + std::to_string(n - 1) + " = " + std::string(last) + "\n";
  return s;
}

Project one_catalog(std::string source) {
  Project p;
  p.catalogs = {Cat{"app/en.ftl", "app", "en", std::move(source)}};
  return p;
}

TEST(CompileGrowth, ReferenceChain) {
  expect_linear([](std::size_t n) { return one_catalog(chain(n, "end")); }, 15);
}

// Every output's contract has the variable; every closure reaches the term.
TEST(CompileGrowth, ReferenceChainEndingInAVariableAndATerm) {
  expect_linear([](std::size_t n) {
    return one_catalog(chain(n, "{ $v } { -t }", "# @param {str} $v - value\n") + "-t = T\n");
  }, 15);
}

// Every output's contract has the slot, which each must show.
TEST(CompileGrowth, ReferenceChainEndingInASlot) {
  expect_linear([](std::size_t n) { return one_catalog(chain(n, "{ $link }", "# @param {Slot} $link - a link\n")); },
                15);
}

// Every output of a second locale falls back along the whole chain, which
// that locale leaves untranslated at its end.
TEST(CompileGrowth, ReferenceChainThroughAFallback) {
  expect_linear([](std::size_t n) {
    Project p;
    p.active = {"de", "en"};
    p.fallbacks = {{"de", {"en"}}};
    std::string de = chain(n, "end");
    de.erase(de.rfind("a"));  // the last message is missing in de
    p.catalogs = {Cat{"app/en.ftl", "app", "en", chain(n, "end")}, Cat{"app/de.ftl", "app", "de", de}};
    return p;
  }, 15);
}

// "{ $v0 } { $v1 } ...": n distinct variables, each first used once.
std::string placeables(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i ? " { $v" : "{ $v") + std::to_string(i) + " }";
  return s;
}

// "# @param {str} $v0 - value" for each of n variables.
std::string declarations(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "# @param {str} $v" + std::to_string(i) + " - value\n";
  return s;
}

// "m = x" with n attributes, attribute i using $vi.
std::string attributes(std::size_t n) {
  std::string s = "m = x\n";
  for (std::size_t i = 0; i < n; ++i) s += "    .a" + std::to_string(i) + " = { $v" + std::to_string(i) + " }\n";
  return s;
}

// The default policy "warning" gives a finding per undeclared variable,
// located at its first use; the interface records that use too.
TEST(CompileGrowth, DistinctVariablesUndeclared) {
  expect_linear([](std::size_t n) { return one_catalog("m = " + placeables(n) + "\n"); }, 250);
}

TEST(CompileGrowth, DistinctVariablesDeclared) {
  expect_linear([](std::size_t n) { return one_catalog(declarations(n) + "m = " + placeables(n) + "\n"); }, 250);
}

// Every attribute is an output of its own whose variable's first use is
// looked for in the whole message, value first.
TEST(CompileGrowth, AttributesOfDistinctVariablesUndeclared) {
  expect_linear([](std::size_t n) { return one_catalog(attributes(n)); }, 125);
}

// Every attribute's output reads the declarations above the message and
// checks that each is used somewhere in it.
TEST(CompileGrowth, AttributesOfDistinctVariablesDeclared) {
  expect_linear([](std::size_t n) { return one_catalog(declarations(n) + attributes(n)); }, 125);
}

// A second locale's translation uses the same variables, checked against
// the source's contract.
TEST(CompileGrowth, DistinctVariablesTranslated) {
  expect_linear([](std::size_t n) {
    Project p;
    p.active = {"de", "en"};
    p.catalogs = {Cat{"app/en.ftl", "app", "en", declarations(n) + "m = " + placeables(n) + "\n"},
                  Cat{"app/de.ftl", "app", "de", "m = " + placeables(n) + "\n"}};
    return p;
  }, 250);
}

}  // namespace
}  // namespace velmo::i18n
