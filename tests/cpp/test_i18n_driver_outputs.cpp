/*
 * Exercises three compiler-driver helpers: a gate that checks a format operation's kind and
 * profile against a registry, the joining of each locale's bundle lines together with the value
 * offsets that source maps depend on, and the merging of parameter metadata into an interface.
 * Maps builds one joined "en" bundle and resolves a single pending source map against it through
 * finish_source_maps. It renders the result as "start..end" or as error text, so each expectation
 * is one string comparison. A separate test checks that joined lines follow the byte order of
 * their ids.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmo_i18n/compiler/driver_outputs.h"
#include "velmo_i18n/compiler/source_interface.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// Turns a status into "" on success or "CODE: message" on failure, so expected errors read as
// plain strings.
std::string error_of(const Status<I18nError>& s) {
  return s ? "" : std::string(s.error().code) + ": " + s.error().message;
}

TEST(FormatGate, Kinds) {
  FormatRegistrySpec formats;
  formats.number.emplace("p", NumberProfile{});
  // "p" is registered only under number, and scalar takes no profile at all, so nullopt passes for
  // it.
  EXPECT_EQ(error_of(check_format_operation(formats, "number", "p")), "");
  EXPECT_EQ(error_of(check_format_operation(formats, "scalar", std::nullopt)), "");
  EXPECT_EQ(error_of(check_format_operation(formats, "number", std::nullopt)),
            "I18N_FORMAT_PROFILE: number operation omitted its profile");
  EXPECT_EQ(error_of(check_format_operation(formats, "number", "q")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown number format profile \"q\"");
  // DATETIME is refused with its own code even though a profile name is given, so no profile
  // lookup error shows up.
  EXPECT_EQ(error_of(check_format_operation(formats, "datetime", "p")),
            "I18N_FORMAT_UNRATIFIED: DATETIME in Fluent messages is not available until time-zone conversion and "
            "browser parity are checked");
}

// One catalog whose lines the test writes itself.
struct Maps {
  CheckedCatalog catalog;
  KeyedMap<BundleLines> lines;
  ValueOffsets offsets;
  TextMap artifacts;

  Maps() {
    catalog.spec.path = "a.ftl";
    catalog.spec.source = "m = x\n";
    // The value is five bytes: a 2-byte character, t, and another 2-byte character. Offsets 0, 2
    // and 5 are therefore character boundaries and 1 is not.
    lines["en"]["id-b"] = "id-b = \xC3\xA9t\xC3\xA9\n";
    // id-a sorts first and its text contains "id-b = ", so an offset found by searching the joined
    // text would land inside id-a.
    lines["en"]["id-a"] = "id-a = id-b = x\n";
    // join_bundles returns each locale's text and records in offsets where each id's value begins.
    artifacts = join_bundles(lines, offsets);
  }
  std::string run(std::string id, uint64_t start, uint64_t end) {
    // The last two fields are byte offsets within the entry's value, and finish_source_maps adds
    // the entry's value offset to them, so 0..2 on id-b becomes 23..25.
    SourceMapOperation op{std::nullopt, "scalar", 0, 1, start, end};
    auto r = finish_source_maps({PendingSourceMap{"m", std::move(id), &catalog, "en", op}}, artifacts, offsets, {});
    if (!r) return std::string(r.error().code) + ": " + r.error().message;
    // Only the first result is read, since a single pending map is passed.
    return std::to_string(r->at(0).generated_start) + ".." + std::to_string(r->at(0).generated_end);
  }
};

TEST(SourceMaps, OffsetsOfTheJoinedLines) {
  Maps m;
  // id-a's line is 16 bytes and id-b's line head "id-b = " is 7 more, which gives the value offset
  // 23.
  EXPECT_EQ(m.artifacts.at("en"), "id-a = id-b = x\nid-b = \xC3\xA9t\xC3\xA9\n");
  // id-b's text starts after its own line head, not after the "id-b = " inside id-a's text.
  EXPECT_EQ(m.run("id-b", 0, 2), "23..25");
  EXPECT_EQ(m.run("id-b", 2, 5), "25..28");
  // Offset 1 falls between the two bytes of the first character, so 24..25 is refused even though
  // it lies inside the value.
  EXPECT_EQ(m.run("id-b", 1, 2), "I18N_INTERNAL_SOURCE_MAP: generated operation range 24..25 is invalid");
  // A reversed range is refused even when both ends are character boundaries.
  EXPECT_EQ(m.run("id-b", 2, 1), "I18N_INTERNAL_SOURCE_MAP: generated operation range 25..24 is invalid");
  // The value spans 23..28, so an end of 7 runs past it.
  EXPECT_EQ(m.run("id-b", 0, 7), "I18N_INTERNAL_SOURCE_MAP: generated operation range 23..30 is invalid");
  EXPECT_EQ(m.run("id-c", 0, 1), "I18N_INTERNAL_SOURCE_MAP: generated entry \"id-c\" is missing");
}

TEST(SourceInterface, MergeSortsAndDropsRepeats) {
  CheckedCatalog c;
  c.spec.path = "a.ftl";
  c.spec.source = "m = x\n";
  // Declarations differ only in path, start and description; every other field is fixed or derived
  // from start.
  auto decl = [](std::string path, uint64_t start, std::optional<std::string> d) {
    return ParameterDeclarationMetadata{std::move(path), start, start + 1, 1, start + 1, std::move(d), true};
  };
  Interface i;
  ASSERT_TRUE(merge_interface_entry(i, "v", {"str", false, {decl("b", 1, "x")}}, c, "m"));
  // The repeat of b at 1 with "x" equals the declaration from the first merge and is dropped.
  ASSERT_TRUE(merge_interface_entry(i, "v", {"str", true, {decl("a", 5, "y"), decl("b", 1, "x")}}, c, "m"));
  ASSERT_TRUE(merge_interface_entry(i, "v", {"str", false, {decl("a", 5, std::nullopt)}}, c, "m"));
  const ParameterMetadata& v = i.at("v");
  // direct stays true after a later merge passes false.
  EXPECT_TRUE(v.direct);
  ASSERT_EQ(v.declarations.size(), 3u);
  // Declarations sort by path, then start, and for the two entries of a at 5 a missing description
  // sorts before "y".
  EXPECT_EQ(v.declarations[0].description, std::nullopt);
  EXPECT_EQ(v.declarations[1].description, "y");
  EXPECT_EQ(v.declarations[2].path, "b");
  // A different type for an existing parameter is refused rather than merged.
  auto conflict = merge_interface_entry(i, "v", {"int", false, {}}, c, "m");
  ASSERT_FALSE(conflict);
  EXPECT_EQ(diagnostic_json(conflict.error()),
            R"({"code":"I18N_TRANSITIVE_TYPE_CONFLICT","message":"$v is inherited as both str and int",)"
            R"("path":"a.ftl","start":0,"end":1,"line":1,"column":1,"message_id":"m","related":[]})");
}

}  // namespace

// The bundle lists its lines in byte order of their ids, whatever their
// length and however long a prefix they share.
TEST(SourceMaps, BundleLinesInIdOrder) {
  // The ids share prefixes, differ in length, and put a control byte after a prefix. They also
  // include a single letter and a non-ASCII first byte, which sorts after every ASCII id.
  std::vector<std::string> ids = {"velmo-term-0123456789", "velmo-0123456789abcdef", "velmo-0123456789abcdeg",
                                  "velmo-0123456789abcde",  "velmo-0123456789",       "velmo-01234567",
                                  "velmo-0123456789\x01",  "v",                      "\xC3\xA9",
                                  "velmo-0123456789abcdef0123", "velmo-0123456789abcdef0122"};
  KeyedMap<BundleLines> lines;
  // std::map compares strings byte by byte as unsigned values, so iterating it yields the expected
  // line order.
  std::map<std::string, std::string> expected;
  for (const std::string& id : ids) lines["en"][id] = expected[id] = id + " = x\n";
  ValueOffsets offsets;
  TextMap artifacts = join_bundles(lines, offsets);
  std::string joined;
  for (const auto& [id, line] : expected) {
    // A value starts after the earlier lines, the id and the 3 bytes of " = ". For "v", whose line
    // comes first, that is 0 + 1 + 3 = 4.
    EXPECT_EQ(offsets.at("en").at(id), joined.size() + id.size() + 3) << id;
    joined += line;
  }
  EXPECT_EQ(artifacts.at("en"), joined);
}
