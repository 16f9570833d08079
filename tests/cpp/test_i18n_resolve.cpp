/*
 * Tests slot markers and rich-message resolution. FixedRandom replaces the random source, so a
 * marker can be made predictable or its creation made to fail. A marker is the prefix
 * __VELMO_SLOT_, then 16 random bytes as hex, then a hash of the slot name, then a closing __.
 * resolve_rich_json draws again when a marker already occurs in the bundle text or in an argument,
 * and gives up after repeated collisions. The tests also cover how check_required_slots cuts
 * resolved text at markers, and a round trip of tagged arguments through the parser and the
 * writer.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n_catalog_util.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/catalog/resolve.h"
#include "velmo_i18n/catalog/rich.h"
#include "velmo_i18n/common/format_registry.h"

using namespace velmo;
using namespace velmo::i18n;
using velmo::i18n::testing_util::load_one_message;

namespace {

// Always the same bytes, or always a failure.
class FixedRandom final : public RandomSource {
 public:
  // A nonzero error makes every fill fail with "OS Error: " and that number.
  explicit FixedRandom(int error = 0) : error_(error) {}
  Status<std::string> fill(std::span<uint8_t, 16> out) const override {
    // Counts draws; the counter is mutable because fill is const.
    ++calls;
    if (error_) return unexpected("OS Error: " + std::to_string(error_));
    // Writes bytes 0 through 15, which give kFixedHex.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
    return Ok{};
  }
  mutable int calls = 0;

 private:
  int error_;
};

const std::string kFixedHex = "000102030405060708090a0b0c0d0e0f";
// SHA-256 of "s".
const std::string kNameHash = "043a718774c572bd8a25adbeb1bfcd5c0256ae11cecf9f9c3f925d0e52beaf89";

// Loads a single message whose parameter s has type Slot and t has type str.
LoadedCatalog load(const std::string& bundle_text) {
  return load_one_message(bundle_text, {{"s", "Slot"}, {"t", "str"}});
}

// Tagged arguments giving t the str value x.
const std::string kArgs = R"({"t":["str","x"]})";

}  // namespace

TEST(SlotMarker, ShapeAndParts) {
  FixedRandom fixed;
  auto marker = make_slot_marker("s", fixed);
  ASSERT_TRUE(marker);
  EXPECT_EQ(*marker, "__VELMO_SLOT_" + kFixedHex + "_" + kNameHash + "__");
  // 13 bytes of prefix, 32 hex digits, one underscore, 64 hash digits and 2 closing underscores
  // make 112.
  EXPECT_EQ(marker->size(), 112u);
  auto a = make_slot_marker("s"), b = make_slot_marker("s");
  ASSERT_TRUE(a && b);
  // With the default random source, the 32 hex digits after the 13-byte prefix differ between
  // calls, while everything from byte 46 (the name hash and the closing underscores) is the same.
  EXPECT_NE(a->substr(13, 32), b->substr(13, 32));
  EXPECT_EQ(a->substr(46), b->substr(46));
}

TEST(RichResolution, CollidingMarkersAreDrawnAgainThenRefused) {
  FixedRandom fixed;
  std::string marker = *make_slot_marker("s", fixed);
  // The marker occurs in the bundle text (inside a comment line).
  LoadedCatalog in_text = load("# " + marker + "\nm0 = a { SLOT($s) } { VELMO_TEXT($t) }\n");
  // Resets the counter so that only draws made during resolution are counted.
  fixed.calls = 0;
  auto r = resolve_rich_json(in_text, "en", "m", kArgs, R"(["s"])", std::nullopt, fixed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "I18N_SLOT_MARKER_COLLISION");
  EXPECT_EQ(r.error().message, "could not create a collision-free Slot marker");
  // The fixed source yields the same marker on every draw, so each of the 32 draws collides before
  // resolution gives up.
  EXPECT_EQ(fixed.calls, 32);
  // Or in an argument's value.
  LoadedCatalog plain = load("m0 = a { SLOT($s) } { VELMO_TEXT($t) }\n");
  // The marker is embedded in t's value instead of in the bundle text.
  std::string args = R"({"t":["str","x)" + marker + R"("]})";
  r = resolve_rich_json(plain, "en", "m", args, R"(["s"])", std::nullopt, fixed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "I18N_SLOT_MARKER_COLLISION");
  // Fresh markers pass.
  r = resolve_rich_json(plain, "en", "m", args, R"(["s"])", std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
}

TEST(RichResolution, RandomSourceFailure) {
  LoadedCatalog plain = load("m0 = a { SLOT($s) }\n");
  FixedRandom failing(5);
  auto r = resolve_rich_json(plain, "en", "m", kArgs, R"(["s"])", std::nullopt, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "I18N_RANDOM");
  EXPECT_EQ(r.error().message, "could not create a Slot marker: OS Error: 5");
}

TEST(RichResolution, CuttingTheText) {
  // The marker for ab begins with the marker for a, so both match at the same position.
  MarkerMap markers{{"a", "<A>"}, {"ab", "<A>B"}, {"b", "<B>"}};
  // Two markers found at one position: the smaller name wins.
  auto cut = check_required_slots("x<A>B<B><A>", markers);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "resolved rich message omitted required Slot $ab");
  cut = check_required_slots("x<A>B<B><A>", MarkerMap{{"a", "<A>"}, {"b", "<B>"}});
  ASSERT_TRUE(cut);
  // The pieces are text x, slot a, text B, slot b, slot a; for a slot piece, value holds the
  // slot's name.
  ASSERT_EQ(cut->size(), 5u);
  EXPECT_EQ((*cut)[0].value, "x");
  EXPECT_TRUE((*cut)[1].is_slot);
  EXPECT_EQ((*cut)[2].value, "B");
  EXPECT_EQ((*cut)[3].value, "b");
  EXPECT_EQ((*cut)[4].value, "a");
  // Empty text with no markers yields no pieces.
  EXPECT_TRUE(check_required_slots("", MarkerMap{})->empty());
}

TEST(MessageResolution, TaggedArgsRoundTrip) {
  // The input mixes the array form and the object form and leaves whitespace around the object.
  auto args = parse_tagged_args(R"( {"b": ["int", "1"], "a": {"value": "q\"\u0001", "type": "str"}} )");
  ASSERT_TRUE(args);
  std::string text = write_tagged_args(*args);
  // The writer uses the object form, puts keys in byte order and type before value, and keeps the
  // quote and control character escaped.
  EXPECT_EQ(text, R"({"a":{"type":"str","value":"q\"\u0001"},"b":{"type":"int","value":"1"}})");
  auto again = parse_tagged_args(text);
  ASSERT_TRUE(again);
  // Parsing the written text and writing it again gives the same bytes.
  EXPECT_EQ(write_tagged_args(*again), text);
}
