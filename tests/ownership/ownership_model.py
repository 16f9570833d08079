"""A small pure-Python model of the ownership journal, record tables and output retirement.

Used as the oracle of the differential tests and as the peer of the ownership benchmark.
It follows the documented semantics directly (including the mended all-or-nothing
retire_many) and checks only what the tests feed it.
"""
from collections import defaultdict


class ModelEntry:
    __slots__ = ("inv", "enqueued_order", "queue_state", "bind_order", "settle_order", "inv_obj", "queue_obj")

    def __init__(self, inv, enqueued_order, queue_state):
        self.inv = inv
        self.enqueued_order = enqueued_order
        self.queue_state = queue_state
        self.bind_order = None
        self.settle_order = None
        self.inv_obj = None
        self.queue_obj = None


class ModelJournal:
    def __init__(self, invocation_factory, queue_factory, active, enqueued, rendered):
        self.invocation_factory = invocation_factory
        self.queue_factory = queue_factory
        self.active = active
        self.enqueued = enqueued
        self.rendered = rendered
        self.tuple_constructor = None
        self.entries = []

    def _make(self, factory, fields):
        if self.tuple_constructor is not None:
            return self.tuple_constructor(factory, fields)
        return factory(*fields)

    def _entry(self, index):
        if index < 0:
            raise OverflowError("can't convert negative int to unsigned")
        if index >= len(self.entries):
            raise IndexError("journal row index is out of range")
        return self.entries[index]

    def __len__(self):
        return len(self.entries)

    def set_tuple_constructor(self, constructor):
        self.tuple_constructor = constructor

    def capture(self, values, enqueued_order):
        if not isinstance(values, tuple):
            raise TypeError("argument 'values': not a tuple")
        if len(values) != 12:
            raise ValueError("capture requires twelve invocation fields")
        self.entries.append(ModelEntry([*values, (), self.active], enqueued_order, self.enqueued))
        return len(self.entries) - 1

    def bind(self, index, class_id, render_id, order, selector):
        e = self._entry(index)
        if selector:
            if not isinstance(e.inv[12], tuple):
                raise TypeError("not a tuple")
            e.inv[12] = (*e.inv[12], render_id)
        else:
            e.inv[6] = class_id
            e.inv[9] = render_id
            e.bind_order = order
            e.queue_state = self.rendered
            e.queue_obj = None
        e.inv_obj = None
        return e.inv[2]

    def settle(self, index, order, state):
        e = self._entry(index)
        e.settle_order = order
        e.queue_state = state
        e.queue_obj = None

    def retire_many(self, indexes, order, retired, queue_retired, queue_failed):
        return self.retire_journal_rows(list(indexes), order, retired, queue_retired, queue_failed)

    def retire_journal_rows(self, indexes, order, retired, queue_retired, queue_failed):
        for i in indexes:
            self._entry(i)
        # Plan first (every comparison and addition), then write.
        states = {}
        plan = []
        for i in indexes:
            state = states.get(i, self.entries[i].queue_state)
            if state == queue_failed:
                plan.append((i, None))
                continue
            order = order + 1
            states[i] = queue_retired
            plan.append((i, order))
        for i, new_order in plan:
            e = self.entries[i]
            e.inv[13] = retired
            e.inv_obj = None
            if new_order is not None:
                e.settle_order = new_order
                e.queue_state = queue_retired
                e.queue_obj = None
        return order

    def invocation(self, index):
        e = self._entry(index)
        if e.inv_obj is None:
            e.inv_obj = self._make(self.invocation_factory, tuple(e.inv))
        return e.inv_obj

    def queue(self, index):
        e = self._entry(index)
        if e.queue_obj is None:
            e.queue_obj = self._make(self.queue_factory, (e.inv[0], e.enqueued_order, e.inv[9], e.bind_order,
                                                          e.settle_order, e.queue_state))
        return e.queue_obj

    def invocations(self):
        return [self.invocation(i) for i in range(len(self.entries))]

    def queues(self):
        return [self.queue(i) for i in range(len(self.entries))]

    def set_invocation(self, index, value):
        if not isinstance(value, tuple):
            raise TypeError("not a tuple")
        if len(value) != 14:
            raise ValueError("invocation requires fourteen fields")
        e = self._entry(index)
        e.inv = list(value)
        e.inv_obj = value
        e.queue_obj = None

    def set_queue(self, index, value):
        if not isinstance(value, tuple):
            raise TypeError("not a tuple")
        if len(value) != 6:
            raise ValueError("queue requires six fields")
        e = self._entry(index)
        e.enqueued_order = value[1]
        e.bind_order = value[3]
        e.settle_order = value[4]
        e.queue_state = value[5]
        e.queue_obj = value

    def retire_output(self, tables, inputs, order, states):
        return model_retire_output(self, tables, inputs, order, states)


