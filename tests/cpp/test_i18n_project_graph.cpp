#include <gtest/gtest.h>

#include <string>

#include "i18n_project_util.h"
#include "velmo_i18n/compiler/project_graph.h"

using namespace velmo;
using namespace velmo::i18n;
using velmo::i18n::testing_util::Cat;
using velmo::i18n::testing_util::Pkg;
using velmo::i18n::testing_util::Project;

namespace {

// "" on success, else the error's diagnostic_json.
std::string outcome(const Project& project) {
  ParserCache cache;
  auto result = velmo::i18n::testing_util::compile_project(cache, project);
  return result ? "" : diagnostic_json(result.error());
}

std::string plain(std::string_view code, std::string_view message) {
  return R"({"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
         R"(","path":null,"start":null,"end":null,"line":null,"column":null,"message_id":null,"related":[]})";
}

TEST(ProjectGraph, DuplicatePackage) {
  Project p;
  p.packages = {Pkg{"app", "en"}, Pkg{"lib", "en"}, Pkg{"app", "en"}};
  EXPECT_EQ(outcome(p), plain("I18N_DUPLICATE_PACKAGE", R"(package \"app\" is declared more than once)"));
}

TEST(ProjectGraph, OwnersExplicitAndImplicit) {
  Project p;
  p.catalogs = {Cat{"app.ftl", "app", "en", "hello = Hi\n", "base"}, Cat{"lib.ftl", "lib", "en", "hello = Yo\n", "lib"}};
  // An explicit export of a name an earlier package took fails.
  p.packages = {Pkg{"app", "en"}, Pkg{"lib", "en", {"hello"}}};
  EXPECT_EQ(outcome(p),
            plain("I18N_DUPLICATE_OWNER", R"(message \"hello\" is exported by both \"app\" and \"lib\")"));
  // A later implicit owner leaves it to the earlier explicit one.
  p.packages = {Pkg{"app", "en", {"hello"}}, Pkg{"lib", "en"}};
  EXPECT_EQ(outcome(p), "");
  // One package listing a name twice names itself twice.
  p.packages = {Pkg{"app", "en", {"hello", "hello"}}, Pkg{"lib", "en"}};
  EXPECT_EQ(outcome(p),
            plain("I18N_DUPLICATE_OWNER", R"(message \"hello\" is exported by both \"app\" and \"app\")"));
}

TEST(ProjectGraph, UnknownPackage) {
  Project p;
  p.catalogs = {Cat{"a.ftl", "app", "en", "a = 1\n"}, Cat{"x/\"q\".ftl", "ghost", "en", "b = 1\n"}};
  EXPECT_EQ(outcome(p), plain("I18N_UNKNOWN_PACKAGE",
                              R"(catalog \"x/\\\"q\\\".ftl\" names unknown package \"ghost\")"));
}

TEST(ProjectGraph, FallbackCycles) {
  Project p;
  p.active = {"de", "en", "fr"};
  p.fallbacks = {{"de", {"en"}}, {"en", {"de"}}};
  EXPECT_EQ(outcome(p), plain("I18N_FALLBACK_CYCLE", R"(fallback graph contains a cycle through \"de\")"));
  p.fallbacks = {{"fr", {"fr"}}};
  EXPECT_EQ(outcome(p), plain("I18N_FALLBACK_CYCLE", R"(fallback graph contains a cycle through \"fr\")"));
  // A diamond is no cycle; the cycle is found through the first key that reaches it.
  p.fallbacks = {{"de", {"en", "fr"}}, {"en", {"fr"}}};
  EXPECT_EQ(outcome(p), "");
  p.fallbacks = {{"de", {"fr"}}, {"en", {"fr"}}, {"fr", {"en"}}};
  EXPECT_EQ(outcome(p), plain("I18N_FALLBACK_CYCLE", R"(fallback graph contains a cycle through \"fr\")"));
}

TEST(ProjectGraph, LongFallbackChainNeedsNoStack) {
  FallbackMap fallbacks;
  const int n = 100000;
  auto name = [](int i) { return "l" + std::to_string(i); };
  for (int i = 0; i < n; ++i) fallbacks[name(i)] = {name(i + 1)};
  EXPECT_TRUE(check_fallback_cycles(fallbacks).has_value());
  fallbacks[name(n)] = {name(0)};
  auto cycle = check_fallback_cycles(fallbacks);
  ASSERT_FALSE(cycle.has_value());
  EXPECT_EQ(cycle.error().message, R"(fallback graph contains a cycle through "l0")");
}

