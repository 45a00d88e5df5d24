// The life of an index file: create, open, flush and close. Each leaves the
// cursor before the first entry.
#include "index/internal.h"
#include "platform/files/dos_file.h"

namespace index_detail {

void library_reset() {
  state = ModuleState{};
  kept_forget(0, -1);
  platform::close_all_files();
}

namespace {

void pool_prepare() {
  if (state.pool_ready == 0) {
    pool_init();
    state.pool_ready = 1;
  }
}

}  // namespace
}  // namespace index_detail

using namespace index_detail;
using namespace index_layout;

std::int16_t index_create(std::string_view name, IndexFile& ix, std::int16_t dups) {
  // read_at takes its handle from state.current_index, not from an argument, so this is set before
  // any file work.
  state.current_index = &ix;
  ix.handle = file_create(name);
  ix.dups = dups;
  ix.header_dirty = 0;
  std::uint8_t* root = root_image(ix);
  // A root with no children counts as height 1; the first root split makes it 2. The -1 values
  // below mean no free node and no leftmost child.
  set_height(ix.header.data(), 1);
  set_free_head(ix.header.data(), -1);
  set_position(root, 0);
  set_used(root, 0);
  set_leftmost(root, -1);
  root_table_take(ix);
  write_at(ix.handle, 0, ix.header.data(), header_size);
  pool_prepare();
  index_first(ix);
  return 1;
}

std::int16_t index_open(std::string_view name, IndexFile& ix, std::int16_t dups) {
  state.current_index = &ix;
  ix.handle = file_open(name);
  ix.header_dirty = 0;
  ix.dups = dups;
  read_at(0, ix.header.data(), header_size);
  // Must come before the check below: table_of finds a root's table only once this handle owns
  // one, and gives null when all are taken.
  root_table_take(ix);
  std::int32_t head = free_head_of(ix.header.data());
  // A free list head is either -1, for none, or a position no lower than the first node after the
  // header.
  if (!node_sound(root_image(ix), table_of(root_image(ix))) || (head != -1 && head < first_node_position)) index_fatal(msg_reading, 0);
  pool_prepare();
  index_first(ix);
  return 1;
}

void index_flush(IndexFile& ix) {
  if (ix.header_dirty) {
    write_at(ix.handle, 0, ix.header.data(), header_size);
    ix.header_dirty = 0;
  }
  for (PoolSlot& slot : state.pool)
    if (slot.owner == ix.handle) pool_write_back(slot);
}

// Flushing comes first, while the slots still belong to this handle. They are forgotten before the
// close because slots are matched by handle number, which a later open may be given again.
std::int16_t index_close(IndexFile& ix) {
  index_flush(ix);
  pool_forget(ix);
  file_close(ix.handle);
  return 1;
}