class ModelRecordTable:
    def __init__(self, factory, width):
        self.factory = factory
        self.width = width
        self.tuple_constructor = None
        self.records = []  # [values list, row object or None]

    def _resolve(self, index):
        n = len(self.records)
        if index < 0:
            index += n
        if index < 0 or index >= n:
            raise IndexError("record index is out of range")
        return index

    def __len__(self):
        return len(self.records)

    def set_tuple_constructor(self, constructor):
        self.tuple_constructor = constructor

    def append(self, value):
        if len(value) != self.width:
            raise ValueError("unexpected stored record width")
        self.records.append([list(value), value])

    def append_values(self, values):
        if len(values) != self.width:
            raise ValueError("unexpected stored record width")
        self.records.append([list(values), None])

    def _row(self, i):
        rec = self.records[i]
        if rec[1] is None:
            fields = tuple(rec[0])
            rec[1] = (self.tuple_constructor(self.factory, fields) if self.tuple_constructor is not None
                      else self.factory(*fields))
        return rec[1]

    def __getitem__(self, index):
        return self._row(self._resolve(index))

    def __setitem__(self, index, value):
        if len(value) != self.width:
            raise ValueError("unexpected stored record width")
        i = self._resolve(index)
        self.records[i] = [list(value), value]

    def __iter__(self):
        return iter([self._row(i) for i in range(len(self.records))])

    def patch(self, index, fields):
        pairs = [tuple(p) for p in fields]
        i = self._resolve(index)
        if any(f >= self.width for f, _ in pairs):
            raise IndexError("field index is out of range")
        for f, v in pairs:
            self.write(i, f, v)

    def write(self, i, f, value):
        self.records[i][0][f] = value
        self.records[i][1] = None

    def read(self, i, f):
        return self.records[i][0][f]

    def begin_slot_region(self, fills, fill_index, parent_index, ids, site, active, captured):
        if self.width != 11 or fills.width != 13:
            raise ValueError("expected region and logical fill tables")
        if len(ids) != 4 or (site is not None and len(site) != 2):
            raise ValueError("unexpected region IDs or outlet fields")
        fill = fills.records[fills._resolve(fill_index)][0]
        if not (fill[12] == active):
            return None
        outlet = (site[0], site[1]) if site is not None else (fill[9], fill[11])
        parent = outlet[0] if parent_index is None else self.records[self._resolve(parent_index)][0][5]
        self.records.append([[ids[0], ids[1], ids[2], outlet[0], outlet[1], fill[5], fill[7], ids[3], parent,
                              None, captured], None])
        return len(self.records) - 1


def _closure(start, parent_by_rel, inv_by_render, invs, links_by_rel):
    s = set(start)
    stack = list(s)
    while stack:
        r = stack.pop()
        neighbours = []
        if r in parent_by_rel:
            neighbours.append(parent_by_rel[r])
        for j in inv_by_render.get(r, ()):
            neighbours.append(invs[j][2])
            neighbours.extend(invs[j][5])
        neighbours.extend(links_by_rel.get(r, ()))
        for n in neighbours:
            if n not in s:
                s.add(n)
                stack.append(n)
    return s


