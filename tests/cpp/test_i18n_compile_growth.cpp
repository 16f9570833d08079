// A compile grows with the project: doubling the input at most about doubles
// the work, counted as the blocks and bytes it allocates (each pass over a
// message's closure allocates), not as time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "counted_allocations.h"
#include "i18n_project_util.h"

namespace velmo::i18n {
namespace {

using testing_util::Cat;
using testing_util::compile_project;
using testing_util::Project;

// Allocations of compiling the project, request reading included.
[[maybe_unused]] CountedAllocations compile_counted(const Project& p) {  // unused without the allocation counter
  ParserCache cache;
  const std::string json = p.json();
  return count_allocations([&] {
    auto request = read_compile_request(json);
    ASSERT_TRUE(request.has_value());
    auto compiled = compile_catalogs(cache, std::move(request).value());
    EXPECT_TRUE(compiled.has_value()) << (compiled ? "" : compiled.error().message);
  });
}

// Doubles n from `first` five times; each doubling may at most multiply the
// counted work by `bound`.
void expect_linear(const std::function<Project(std::size_t)>& make, std::size_t first, double bound = 2.4) {
#ifdef VELMO_COUNTS_ALLOCATIONS
  CountedAllocations before = compile_counted(make(first));
  for (std::size_t n = first * 2, i = 0; i < 5; ++i, n *= 2) {
    CountedAllocations after = compile_counted(make(n));
    EXPECT_LE(static_cast<double>(after.blocks), bound * static_cast<double>(before.blocks)) << "n = " << n;
    EXPECT_LE(static_cast<double>(after.bytes), bound * static_cast<double>(before.bytes)) << "n = " << n;
    before = after;
  }
#else
  (void)make, (void)first, (void)bound;
#endif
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

}  // namespace
}  // namespace velmo::i18n
