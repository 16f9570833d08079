/*
 * Plans the retirement of workspace rows ordered at or before a cutoff. index_ownership_tables
 * fills the workspace's lookup indexes and must run first. collect_protected_sets then derives the
 * relationships and regions that must survive. walk_retirement walks from the output and orphaned
 * relationships through invocations, renders and regions, stopping at protected items and anything
 * after the cutoff; it then lists the rows to retire and the fills and regions to move to a
 * surviving owner. A stored row index out of range throws InternalFault.
 */
#include "velmo_ownership/retirement.h"

#include "platform/expected.h"

namespace velmo::ownership {
namespace {

const InvocationRecord& invocation_at(const RetirementWorkspace& ws, uint64_t j) {
  if (j >= ws.invocations.size()) throw InternalFault("journal index out of range in the retirement walk");
  return ws.invocations[j];
}

const RegionRecord& region_at(const RetirementWorkspace& ws, uint64_t row) {
  if (row >= ws.regions.size()) throw InternalFault("region row out of range in the retirement walk");
  return ws.regions[row];
}

// Adds `r` to `set` and pushes it on `stack` when it is new.
void add_new(U64Set& set, std::vector<uint64_t>& stack, uint64_t r) {
  if (set.insert(r)) stack.push_back(r);
}

}  // namespace

// Returns a message on the first duplicate invocation, fill or region ID, leaving the indexes
// partly filled, and nullopt on success. Relationship rows may repeat; the last one with a parent
// sets the parent.
std::optional<std::string_view> index_ownership_tables(RetirementWorkspace& ws) {
  for (const RelationshipRecord& rel : ws.relationships)
    if (rel.parent) ws.parent_by_relationship.insert_or_assign(rel.relationship, *rel.parent);

  U64Set invocation_ids;
  for (uint64_t j = 0; j < ws.invocations.size(); ++j) {
    const InvocationRecord& inv = ws.invocations[j];
    if (!invocation_ids.insert(inv.invocation_id)) return "duplicate invocation ID";
    ws.invocations_by_relationship.append(inv.relationship, j);
    if (inv.render) ws.invocations_by_render.append(*inv.render, j);
    if (inv.region_id) ws.invocations_by_region.append(*inv.region_id, j);
  }

  for (const LinkRecord& link : ws.links) ws.links_by_relationship.append(link.linking, link.linked);

  U64Set fill_ids;
  for (const FillRecord& fill : ws.fills)
    if (!fill_ids.insert(fill.fill_id)) return "duplicate fill ID";

  for (uint64_t row = 0; row < ws.regions.size(); ++row) {
    const RegionRecord& region = ws.regions[row];
    if (!ws.region_row_by_id.try_emplace(region.region_id, row).second) return "duplicate region ID";
    ws.regions_by_fill.append(region.fill_id, row);
    if (region.owner) ws.regions_by_owner.append(*region.owner, row);
    if (region.parent_region) ws.regions_by_parent.append(*region.parent_region, row);
  }
  return std::nullopt;
}

// Closes a relationship set: each member adds its parent, the invoker and selectors of each
// invocation that renders it, and the relationships it links. add_new pushes only new members, so
// each expands once and cycles end. If r renders in invocation j of a with selector s, and p is
// a's parent, {r} becomes {r, a, s, p}.
U64Set expand_relationship_closure(const RetirementWorkspace& ws, U64Set set) {
  std::vector<uint64_t> stack = set.members();
  while (!stack.empty()) {
    uint64_t r = stack.back();
    stack.pop_back();
    if (const uint64_t* parent = ws.parent_by_relationship.find(r)) add_new(set, stack, *parent);
    ws.invocations_by_render.for_each(r, [&](uint64_t j) {
      const InvocationRecord& inv = invocation_at(ws, j);
      add_new(set, stack, inv.relationship);
      for (uint64_t s : inv.selectors) add_new(set, stack, s);
    });
    ws.links_by_relationship.for_each(r, [&](uint64_t linked) { add_new(set, stack, linked); });
  }
  return set;
}

ProtectedSets collect_protected_sets(const RetirementWorkspace& ws, uint64_t output, uint64_t cutoff,
                                     const U64Set& kept_relationships, U64Set kept_regions) {
  // Roots are the kept relationships plus the owners of kept regions at or before the cutoff;
  // region IDs without a row are skipped.
  U64Set roots = kept_relationships;
  kept_regions.for_each([&](uint64_t region_id) {
    const uint64_t* row = ws.region_row_by_id.find(region_id);
    if (!row) return;
    const RegionRecord& region = region_at(ws, *row);
    if (region.order <= cutoff && region.owner) roots.insert(*region.owner);
  });
  ProtectedSets out;
  out.kept_relationships = expand_relationship_closure(ws, std::move(roots));

  // Regions of invocations at or before the cutoff that render a kept relationship become kept
  // too.
  out.kept_relationships.for_each([&](uint64_t r) {
    ws.invocations_by_render.for_each(r, [&](uint64_t j) {
      const InvocationRecord& inv = invocation_at(ws, j);
      if (inv.order <= cutoff && inv.region_id) kept_regions.insert(*inv.region_id);
    });
  });

  // Ancestors of a kept region are kept too, whatever their order.
  std::vector<uint64_t> stack = kept_regions.members();
  while (!stack.empty()) {
    uint64_t g = stack.back();
    stack.pop_back();
    const uint64_t* row = ws.region_row_by_id.find(g);
    if (!row) continue;
    const RegionRecord& region = region_at(ws, *row);
    if (region.parent_region) add_new(kept_regions, stack, *region.parent_region);
  }
  out.kept_regions = std::move(kept_regions);

  U64Set output_set;
  output_set.insert(output);
  out.output_relationships = expand_relationship_closure(ws, std::move(output_set));
  return out;
}

namespace {

// The seen sets keep the walk from queuing an item twice. The done sets also guard the items that
// walk_retirement queues directly.
struct Walk {
  const RetirementWorkspace& ws;
  uint64_t cutoff;
  const U64Set& kept;          // K
  const U64Set& kept_regions;  // expanded
  U64Set seen_relationships, seen_regions, seen_invocations;
  std::vector<uint64_t> relationship_stack, render_stack, region_stack;
  U64Set relationship_done, render_done, region_done;
  std::vector<uint64_t> plan_journal;