def model_retire_output(journal, tables, inputs, order, states):
    """The documented retirement over plain Python data; inputs are assumed well formed."""
    rel_t, link_t, fill_t, region_t = tables
    output, cutoff, candidates, kept_input, kept_regions_input = inputs
    active = journal.active
    # id, order, relationship, render, region, selectors
    invs = [(e.inv[0], e.inv[1], e.inv[2], e.inv[9], e.inv[10], tuple(e.inv[12])) for e in journal.entries]
    rels = [(r[0][0], r[0][1], r[0][5], bool(r[0][7] == active)) for r in rel_t.records]
    links = [(r[0][0], r[0][1], r[0][2], r[0][3]) for r in link_t.records]
    fills = [(r[0][0], r[0][1], r[0][5], r[0][9]) for r in fill_t.records]
    regions = [(r[0][0], r[0][1], r[0][2], r[0][3], r[0][7], bool(r[0][10] == states[0]))
               for r in region_t.records]

    parent_by_rel = {}
    for _, rel, parent, _ in rels:
        if parent is not None:
            parent_by_rel[rel] = parent
    inv_by_rel, inv_by_render, inv_by_region = defaultdict(list), defaultdict(list), defaultdict(list)
    seen = set()
    for j, inv in enumerate(invs):
        if inv[0] in seen:
            raise ValueError("duplicate invocation ID")
        seen.add(inv[0])
        inv_by_rel[inv[2]].append(j)
        if inv[3] is not None:
            inv_by_render[inv[3]].append(j)
        if inv[4] is not None:
            inv_by_region[inv[4]].append(j)
    links_by_rel = defaultdict(list)
    for _, _, linked, linking in links:
        links_by_rel[linking].append(linked)
    if len({f[0] for f in fills}) != len(fills):
        raise ValueError("duplicate fill ID")
    region_row_by_id, regions_by_owner, regions_by_parent, regions_by_fill = {}, defaultdict(list), defaultdict(list), defaultdict(list)
    for row, g in enumerate(regions):
        if g[0] in region_row_by_id:
            raise ValueError("duplicate region ID")
        region_row_by_id[g[0]] = row
        regions_by_fill[g[2]].append(row)
        if g[3] is not None:
            regions_by_owner[g[3]].append(row)
        if g[4] is not None:
            regions_by_parent[g[4]].append(row)

    def closure(start):
        return _closure(start, parent_by_rel, inv_by_render, invs, links_by_rel)

    # Protected sets.
    roots = set(kept_input)
    kept_regions = set(kept_regions_input)
    for gid in list(kept_regions):
        if gid in region_row_by_id:
            g = regions[region_row_by_id[gid]]
            if g[1] <= cutoff and g[3] is not None:
                roots.add(g[3])
    K = closure(roots)
    for r in K:
        for j in inv_by_render.get(r, ()):
            if invs[j][1] <= cutoff and invs[j][4] is not None:
                kept_regions.add(invs[j][4])
    stack = list(kept_regions)
    while stack:
        gid = stack.pop()
        if gid in region_row_by_id:
            parent = regions[region_row_by_id[gid]][4]
            if parent is not None and parent not in kept_regions:
                kept_regions.add(parent)
                stack.append(parent)
    O = closure({output})
    orphaned = list(candidates.copy().difference(K).difference(O))

    # The walk.
    seen_rel, seen_regions, seen_inv = set(orphaned), set(), set()
    rel_stack, render_stack, region_stack = [output, *orphaned], list(orphaned), []
    rel_done, render_done, region_done = set(), set(), set()
    plan_journal = []

    def visit(j):
        inv_id, inv_order, _, render, _, _ = invs[j]
        if inv_order > cutoff:
            return
        if render is None:
            if inv_id not in seen_inv:
                seen_inv.add(inv_id)
                plan_journal.append(j)
            return
        if render in K or inv_id in seen_inv:
            return
        seen_inv.add(inv_id)
        plan_journal.append(j)
        if render not in seen_rel:
            seen_rel.add(render)
            rel_stack.append(render)
            render_stack.append(render)

    def reach(row):
        g = regions[row]
        if g[0] in kept_regions or g[1] > cutoff:
            return
        if g[0] not in seen_regions:
            seen_regions.add(g[0])
            region_stack.append(g[0])

    while rel_stack or render_stack or region_stack:
        while rel_stack:
            r = rel_stack.pop()
            if r in rel_done:
                continue
            rel_done.add(r)
            for row in regions_by_owner.get(r, ()):
                reach(row)
            for j in inv_by_rel.get(r, ()):
                visit(j)
        while render_stack:
            r = render_stack.pop()
            if r in render_done:
                continue
            render_done.add(r)
            for j in inv_by_render.get(r, ()):
                visit(j)
        while region_stack:
            gid = region_stack.pop()
            if gid in region_done:
                continue
            region_done.add(gid)
            for row in regions_by_parent.get(gid, ()):
                reach(row)
            for j in inv_by_region.get(gid, ()):
                visit(j)

    # Plan collection.
    rel_rows, active_rows = [], {}
    for row, (r_order, rel, _, is_active) in enumerate(rels):
        if r_order <= cutoff and rel in seen_rel:
            rel_rows.append(row)
        elif is_active:
            active_rows[rel] = row
    link_rows = [row for row, (l_order, inv_id, _, linking) in enumerate(links)
                 if l_order <= cutoff and (inv_id in seen_inv or linking in seen_rel)]
    fill_rows, retired_fill_ids, rebinds, reowners = [], set(), [], []
    for row, (fill_id, f_order, owner, binder) in enumerate(fills):
        if f_order > cutoff:
            continue
        frs = regions_by_fill.get(fill_id, [])
        young = [gr for gr in frs if regions[gr][1] > cutoff and regions[gr][5]]
        if frs and any(regions[gr][0] in kept_regions for gr in frs):
            fate = "rebind" if young else "leave"
        elif young:
            fate = "rebind"
        elif frs:
            fate = "test"
        else:
            fate = "leave" if binder is not None and binder in kept_input else "test"
        if fate == "test":
            if ((owner is not None and (owner == output or owner in seen_rel))
                    or (binder is not None and binder in seen_rel)):
                fill_rows.append(row)
                retired_fill_ids.add(fill_id)
        elif fate == "rebind":
            if binder is not None and binder in active_rows:
                new_owner = binder
            else:
                new_owner = next((regions[gr][3] for gr in young
                                  if regions[gr][3] is not None and regions[gr][3] in active_rows), output)
            rebinds.append((row, new_owner, active_rows.get(new_owner)))
            for gr in young:
                if not (regions[gr][3] is not None and regions[gr][3] in active_rows):
                    reowners.append((gr, new_owner))
    region_rows = [row for row, g in enumerate(regions)
                   if g[1] <= cutoff and (g[0] in seen_regions or g[2] in retired_fill_ids)]

    # Write-back.
    ids = set()
    by_id = {}
    for j in plan_journal:
        ids.add(invs[j][0])
        by_id[invs[j][0]] = j
    final = journal.retire_journal_rows([by_id[i] for i in ids], order, states[1], states[2], states[3])
    for row in rel_rows:
        rel_t.write(row, 7, states[1])
    for row in link_rows:
        link_t.write(row, 4, states[1])
    result = []
    for row, new_owner, active_row in rebinds:
        value = rel_t.read(active_row, 2) if active_row is not None else None
        result.append((new_owner, fill_t.read(row, 3), fill_t.read(row, 0)))
        fill_t.write(row, 9, new_owner)
        fill_t.write(row, 10, value)
        fill_t.write(row, 12, active)
    for row, new_owner in reowners:
        region_t.write(row, 3, new_owner)
        if region_t.read(row, 7) is None:
            region_t.write(row, 8, new_owner)
    for row in fill_rows:
        fill_t.write(row, 12, states[1])
    for row in region_rows:
        region_t.write(row, 10, states[4])
    return final, result, bool(reowners)
