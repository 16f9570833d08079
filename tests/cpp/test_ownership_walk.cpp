/*
 * Exercises the ownership hash containers and the retirement walk over small hand-built
 * RetirementWorkspace tables. Every walk test goes through walk_all, which indexes the tables
 * first, then collects the protected sets, then plans retirement from those sets with the same OUT
 * root, cutoff and kept set. The cutoff is 10 throughout, so rows whose time field is 0 or 5 count
 * as old and rows at 20, 50 or 99 count as young. Assertions compare plan row positions (journal,
 * relationship, link, fill, region), rebindings and reowners against exact expected lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "velmo_ownership/hash.h"
#include "velmo_ownership/retirement.h"

using namespace velmo::ownership;

namespace {

// Builds a U64Set from a braced list so kept relationships and kept regions can be written inline.
U64Set set_of(std::initializer_list<uint64_t> items) {
  U64Set s;
  for (uint64_t i : items) s.insert(i);
  return s;
}

// Takes the vector by value and sorts the copy, so comparisons do not depend on the order in which
// members() or the walk yield items.
std::vector<uint64_t> sorted(std::vector<uint64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Relationship numbers used below.
constexpr uint64_t OUT = 0, A = 1, B = 2, C = 3, K = 4;

// Bundles the protected sets with the plan so a test can check both from one walk.
struct Outcome {
  ProtectedSets sets;
  RetirementPlan plan;
};

// The defaults mean nothing is kept and nothing is orphaned; kept feeds both calls, while
// kept_regions only goes to collect_protected_sets.
Outcome walk_all(RetirementWorkspace& ws, uint64_t cutoff, U64Set kept = {}, U64Set kept_regions = {},
        std::vector<uint64_t> orphaned = {}) {
  // index_ownership_tables returns an engaged optional holding a message on bad input, such as a
  // duplicate ID, so a malformed fixture fails here.
  EXPECT_FALSE(index_ownership_tables(ws).has_value());
  ProtectedSets sets = collect_protected_sets(ws, OUT, cutoff, kept, std::move(kept_regions));
  RetirementPlan plan = walk_retirement(ws, OUT, cutoff, kept, sets, orphaned);
  return {std::move(sets), std::move(plan)};
}

}  // namespace

TEST(OwnershipHash, MapGrowsAndFinds) {
  U64Map<uint64_t> m;
  // Keys are multiples of 7919, so 10000 inserts force the map to grow; key 1 is no such multiple,
  // so find(1) returns nullptr.
  for (uint64_t i = 0; i < 10000; ++i) m.insert_or_assign(i * 7919, i);
  EXPECT_EQ(m.size(), 10000u);
  for (uint64_t i = 0; i < 10000; ++i) ASSERT_EQ(*m.find(i * 7919), i);
  EXPECT_EQ(m.find(1), nullptr);
  // try_emplace on the existing key 0 reports no insertion and leaves the stored value 0
  // unchanged, unlike insert_or_assign.
  EXPECT_FALSE(m.try_emplace(0, 5).second);
  EXPECT_EQ(*m.find(0), 0u);
}

TEST(OwnershipHash, MultiIndexKeepsInsertionOrder) {
  MultiIndex idx;
  idx.append(5, 1);
  idx.append(6, 9);
  // The repeated pair (5, 1) is kept, so for_each on key 5 yields 1, 2, 1; key 7 was never
  // appended and yields nothing.
  idx.append(5, 2);
  idx.append(5, 1);
  std::vector<uint64_t> got;
  idx.for_each(5, [&](uint64_t v) { got.push_back(v); });
  EXPECT_EQ(got, (std::vector<uint64_t>{1, 2, 1}));
  got.clear();
  idx.for_each(7, [&](uint64_t v) { got.push_back(v); });
  EXPECT_TRUE(got.empty());
}

TEST(OwnershipHash, SipHashIsKeyed) {
  const char text[] = "relationship";
  // The same keys and bytes hash equal; changing the second key from 2 to 3, or the length from 7
  // to 8 bytes of "relationship", changes the result.
  EXPECT_EQ(siphash13(1, 2, text, sizeof text - 1), siphash13(1, 2, text, sizeof text - 1));
  EXPECT_NE(siphash13(1, 2, text, sizeof text - 1), siphash13(1, 3, text, sizeof text - 1));
  EXPECT_NE(siphash13(1, 2, text, 7), siphash13(1, 2, text, 8));
}

TEST(OwnershipWalk, EmptyWorkspace) {
  RetirementWorkspace ws;
  Outcome r = walk_all(ws, 10);
  EXPECT_TRUE(r.sets.kept_relationships.empty());
  // With no rows at all, output_relationships still holds the root OUT passed to the walk.
  EXPECT_EQ(r.sets.output_relationships.members(), std::vector<uint64_t>{OUT});
  EXPECT_TRUE(r.plan.journal_indexes.empty() && r.plan.relationship_rows.empty() && r.plan.link_rows.empty() &&
              r.plan.fill_rows.empty() && r.plan.region_rows.empty() && r.plan.rebindings.empty() &&
              r.plan.reowners.empty());
}

TEST(OwnershipWalk, DuplicatesInOrder) {
  RetirementWorkspace ws;
  // Both the invocations and the regions repeat an ID, and the invocation message is the one
  // returned.
  ws.invocations = {{1, 99, A, {}, {}, {}}, {1, 99, B, {}, {}, {}}};
  ws.regions = {{3, 0, 0, {}, {}, false}, {3, 0, 0, {}, {}, false}};
  EXPECT_EQ(index_ownership_tables(ws).value(), "duplicate invocation ID");

  RetirementWorkspace ws2;
  // An invocation and a fill may share ID 3: duplicates are only detected within one table.
  ws2.invocations = {{3, 0, A, {}, {}, {}}};
  ws2.fills = {{3, 0, {}, {}}};
  EXPECT_FALSE(index_ownership_tables(ws2).has_value());
  RetirementWorkspace ws3;
  // The fills differ in their second field but share ID 3, which alone makes them duplicates.
  ws3.fills = {{3, 0, {}, {}}, {3, 5, {}, {}}};
  EXPECT_EQ(index_ownership_tables(ws3).value(), "duplicate fill ID");
}

TEST(OwnershipWalk, ClosureFollowsParentsRendersSelectorsAndLinks) {
  RetirementWorkspace ws;
  ws.relationships = {{0, A, B, true}};
  ws.invocations = {{1, 0, C, B, {}, {K}}};  // rendered by B: neighbours C and selector K
  ws.links = {{0, 0, 9, K}};                 // K links to 9
  ASSERT_FALSE(index_ownership_tables(ws).has_value());
  // Trace: A's relationship row leads to B, B renders invocation 1, which brings in C and selector
  // K, and K's link row brings in 9.
  EXPECT_EQ(sorted(expand_relationship_closure(ws, set_of({A})).members()),
            (std::vector<uint64_t>{A, B, C, K, 9}));
}

TEST(OwnershipWalk, InvocationWithoutRenderRetiredUnlessYoung) {
  RetirementWorkspace ws;
  // Against cutoff 10, the invocation at time 5 retires as journal index 0, while the one at time
  // 50 is young and stays.
  ws.invocations = {{1, 5, OUT, {}, {}, {}}, {2, 50, OUT, {}, {}, {}}};
  Outcome r = walk_all(ws, 10);
  EXPECT_EQ(r.plan.journal_indexes, std::vector<uint64_t>{0});
}

TEST(OwnershipWalk, KeptRenderRelationshipStopsTheWalk) {
  auto make = [] {
    RetirementWorkspace ws;
    // Each run builds its own workspace because walk_all indexes and walks it by reference.
    ws.invocations = {{1, 0, OUT, A, {}, {}}, {2, 0, A, {}, {}, {}}};
    ws.relationships = {{0, A, {}, true}};
    return ws;
  };
  RetirementWorkspace ws = make();
  // Keeping A shields the invocation row that names A, so nothing is retired.
  Outcome r = walk_all(ws, 10, set_of({A}));
  EXPECT_TRUE(r.plan.journal_indexes.empty());
  EXPECT_TRUE(r.plan.relationship_rows.empty());

  RetirementWorkspace ws2 = make();
  Outcome r2 = walk_all(ws2, 10);
  // Without a kept set, both invocations retire, along with A's relationship row 0.
  EXPECT_EQ(sorted(r2.plan.journal_indexes), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(r2.plan.relationship_rows, std::vector<uint64_t>{0});
}

TEST(OwnershipWalk, KeptRegionsAndAncestors) {
  RetirementWorkspace ws;
  // region 7 (kept) has parent 6, which has parent 5; region 8 is a child of 7.
  ws.regions = {{7, 0, 1, OUT, 6, true}, {6, 0, 2, OUT, 5, true}, {5, 99, 3, {}, {}, true}, {8, 0, 4, {}, 7, true}};
  Outcome r = walk_all(ws, 10, {}, set_of({7}));
  EXPECT_EQ(sorted(r.sets.kept_regions.members()), (std::vector<uint64_t>{5, 6, 7}));
  EXPECT_TRUE(r.sets.kept_relationships.contains(OUT));  // the kept region's owner
  EXPECT_TRUE(r.plan.region_rows.empty());
}

TEST(OwnershipWalk, RegionOfRetiredFillRetiredWithoutBeingReached) {
  RetirementWorkspace ws;
  // The fill is old and owned by OUT, so row 0 retires; region 7 names fill 1 and retires with it.
  ws.fills = {{1, 0, OUT, {}}};
  ws.regions = {{7, 0, 1, {}, {}, false}};
  Outcome r = walk_all(ws, 10);
  EXPECT_EQ(r.plan.fill_rows, std::vector<uint64_t>{0});
  EXPECT_EQ(r.plan.region_rows, std::vector<uint64_t>{0});
}

TEST(OwnershipWalk, FillBinderInKeptSetOnlyProtectsFillsWithoutRegions) {
  RetirementWorkspace ws;
  // Both fills are bound to the kept K; fill 1 has no region and is protected, while fill 2 has an
  // old region, so row 1 retires anyway.
  ws.fills = {{1, 0, OUT, K}, {2, 0, OUT, K}};
  ws.regions = {{7, 0, 2, {}, {}, false}};  // fill 2 has an old region
  Outcome r = walk_all(ws, 10, set_of({K}));
  EXPECT_EQ(r.plan.fill_rows, std::vector<uint64_t>{1});
}

TEST(OwnershipWalk, YoungRegionRebindsFill) {
  RetirementWorkspace ws;
  // Regions at time 50 that are active count as young; fill 1 is rebound to B, whose relationship
  // row 0 is active, rather than to A, which has no row; fill 2 is rebound to its active binder C;
  // fill 3 falls back to OUT; inactive region 14 plays no part.
  ws.relationships = {{0, B, {}, true}, {0, C, {}, true}};
  ws.fills = {{1, 0, A, {}}, {2, 0, A, C}, {3, 0, A, {}}};
  ws.regions = {
      {10, 50, 1, A, {}, true},   // fill 1: young, owner without active row
      {11, 50, 1, B, {}, true},   // fill 1: young, owner B active
      {12, 50, 2, A, {}, true},   // fill 2: binder C active
      {13, 50, 3, {}, {}, true},  // fill 3: no owner anywhere -> output
      {14, 50, 3, {}, {}, false}, // inactive: not young
  };
  Outcome r = walk_all(ws, 10);
  ASSERT_EQ(r.plan.rebindings.size(), 3u);
  // Rebindings follow fill order, one per fill 1, 2, 3.
  EXPECT_EQ(r.plan.rebindings[0].owner, B);
  EXPECT_TRUE(r.plan.rebindings[0].has_active_row);
  EXPECT_EQ(r.plan.rebindings[0].active_row, 0u);
  EXPECT_EQ(r.plan.rebindings[1].owner, C);
  EXPECT_EQ(r.plan.rebindings[2].owner, OUT);
  EXPECT_FALSE(r.plan.rebindings[2].has_active_row);
  ASSERT_EQ(r.plan.reowners.size(), 3u);
  EXPECT_EQ(r.plan.reowners[0].region_row, 0u);  // region 11 keeps its active owner
  EXPECT_EQ(r.plan.reowners[0].owner, B);
  // Region rows 2 and 3 (regions 12 and 13) take the new owners of fills 2 and 3.
  EXPECT_EQ(r.plan.reowners[1].region_row, 2u);
  EXPECT_EQ(r.plan.reowners[2].region_row, 3u);
  EXPECT_TRUE(r.plan.fill_rows.empty());
}

TEST(OwnershipWalk, OrphanedRelationshipsAreWalked) {
  RetirementWorkspace ws;
  // Only old rows reached from the orphaned A retire: relationship row 2 (time 20) and link row 2
  // (time 50) are young, and invocation index 2 and link row 1 are not reached.
  ws.invocations = {{1, 0, A, B, {}, {}}, {2, 0, B, {}, {}, {}}, {3, 0, C, {}, {}, {}}};
  ws.relationships = {{0, A, {}, true}, {0, B, {}, true}, {20, A, {}, true}};
  ws.links = {{0, 2, C, B}, {0, 3, C, K}, {50, 2, C, B}};
  Outcome r = walk_all(ws, 10, {}, {}, {A});
  // A is orphaned: its invocation (rendering B) retires, B is reached, B's own invocation too.
  EXPECT_EQ(sorted(r.plan.journal_indexes), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(r.plan.relationship_rows, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(r.plan.link_rows, std::vector<uint64_t>{0});
}

TEST(OwnershipWalk, RegionStackReachesChildRegionsAndTheirInvocations) {
  RetirementWorkspace ws;
  // Region 3 is young (time 50), so only region rows 0 and 1 retire, and the invocation pointing
  // at region 3 (journal index 1) stays.
  ws.regions = {{1, 0, 100, OUT, {}, true}, {2, 0, 101, {}, 1, true}, {3, 50, 102, {}, 1, true}};
  ws.invocations = {{1, 0, A, {}, 2, {}}, {2, 0, A, {}, 3, {}}};
  Outcome r = walk_all(ws, 10);
  EXPECT_EQ(r.plan.region_rows, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(r.plan.journal_indexes, std::vector<uint64_t>{0});
}
