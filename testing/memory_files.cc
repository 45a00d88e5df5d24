/*
 * Holds each file as one string of bytes under its folded name, and each open handle as a record
 * of that name, a position and a write flag. Calls on a handle go from the handle to the name to
 * the bytes, so two handles on one name share contents but keep separate positions. Results are
 * DOS error numbers, with 0 for success.
 */
#include "testing/memory_files.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace testing_support {

namespace {
constexpr std::int16_t file_not_found = 2;
constexpr std::int16_t no_handle = 4;
constexpr std::int16_t access_denied = 5;
constexpr std::int16_t bad_handle = 6;
}  // namespace

// Only ASCII letters change, so "A:\CLUB\X.DTA" becomes "a:/club/x.dta". Every lookup in files_
// must use a folded key.
std::string MemoryFiles::fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return folded;
}

void MemoryFiles::put(std::string_view name, std::string_view bytes) { files_[fold(name)] = std::string(bytes); }

bool MemoryFiles::has(std::string_view name) const { return files_.count(fold(name)) != 0; }

// Throws std::out_of_range for an unknown name. The reference shows later writes to the file.
const std::string& MemoryFiles::bytes(std::string_view name) const { return files_.at(fold(name)); }

MemoryFiles::Open* MemoryFiles::find(std::int16_t handle) {
  auto at = handles_.find(handle);
  return at == handles_.end() ? nullptr : &at->second;
}

std::int16_t MemoryFiles::next_handle() {
  // The lowest free number wins, so a closed handle is soon given out again; 0 means that 5 to 254
  // are all taken.
  for (std::int16_t h = 5; h < 255; ++h)
    if (!handles_.count(h)) return h;
  return 0;
}

std::int16_t MemoryFiles::create(std::string_view name, std::int16_t& handle) {
  std::int16_t h = next_handle();
  // Checked before the clearing below, so a create that gets no handle leaves an existing file's
  // bytes alone.
  if (!h) return no_handle;
  files_[fold(name)].clear();
  handles_[h] = Open{fold(name), 0, true};
  handle = h;
  return 0;
}

std::int16_t MemoryFiles::open(std::string_view name, platform::DosAccess access, std::int16_t& handle) {
  if (!files_.count(fold(name))) return file_not_found;
  std::int16_t h = next_handle();
  if (!h) return no_handle;
  handles_[h] = Open{fold(name), 0, access == platform::DosAccess::read_write};
  handle = h;
  return 0;
}

std::int16_t MemoryFiles::close(std::int16_t handle) { return handles_.erase(handle) ? 0 : bad_handle; }

std::int16_t MemoryFiles::read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                                  std::size_t& done) {
  done = 0;
  Open* o = find(handle);
  if (!o) return bad_handle;
  const std::string& f = files_[o->name];
  if (position < 0) return access_denied;
  if (static_cast<std::uint64_t>(position) >= f.size()) return 0;
  // A read across the end is cut short: 5 bytes asked for at position 8 of a 10-byte file give 2.
  done = std::min(count, f.size() - static_cast<std::size_t>(position));
  std::memcpy(buffer, f.data() + position, done);
  return 0;
}

std::int16_t MemoryFiles::write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                                   std::size_t& done) {
  done = 0;
  Open* o = find(handle);
  if (!o) return bad_handle;
  if (!o->writable || position < 0) return access_denied;
  std::string& f = files_[o->name];
  auto at = static_cast<std::size_t>(position);
  // A gap is filled with zeros: 2 bytes written at 6 in a 3-byte file make it 8 long, with bytes 3
  // to 5 zero.
  if (f.size() < at + count) f.resize(at + count, '\0');
  std::memcpy(f.data() + at, buffer, count);
  done = count;
  return 0;
}

std::int16_t MemoryFiles::read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) {
  Open* o = find(handle);
  if (!o) {
    done = 0;
    return bad_handle;
  }
  std::int16_t r = read_at(handle, o->position, buffer, count, done);
  // A failed read has set `done` to 0, so the position stays.
  o->position += static_cast<std::int64_t>(done);
  return r;
}

std::int16_t MemoryFiles::length(std::int16_t handle, std::int64_t& length) {
  Open* o = find(handle);
  if (!o) return bad_handle;
  length = static_cast<std::int64_t>(files_[o->name].size());
  return 0;
}

bool MemoryFiles::locked(std::int16_t handle) { return find(handle) != nullptr; }

std::int16_t MemoryFiles::identify(std::string_view name, platform::FileIdentity& id) {
  if (!files_.count(fold(name))) return file_not_found;
  id = platform::FileIdentity{0, std::hash<std::string>{}(fold(name))};
  return 0;
}

}  // namespace testing_support
