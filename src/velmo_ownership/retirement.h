// The retirement walk: given the journal and the four ownership tables as
// plain records of u64 numbers, decide which rows one output retirement
// retires and which fills and regions move to a new owner. No Python here:
// relationship IDs arrive as dense numbers given by the binding's interner.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmo_ownership/hash.h"

namespace velmo::ownership {

struct InvocationRecord {
  uint64_t invocation_id = 0;
  uint64_t order = 0;
  uint64_t relationship = 0;
  std::optional<uint64_t> render;  // render relationship
  std::optional<uint64_t> region_id;
  std::vector<uint64_t> selectors;  // selector relationships, in tuple order
};

struct RelationshipRecord {
  uint64_t order = 0;
  uint64_t relationship = 0;
  std::optional<uint64_t> parent;
  bool active = false;
};

struct LinkRecord {
  uint64_t order = 0;
  uint64_t invocation_id = 0;
  uint64_t linked = 0;
  uint64_t linking = 0;
};

struct FillRecord {
  uint64_t fill_id = 0;
  uint64_t order = 0;
  std::optional<uint64_t> owner;
  std::optional<uint64_t> binder;
};

struct RegionRecord {
  uint64_t region_id = 0;
  uint64_t order = 0;
  uint64_t fill_id = 0;
  std::optional<uint64_t> owner;
  std::optional<uint64_t> parent_region;
  bool active = false;
};

struct RetirementWorkspace {
  std::vector<InvocationRecord> invocations;
  std::vector<RelationshipRecord> relationships;
  std::vector<LinkRecord> links;
  std::vector<FillRecord> fills;
  std::vector<RegionRecord> regions;

  // Filled by index_ownership_tables.
  U64Map<uint64_t> parent_by_relationship;
  MultiIndex invocations_by_relationship;
  MultiIndex invocations_by_render;
  MultiIndex invocations_by_region;
  MultiIndex links_by_relationship;
  MultiIndex regions_by_owner;
  MultiIndex regions_by_parent;
  MultiIndex regions_by_fill;
  U64Map<uint64_t> region_row_by_id;
};

struct ProtectedSets {
  U64Set kept_relationships;
  U64Set output_relationships;
  U64Set kept_regions;
};

struct FillRebinding {
  uint64_t fill_row = 0;
  uint64_t owner = 0;
  bool has_active_row = false;
  uint64_t active_row = 0;  // meaningful only when has_active_row
};

struct RegionReowner {
  uint64_t region_row = 0;
  uint64_t owner = 0;
};

struct RetirementPlan {
  std::vector<uint64_t> journal_indexes;
  std::vector<uint64_t> relationship_rows;
  std::vector<uint64_t> link_rows;
  std::vector<uint64_t> fill_rows;
  std::vector<uint64_t> region_rows;
  std::vector<FillRebinding> rebindings;
  std::vector<RegionReowner> reowners;
};

// Fills the nine indexes; returns the text of the first duplicate found.
std::optional<std::string_view> index_ownership_tables(RetirementWorkspace& ws);

// Expands `set` along parent, render and link edges until closed.
U64Set expand_relationship_closure(const RetirementWorkspace& ws, U64Set set);

ProtectedSets collect_protected_sets(const RetirementWorkspace& ws, uint64_t output, uint64_t cutoff,
                                     const U64Set& kept_relationships, U64Set kept_regions);

RetirementPlan walk_retirement(const RetirementWorkspace& ws, uint64_t output, uint64_t cutoff,
                               const U64Set& kept_relationships, const ProtectedSets& protected_sets,
                               const std::vector<uint64_t>& orphaned);

}  // namespace velmo::ownership