TEST(ProjectGraph, DuplicateLayerOutput) {
  Project p;
  p.packages = {Pkg{"app", "en"}, Pkg{"lib", "en"}};
  // Packages play no part: app's b.ftl and lib's a.ftl collide, lib coming later.
  p.catalogs = {Cat{"lib/a.ftl", "lib", "en", "x = 1\n\nhello = Yo\n", "base", -3},
                Cat{"app/b.ftl", "app", "en", "# note\nhello = Hi\n", "base", -3}};
  EXPECT_EQ(outcome(p),
            R"({"code":"I18N_DUPLICATE_LAYER_OUTPUT","message":"message \"hello\" is defined more than once in )"
            R"(locale \"en\", layer \"base\", precedence -3","path":"lib/a.ftl","start":7,"end":12,"line":3,)"
            R"("column":1,"message_id":"hello","related":[{"message":"previous definition is here",)"
            R"("path":"app/b.ftl","start":7,"end":12,"line":2,"column":1}]})");
  // Another layer, precedence or locale is no collision; terms never are.
  p.catalogs[1].layer = "site";
  EXPECT_EQ(outcome(p), "");
  p.catalogs[1] = Cat{"app/b.ftl", "app", "en", "-x = 1\nhi = 2\n", "base", -3};
  EXPECT_EQ(outcome(p), "");
}

TEST(ProjectGraph, ExportWithoutOwnerSource) {
  Project p;
  p.packages = {Pkg{"app", "en", {"hello", "gone"}}};
  // A definition in another locale does not count.
  p.active = {"en", "de"};
  p.catalogs = {Cat{"en.ftl", "app", "en", "hello = Hi\n"}, Cat{"de.ftl", "app", "de", "gone = Weg\n"}};
  EXPECT_EQ(outcome(p), plain("I18N_OWNER_SOURCE_MISSING",
                              R"(owner \"app\" does not define exported message \"gone\" in source locale \"en\")"));
}

constexpr std::string_view kDeclared = "# @param {str} $name - Who\nhello = Hi { $name }\n";

TEST(ProjectGraph, ParamDeclarationsInTranslations) {
  Project p;
  p.active = {"en", "de"};
  p.catalogs = {Cat{"en.ftl", "app", "en", std::string(kDeclared)},
                Cat{"de.ftl", "app", "de", "# @param {str} $name\nhello = Hallo { $name }\n"}};
  EXPECT_EQ(outcome(p),
            R"({"code":"I18N_TRANSLATION_PARAM_DECLARATION","message":"only the defining owner's source message )"
            R"(or an exact source-locale override may declare @param values for \"hello\"","path":"de.ftl",)"
            R"("start":21,"end":26,"line":2,"column":1,"message_id":"hello","related":[]})");
  // Without declarations the translation passes.
  p.catalogs[1].source = "hello = Hallo { $name }\n";
  EXPECT_EQ(outcome(p), "");
}

TEST(ProjectGraph, ExactSourceLocaleOverride) {
  Project p;
  // Same names and types in a higher layer of the source locale: allowed,
  // whatever the descriptions say.
  p.catalogs = {Cat{"en.ftl", "app", "en", std::string(kDeclared)},
                Cat{"site.ftl", "app", "en", "# @param {str} $name - Other\nhello = Hey { $name }\n", "site", 5}};
  EXPECT_EQ(outcome(p), "");
  // Another type is no exact override (the owner source is site.ftl, the
  // higher precedence, so en.ftl is the one refused).
  p.catalogs[1].source = "# @param {int} $name\nhello = Hey { $name }\n";
  std::string e = outcome(p);
  EXPECT_NE(e.find(R"("code":"I18N_TRANSLATION_PARAM_DECLARATION")"), std::string::npos) << e;
  EXPECT_NE(e.find(R"("path":"en.ftl")"), std::string::npos) << e;
}

TEST(ProjectGraph, DeclarationsOnAMessageNobodyOwns) {
  Project p;
  p.packages = {Pkg{"app", "en", {"other"}}};
  p.catalogs = {Cat{"en.ftl", "app", "en", std::string(kDeclared) + "other = O\n"}};
  EXPECT_EQ(outcome(p), plain("I18N_UNKNOWN_PUBLIC_MESSAGE", R"(message \"hello\" has no defining package)"));
}

TEST(ProjectGraph, DeclarationErrorsEndTheBuild) {
  Project p;
  p.catalogs = {Cat{"en.ftl", "app", "en", "# @param {decimal} $n\nhello = { $n }\n"}};
  std::string e = outcome(p);
  EXPECT_NE(e.find(R"("code":"I18N_PARAM_TYPE_UNSUPPORTED")"), std::string::npos) << e;
}