  // Invocations after the cutoff are ignored. One without a render is recorded once and leads
  // nowhere. One rendering a kept relationship is skipped entirely. Any other is recorded once,
  // and its render is queued on both stacks when first seen.
  void visit(uint64_t j) {
    const InvocationRecord& inv = invocation_at(ws, j);
    if (inv.order > cutoff) return;
    if (!inv.render) {
      if (seen_invocations.insert(inv.invocation_id)) plan_journal.push_back(j);
      return;
    }
    if (kept.contains(*inv.render)) return;
    if (!seen_invocations.insert(inv.invocation_id)) return;
    plan_journal.push_back(j);
    if (seen_relationships.insert(*inv.render)) {
      relationship_stack.push_back(*inv.render);
      render_stack.push_back(*inv.render);
    }
  }

  void reach_region_row(uint64_t row) {
    const RegionRecord& region = region_at(ws, row);
    // Stopping at kept or late regions also keeps the walk out of their children.
    if (kept_regions.contains(region.region_id) || region.order > cutoff) return;
    if (seen_regions.insert(region.region_id)) region_stack.push_back(region.region_id);
  }

  void run() {
    // Draining one stack can refill the others, hence the outer loop. Relationships reach the
    // regions they own and their invocations, renders reach the invocations that rendered them,
    // and regions reach their children and the invocations placed in them.
    while (!relationship_stack.empty() || !render_stack.empty() || !region_stack.empty()) {
      while (!relationship_stack.empty()) {
        uint64_t r = relationship_stack.back();
        relationship_stack.pop_back();
        if (!relationship_done.insert(r)) continue;
        ws.regions_by_owner.for_each(r, [&](uint64_t row) { reach_region_row(row); });
        ws.invocations_by_relationship.for_each(r, [&](uint64_t j) { visit(j); });
      }
      while (!render_stack.empty()) {
        uint64_t r = render_stack.back();
        render_stack.pop_back();
        if (!render_done.insert(r)) continue;
        ws.invocations_by_render.for_each(r, [&](uint64_t j) { visit(j); });
      }
      while (!region_stack.empty()) {
        uint64_t g = region_stack.back();
        region_stack.pop_back();
        if (!region_done.insert(g)) continue;
        ws.regions_by_parent.for_each(g, [&](uint64_t row) { reach_region_row(row); });
        ws.invocations_by_region.for_each(g, [&](uint64_t j) { visit(j); });
      }
    }
  }
};

}  // namespace

RetirementPlan walk_retirement(const RetirementWorkspace& ws, uint64_t output, uint64_t cutoff,
                               const U64Set& kept_relationships, const ProtectedSets& protected_sets,
                               const std::vector<uint64_t>& orphaned) {
  Walk walk{ws, cutoff, protected_sets.kept_relationships, protected_sets.kept_regions};
  // Orphans are marked seen so their rows retire. The output is queued only as a relationship, and
  // it enters seen_relationships only when a visited invocation renders it.
  for (uint64_t r : orphaned) walk.seen_relationships.insert(r);
  walk.relationship_stack.push_back(output);
  walk.relationship_stack.insert(walk.relationship_stack.end(), orphaned.begin(), orphaned.end());
  walk.render_stack = orphaned;
  walk.run();

  RetirementPlan plan;
  plan.journal_indexes = std::move(walk.plan_journal);
  const U64Set& seen_rel = walk.seen_relationships;

  U64Map<uint64_t> active_rows;  // relationship -> row of its active relationship row
  // Rows that are not retired but are active fill active_rows; a later active row of one
  // relationship replaces an earlier one.
  for (uint64_t row = 0; row < ws.relationships.size(); ++row) {
    const RelationshipRecord& rel = ws.relationships[row];
    if (rel.order <= cutoff && seen_rel.contains(rel.relationship)) {
      plan.relationship_rows.push_back(row);
    } else if (rel.active) {
      active_rows.insert_or_assign(rel.relationship, row);
    }
  }

  // A link retires with its invocation or with its linking relationship.
  for (uint64_t row = 0; row < ws.links.size(); ++row) {
    const LinkRecord& link = ws.links[row];
    if (link.order <= cutoff &&
        (walk.seen_invocations.contains(link.invocation_id) || seen_rel.contains(link.linking)))
      plan.link_rows.push_back(row);
  }

  U64Set retired_fill_ids;
  std::vector<uint64_t> young;
  for (uint64_t row = 0; row < ws.fills.size(); ++row) {
    const FillRecord& fill = ws.fills[row];
    if (fill.order > cutoff) continue;
    bool has_regions = false, has_kept_region = false;
    young.clear();
    ws.regions_by_fill.for_each(fill.fill_id, [&](uint64_t region_row) {
      const RegionRecord& region = region_at(ws, region_row);
      has_regions = true;
      if (protected_sets.kept_regions.contains(region.region_id)) has_kept_region = true;
      if (region.order > cutoff && region.active) young.push_back(region_row);
    });

    // With a kept region the fill stays, unless it has active regions after the cutoff; such young
    // regions always rebind it. Other regions send the fill to the test, as does an empty fill
    // whose binder is not in the caller's unexpanded kept_relationships.
    enum class Fate { kLeave, kRebind, kTest } fate;
    if (has_regions && has_kept_region) {
      fate = young.empty() ? Fate::kLeave : Fate::kRebind;
    } else if (!young.empty()) {
      fate = Fate::kRebind;
    } else if (has_regions) {
      fate = Fate::kTest;
    } else {
      fate = fill.binder && kept_relationships.contains(*fill.binder) ? Fate::kLeave : Fate::kTest;
    }

    // A tested fill retires when it is owned by the output or a reached relationship, or bound to
    // a reached one. Its ID then retires its regions below, even regions the walk never reached.
    if (fate == Fate::kTest) {
      bool owned = fill.owner && (*fill.owner == output || seen_rel.contains(*fill.owner));
      bool bound = fill.binder && seen_rel.contains(*fill.binder);
      if (owned || bound) {
        plan.fill_rows.push_back(row);
        retired_fill_ids.insert(fill.fill_id);
      }
    } else if (fate == Fate::kRebind) {
      auto active_row_of = [&](const std::optional<uint64_t>& rel) -> const uint64_t* {
        return rel ? active_rows.find(*rel) : nullptr;
      };
      // The new owner is the binder if it has an active row, else the owner of the first young
      // region with one, else the output. With young regions owned by a then b, both active, and a
      // binder without an active row, a wins.
      uint64_t owner = output;
      if (active_row_of(fill.binder)) {
        owner = *fill.binder;
      } else {
        for (uint64_t region_row : young) {
          const RegionRecord& region = region_at(ws, region_row);
          if (active_row_of(region.owner)) {
            owner = *region.owner;
            break;
          }
        }
      }
      FillRebinding rebinding{row, owner, false, 0};
      if (const uint64_t* active = active_rows.find(owner)) {
        rebinding.has_active_row = true;
        rebinding.active_row = *active;
      }
      plan.rebindings.push_back(rebinding);
      // Young regions whose owner has no active row move to the fill's new owner.
      for (uint64_t region_row : young) {
        if (active_row_of(region_at(ws, region_row).owner)) continue;
        plan.reowners.push_back({region_row, rebinding.owner});
      }
    }
  }

  // Regions at or before the cutoff retire when the walk reached them or when their fill retired.
  for (uint64_t row = 0; row < ws.regions.size(); ++row) {
    const RegionRecord& region = ws.regions[row];
    if (region.order <= cutoff &&
        (walk.seen_regions.contains(region.region_id) || retired_fill_ids.contains(region.fill_id)))
      plan.region_rows.push_back(row);
  }
  return plan;
}

}  // namespace velmo::ownership
