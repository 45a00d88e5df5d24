// Entry tables: where each entry of a node starts and whether its keys are
// in key order, kept beside the pool's slots and the roots of open files.
#include <algorithm>
#include <functional>

#include "index/internal.h"

namespace index_detail {

using namespace index_layout;

namespace {

// At most 24 bytes (a length below 0 too, as unsigned): the node's bytes may
// have changed behind a kept check (internal.h), and the table is then not
// theirs.
std::string_view key_at(const std::uint8_t* node, const EntryTable& t, int i) {
  int end = i + 1 < t.count ? t.offsets[i + 1] : used_of(node);
  unsigned length = std::min(static_cast<unsigned>(end - t.offsets[i] - entry_overhead), unsigned{longest_key});
  return {key_of(entry_at(node, t.offsets[i])), length};
}

// The index of the entry at `offset` (or of where one at `offset` would go).
int index_at(const EntryTable& t, int offset) {
  // Binary search for the first offset not below the wanted one. With offsets 0, 25, 50, asking
  // for 25 gives 1 and asking for 75 gives 3, which is `count`, so callers must check before
  // indexing.
  int low = 0, high = t.count;
  while (low < high) {
    int mid = (low + high) / 2;
    if (t.offsets[mid] < offset) low = mid + 1;
    else high = mid;
  }
  return low;
}

}  // namespace

void TableMaker::start(EntryTable* t) {
  table = t;
  if (table) {
    table->count = 0;
    table->ordered = true;
    table->order_known = true;
    table->as_read = false;
  }
}

// With no table the walk still goes on, since true is returned. `previous` is a view into the
// node, so the node must not change between calls.
bool TableMaker::add(int offset, const std::uint8_t* entry, int key_length) {
  if (!table) return true;
  std::string_view key(key_of(entry), static_cast<std::size_t>(key_length));
  // Equal neighbours count as ordered; one descending pair clears the flag for the whole walk.
  if (table->count > 0 && key_compare(previous, key) > 0) table->ordered = false;
  table->offsets[table->count++] = static_cast<std::int16_t>(offset);
  previous = key;
  return true;
}

EntryTable* table_of(const std::uint8_t* node) {
  // std::less orders unrelated pointers too, which the built-in < does not promise; `node` may lie
  // outside the pool.
  std::less<const std::uint8_t*> before;
  const auto* first = reinterpret_cast<const std::uint8_t*>(state.pool.data());
  const auto* last = reinterpret_cast<const std::uint8_t*>(state.pool.data() + state.pool.size());
  if (!before(node, first) && before(node, last)) {
    auto slot = static_cast<std::size_t>(node - first) / sizeof(PoolSlot);
    // Only the start of a slot's node image matches. A copy held elsewhere has no table, so
    // callers must accept null.
    return state.pool[slot].node.data() == node ? &state.pool[slot].table : nullptr;
  }
  for (RootTable& r : state.roots)
    if (r.owner && r.owner->header.data() == node) return &r.table;
  return nullptr;
}

// A count of -1 marks the table stale; table_ready rebuilds it when it is next wanted.
void node_changed(const std::uint8_t* node) {
  if (EntryTable* t = table_of(node)) t->count = -1;
}

const EntryTable* table_ready(const std::uint8_t* node) {
  EntryTable* t = table_of(node);
  if (!t || t->count >= 0) return t;
  // The library's own work since the node's check: its entries end at used.
  TableMaker maker;
  maker.start(t);
  int used = used_of(node);
  // A walk that stops short of `used` has filled only part of the table, so the table is dropped
  // and the caller gets null.
  if (entry_walk(node, used, [&](int o, const std::uint8_t* e, int n) { return maker.add(o, e, n); }) != used)
    t->count = -1;
  return t->count >= 0 ? t : nullptr;
}

const EntryTable* table_order(const std::uint8_t* node) {
  EntryTable* t = table_of(node);
  t->ordered = true;
  for (int i = 1; i < t->count && t->ordered; ++i)
    if (key_compare(key_at(node, *t, i - 1), key_at(node, *t, i)) > 0) t->ordered = false;
  t->order_known = true;
  if (t->as_read) kept_order_found(*t);
  return t;
}

void table_entry_inserted(std::uint8_t* node, int offset, int size) {
  EntryTable* t = table_of(node);
  if (!t || t->count < 0) return;
  if (t->count == EntryTable::most) {
    t->count = -1;
    return;
  }
  int i = index_at(*t, offset);
  for (int k = t->count; k > i; --k) t->offsets[k] = static_cast<std::int16_t>(t->offsets[k - 1] + size);
  t->offsets[i] = static_cast<std::int16_t>(offset);
  ++t->count;
  std::string_view key = key_at(node, *t, i);
  t->as_read = false;
  if (t->order_known && ((i > 0 && key_compare(key_at(node, *t, i - 1), key) > 0) ||
                         (i + 1 < t->count && key_compare(key, key_at(node, *t, i + 1)) > 0)))
    t->ordered = false;
}

void table_entry_removed(std::uint8_t* node, int offset, int size) {
  EntryTable* t = table_of(node);
  if (!t || t->count < 0) return;
  t->as_read = false;
  int i = index_at(*t, offset);
  if (i >= t->count || t->offsets[i] != offset) {
    t->count = -1;
    return;
  }
  --t->count;
  for (int k = i; k < t->count; ++k) t->offsets[k] = static_cast<std::int16_t>(t->offsets[k + 1] - size);
}

std::int16_t table_search(const std::uint8_t* node, const EntryTable& t, std::string_view wanted, std::int16_t& at,
                          std::int16_t& before) {
  int low = 0, high = t.count;
  // For an insertion, a key after the last one first: keys that come in key
  // order (a sequential load) all go there, in one comparison a node. The
  // bisection finds the same place without it.
  if (state.inserting && high > 0 && key_compare(key_at(node, t, high - 1), wanted) < 0) low = high;
  while (low < high) {
    int mid = (low + high) / 2;
    if (key_compare(key_at(node, t, mid), wanted) < 0) low = mid + 1;
    else high = mid;
  }
  int result = low < t.count ? key_compare(wanted, key_at(node, t, low)) : 1;
  before = low > 0 ? t.offsets[low - 1] : static_cast<std::int16_t>(-1);
  at = result == 0 ? t.offsets[low] : before;
  return static_cast<std::int16_t>(result < 0 ? -1 : result > 0 ? 1 : 0);
}

int table_index(const EntryTable& t, int offset) {
  if (t.count < 0) return -1;
  int i = index_at(t, offset);
  return i < t.count && t.offsets[i] == offset ? i : -1;
}

// Passing `used` gives the last entry; -1 means nothing starts before `offset`.
std::int16_t table_before(const EntryTable& t, int offset) {
  int i = index_at(t, offset);
  return i > 0 ? t.offsets[i - 1] : static_cast<std::int16_t>(-1);
}

void root_table_take(const IndexFile& ix) {
  // Giving back first keeps one IndexFile from holding two tables when it is opened again. If no
  // table is free the root simply has none.
  root_table_give_back(ix);
  for (RootTable& r : state.roots) {
    if (!r.owner) {
      r.owner = &ix;
      r.table.count = -1;
      return;
    }
  }
}

void root_table_give_back(const IndexFile& ix) {
  for (RootTable& r : state.roots)
    if (r.owner == &ix) r.owner = nullptr;
}

bool tables_agree() {
  auto agrees = [](const std::uint8_t* node, const EntryTable& t) {
    if (t.count < 0) return true;
    EntryTable fresh;
    TableMaker maker;
    maker.start(&fresh);
    int used = used_of(node);
    if (entry_walk(node, used, [&](int o, const std::uint8_t* e, int n) { return maker.add(o, e, n); }) != used)
      return false;
    if (fresh.count != t.count || (t.order_known && t.ordered && !fresh.ordered)) return false;
    for (int i = 0; i < t.count; ++i)
      if (fresh.offsets[i] != t.offsets[i]) return false;
    return true;
  };
  for (const PoolSlot& slot : state.pool)
    if (slot.owner != 0 && position_of(slot.node.data()) != -1 && !agrees(slot.node.data(), slot.table)) return false;
  for (const RootTable& r : state.roots)
    if (r.owner && !agrees(r.owner->header.data(), r.table)) return false;
  return true;
}

}  // namespace index_detail