TEST(ProjectGraph, ChecksRunInOrder) {
  // Each project breaks every check from one point on; the earliest wins.
  Project p;
  p.active = {"en", "de"};
  p.packages = {Pkg{"app", "en", {"ghost"}}, Pkg{"app", "en"}};
  p.fallbacks = {{"de", {"en"}}, {"en", {"de"}}};
  p.catalogs = {Cat{"a.ftl", "nobody", "en", "m = 1\n"}, Cat{"b.ftl", "app", "en", "m = 2\n"}};
  auto code_of = [&] {
    std::string e = outcome(p);
    auto at = e.find(R"("code":")");
    return at == std::string::npos ? e : e.substr(at + 8, e.find('"', at + 8) - at - 8);
  };
  EXPECT_EQ(code_of(), "I18N_DUPLICATE_PACKAGE");
  p.packages.pop_back();
  EXPECT_EQ(code_of(), "I18N_UNKNOWN_PACKAGE");
  p.catalogs[0].package = "app";
  EXPECT_EQ(code_of(), "I18N_FALLBACK_CYCLE");
  p.fallbacks.pop_back();
  EXPECT_EQ(code_of(), "I18N_DUPLICATE_LAYER_OUTPUT");
  p.catalogs[1].source = "n = 2\n";
  EXPECT_EQ(code_of(), "I18N_OWNER_SOURCE_MISSING");
  p.packages[0].exports = {"m"};
  EXPECT_EQ(code_of(), "");
}

// Builds the graph of a small project directly, for the lookups.
ProjectGraph graph_of(const Project& project) {
  auto request = read_compile_request(project.json());
  ParserCache cache;
  std::vector<CheckedCatalog> checked;
  CompileStats stats;
  EXPECT_TRUE(run_cache_pass(cache, request->catalogs, checked, stats).has_value());
  auto graph = build_project_graph(request->packages, request->fallbacks, std::move(checked));
  EXPECT_TRUE(graph.has_value()) << (graph ? "" : diagnostic_json(graph.error()));
  return std::move(graph).value();
}

TEST(ProjectGraph, SelectionRuleAndOutputs) {
  Project p;
  // lib comes first, so app's implicit export leaves shared to it.
  p.packages = {Pkg{"lib", "de", {"shared"}}, Pkg{"app", "en"}};
  p.active = {"en", "de"};
  p.catalogs = {
      Cat{"z.ftl", "app", "en", "b = B\n    .title = T\nshared = S\n", "base", 1},
      Cat{"a.ftl", "app", "en", "b = B\n    .alt = A\n", "site", 1},
      Cat{"m.ftl", "app", "en", "a =\n    .only = O\nb = B2\n", "base", 2},
      Cat{"lib.ftl", "lib", "de", "shared = S\n"},
  };
  ProjectGraph g = graph_of(p);
  // Catalog order: app/en by precedence, layer, path; then lib.
  ASSERT_EQ(g.catalogs.size(), 4u);
  EXPECT_EQ(g.catalogs[0].spec.path, "z.ftl");
  EXPECT_EQ(g.catalogs[1].spec.path, "a.ftl");
  EXPECT_EQ(g.catalogs[2].spec.path, "m.ftl");
  EXPECT_EQ(select_owner_source_catalog(g.catalogs, "b", "app", "en"), 2u);  // precedence 2
  EXPECT_EQ(select_owner_source_catalog(g.catalogs, "shared", "app", "en"), 0u);
  EXPECT_EQ(select_owner_source_catalog(g.catalogs, "b", "app", "de"), std::nullopt);
  EXPECT_EQ(g.owners.at("shared"), "lib");
  EXPECT_EQ(g.owners.at("b"), "app");
  EXPECT_EQ(find_owner_source_catalog(g, "shared").value(), 3u);
  EXPECT_EQ(find_owner_source_catalog(g, "zzz").error().code, "I18N_UNKNOWN_PUBLIC_MESSAGE");
  // Catalog by catalog, identifiers in order, repeats kept.
  std::vector<std::string_view> ids = {"b", "shared", "b", "a", "b"};
  EXPECT_EQ(owner_source_message_ids(g.catalogs, g.packages.at("app")), ids);
  // Attributes of every owner source catalog count, not only the selected one;
  // a message without value gives only its attributes.
  std::vector<OutputKey> expected = {{"a", "only"}, {"b", std::nullopt}, {"b", "alt"},
                                     {"b", "title"}, {"shared", std::nullopt}};
  EXPECT_EQ(index_owner_sources(g), expected);
}

TEST(ProjectGraph, TiesGoToTheLaterCatalog) {
  Project p;
  // Same precedence, layer and path in two catalogs: only a duplicate key can
  // tie completely, and then the later one is kept.
  p.catalogs = {Cat{"a.ftl", "app", "en", "x = 1\n", "l", 0}, Cat{"a.ftl", "app", "en", "-t = 1\n", "l", 0}};
  ProjectGraph g = graph_of(p);
  std::vector<CheckedCatalog> both = {g.catalogs[0], g.catalogs[0]};
  EXPECT_EQ(select_owner_source_catalog(both, "x", "app", "en"), 1u);
}

}  // namespace
