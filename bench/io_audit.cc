/*
 * Judges each call on an index file against the library's pool and header in memory, then passes
 * it on to the wrapped file operations. A successful create or open of an .inx name registers the
 * handle, and the later calls on that handle are counted, with close dropping all that was kept
 * for it. Two facts carry over between calls: positions handed out but not yet written, and
 * write-backs whose cause only a later call shows. Reads and writes are judged before they are
 * forwarded, since a read may overwrite the very slot that the judgement looks at.
 */
#include "bench/io_audit.h"

#include <algorithm>

#include "index/internal.h"

namespace bench {

namespace {

using namespace index_layout;
using index_detail::state;

// Serves the suffix test and the numbering of files alike, so names that differ only in ASCII case
// count as one file.
std::string lower(std::string_view name) {
  std::string s(name);
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return s;
}

// The size test comes first because size() - 4 would wrap around for a shorter name.
bool names_index(std::string_view name) { return name.size() >= 4 && lower(name.substr(name.size() - 4)) == ".inx"; }

// The pool slot whose node image is `buffer`, or -1.
int slot_of(const void* buffer) {
  // Compared by address, not content: a copy of a cached node is not a slot, and its write gets no
  // credit as a write-back.
  for (int i = 0; i < 8; ++i)
    if (state.pool[i].node.data() == buffer) return i;
  return -1;
}

std::int32_t free_head_now() {
  return state.current_index ? free_head_of(state.current_index->header.data()) : -1;
}

}  // namespace

// Times a host call on an index file.
template <class Call>
std::int16_t AuditFiles::timed(Call call) {
  auto start = std::chrono::steady_clock::now();
  std::int16_t r = call();
  counts_.io_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// Times the audit's handling of a call on an index file, from entry to return.
struct AuditFiles::Span {
  // Declared before the work in each method, so the destructor runs after the return expression.
  // The host time that timed() adds to io_seconds is therefore inside audit_seconds too, which
  // file_call_share() relies on.
  explicit Span(AuditFiles& audit) : audit_(audit), start_(std::chrono::steady_clock::now()) {}
  ~Span() { audit_.counts_.audit_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  AuditFiles& audit_;
  std::chrono::steady_clock::time_point start_;
};

// Null for a handle that no watched file holds; write_at() then accepts a header only as the first
// one after a create.
IndexFile* AuditFiles::file_of(std::int16_t handle) const {
  for (IndexFile* ix : watched_)
    if (ix->handle == handle) return ix;
  return nullptr;
}

void AuditFiles::finding(const std::string& what) {
  if (findings_.size() < 10) findings_.push_back(what);
}

void AuditFiles::number_file(std::string_view name, std::int16_t handle) {
  // The size is taken before the emplace, and emplace leaves an existing entry alone: the first
  // name gets 0, the second 1, and reopening the first gives 0 again.
  auto number = static_cast<std::uint32_t>(file_numbers_.size());
  file_of_handle_[handle] = file_numbers_.emplace(lower(name), number).first->second;
}

void AuditFiles::trace(char kind, std::int16_t handle, std::int64_t position, std::size_t count, const void* bytes) {
  // at() throws for an unnumbered handle, so number_file() must run before the first trace, and
  // close() must trace before it erases the handle.
  std::uint32_t file = file_of_handle_.at(handle);
  auto mix = [&](const void* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) digest_ = (digest_ ^ static_cast<const std::uint8_t*>(data)[i]) * 0x100000001b3u;
  };
  mix(&kind, 1);
  mix(&file, sizeof file);
  mix(&position, sizeof position);
  mix(&count, sizeof count);
  if (bytes) mix(bytes, count);
}

// Write-backs wait in pending_write_backs_ until a later call books them together: after three
// dirty slots, a close adds 3 to close_write_backs, while a node read adds 3 to evictions. Until
// then counts() does not include them.
void AuditFiles::settle_write_backs(bool at_close) {
  (at_close ? counts_.close_write_backs : counts_.evictions) += pending_write_backs_;
  pending_write_backs_ = 0;
}

std::int16_t AuditFiles::create(std::string_view name, std::int16_t& handle) {
  settle_write_backs(false);
  if (!names_index(name)) return ForwardingFileOps::create(name, handle);
  Span span(*this);
  std::int16_t r = timed([&] { return ForwardingFileOps::create(name, handle); });
  if (r == 0) {
    number_file(name, handle);
    trace('c', handle, 0, 0, nullptr);
    index_handles_.insert(handle);
    // Excuses one header write, which write_at() uses up.
    just_created_.insert(handle);
  }
  return r;
}

std::int16_t AuditFiles::open(std::string_view name, platform::DosAccess access, std::int16_t& handle) {
  settle_write_backs(false);
  if (!names_index(name)) return ForwardingFileOps::open(name, access, handle);
  Span span(*this);
  std::int16_t r = timed([&] { return ForwardingFileOps::open(name, access, handle); });
  if (r == 0) {
    number_file(name, handle);
    trace('o', handle, 0, 0, nullptr);
    index_handles_.insert(handle);
  }
  return r;
}

std::int16_t AuditFiles::close(std::int16_t handle) {
  bool index = is_index(handle);
  if (!index) return ForwardingFileOps::close(handle);
  Span span(*this);
  settle_write_backs(true);
  trace('x', handle, 0, 0, nullptr);
  // The handle number may be given to another file later, which must not inherit this one's state.
  // The upper half of an allocated_ key is the handle.
  index_handles_.erase(handle);
  file_of_handle_.erase(handle);
  just_created_.erase(handle);
  std::erase_if(allocated_, [&](std::int64_t key) { return (key >> 32) == handle; });
  return timed([&] { return ForwardingFileOps::close(handle); });
}

std::int16_t AuditFiles::read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                                 std::size_t& done) {
  if (!is_index(handle)) {
    ++counts_.other_file_reads;
    return ForwardingFileOps::read_at(handle, position, buffer, count, done);
  }
  Span span(*this);
  settle_write_backs(false);
  if (count == header_size && position == 0) {
    ++counts_.header_reads;
  } else if (count == node_size) {
    // The slot being filled is left out, as its old image says nothing about this read. The owner
    // must match too, since two files can have nodes at the same position.
    bool cached = false;
    for (const auto& slot : state.pool)
      if (slot.node.data() != buffer && slot.owner == handle && position_of(slot.node.data()) == position)
        cached = true;
    if (cached) {
      ++counts_.excess_reads;
      finding("read of node " + std::to_string(position) + ", which the pool holds");
    } else {
      ++counts_.node_reads;
    }
  } else if (count == 4 && position == free_head_now()) {
    ++counts_.link_reads;
    // Handle in the upper 32 bits, position in the lower. The entry lets the coming write of this
    // position count as a new node.
    allocated_.insert(std::int64_t(handle) << 32 | std::uint32_t(position));
  } else {
    ++counts_.excess_reads;
    finding("read of " + std::to_string(count) + " bytes at " + std::to_string(position));
  }
  std::int16_t r = timed([&] { return ForwardingFileOps::read_at(handle, position, buffer, count, done); });
  // Traces the bytes that arrived, not the count asked for, so that a short read does not mix in
  // the rest of the buffer.
  trace('r', handle, position, done, buffer);
  return r;
}

std::int16_t AuditFiles::write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                                  std::size_t& done) {
  if (!is_index(handle)) {
    ++counts_.other_file_calls;
    return ForwardingFileOps::write_at(handle, position, buffer, count, done);
  }
  Span span(*this);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  int slot = slot_of(buffer);
  if (count == header_size && position == 0) {
    settle_write_backs(false);
    IndexFile* ix = file_of(handle);
    // The erase succeeds once per create; any further header write needs header_dirty.
    if (just_created_.erase(handle) || (ix && ix->header_dirty)) {
      ++counts_.header_writes;
    } else {
      ++counts_.excess_writes;
      finding("header written unchanged");
    }
  } else if (count != node_size) {
    // Sizes are settled here, before the branches below read node fields from the buffer.
    settle_write_backs(false);
    ++counts_.excess_writes;
    finding("write of " + std::to_string(count) + " bytes at " + std::to_string(position));
  } else if (leftmost_of(bytes) == -2) {
    // Tested ahead of the dirty slot, so a released node written from a dirty slot is still a
    // release.
    settle_write_backs(false);
    ++counts_.releases;
  } else if (slot >= 0 && state.pool[slot].dirty && state.pool[slot].owner == handle &&
             position_of(bytes) == position) {
    // An eviction is followed by the read or allocation it made room for;
    // the write-backs of a close by the close itself.
    ++pending_write_backs_;
  } else {
    settle_write_backs(false);
    std::int64_t key = std::int64_t(handle) << 32 | std::uint32_t(position);
    // The erase uses up the allocation: a second write of the same position must come from a dirty
    // slot or be a release. A node whose own position disagrees leaves the allocation open.
    if (position_of(bytes) == position && allocated_.erase(key)) {
      ++counts_.new_nodes;
    } else {
      ++counts_.excess_writes;
      finding("write of node " + std::to_string(position) + " that is neither dirty, new nor released");
    }
  }
  trace('w', handle, position, count, buffer);
  return timed([&] { return ForwardingFileOps::write_at(handle, position, buffer, count, done); });
}

std::int16_t AuditFiles::read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) {
  if (is_index(handle)) {
    ++counts_.excess_reads;
    finding("read at the handle's own position");
  } else {
    ++counts_.other_file_calls;
  }
  return ForwardingFileOps::read(handle, buffer, count, done);
}

std::int16_t AuditFiles::length(std::int16_t handle, std::int64_t& length) {
  if (!is_index(handle)) {
    ++counts_.other_file_calls;
    return ForwardingFileOps::length(handle, length);
  }
  Span span(*this);
  // The host is asked first, because its answer is the position being allocated.
  std::int16_t r = timed([&] { return ForwardingFileOps::length(handle, length); });
  trace('l', handle, length, 0, nullptr);
  settle_write_backs(false);
  std::int64_t key = std::int64_t(handle) << 32 | std::uint32_t(length);
  // With length 2054, the first query records 2054 and a write there clears it; asking again
  // before that write finds it present and is excess. When a released node exists, the insert is
  // skipped and nothing is allocated.
  if (free_head_now() == -1 && allocated_.insert(key).second) {
    ++counts_.lengths;
  } else {
    ++counts_.excess_lengths;
    finding("length query with a released node to reuse, or twice for one allocation");
  }
  return r;
}

}  // namespace bench
