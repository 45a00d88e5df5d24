// All of the library's contact with the disk: one positioned system call per
// block read or written, plus create, open, close, the length query and
// whether the file is locked against other programs.
// Every failure is fatal and reported with the position concerned.
#include <cstdio>
#include <cstdlib>

#include "index/internal.h"
#include "platform/files/dos_file.h"

namespace index_detail {

namespace {
const char* const messages[] = {
    "ERROR - CANNOT OPEN/CLOSE FILE",
    "ERROR WHILE READING FILE",
    "ERROR WHILE WRITING FILE",
};
}  // namespace

void index_fatal(std::int16_t message, std::int32_t position) {
  // Nothing is written back: the file keeps what was written before.
  std::printf("\n  %s - Record Number %ld\n", messages[message], static_cast<long>(position));
  std::fflush(stdout);
  std::exit(1);
}

void read_at(std::int32_t position, std::uint8_t* buffer, std::int16_t count) {
  std::size_t done = 0;
  if (position < 0 ||
      platform::file_ops().read_at(state.current_index->handle, position, buffer, static_cast<std::size_t>(count),
                                   done) != 0 ||
      done != static_cast<std::size_t>(count))
    index_fatal(msg_reading, position);
}

void write_at(std::int16_t handle, std::int32_t position, const std::uint8_t* buffer, std::int16_t count) {
  std::size_t done = 0;
  kept_forget(handle, position);
  if (position < 0 ||
      platform::file_ops().write_at(handle, position, buffer, static_cast<std::size_t>(count), done) != 0 ||
      done != static_cast<std::size_t>(count))
    index_fatal(msg_writing, position);
}

std::int16_t file_create(std::string_view name) {
  std::int16_t handle = 0;
  if (platform::file_ops().create(name, handle) != 0) index_fatal(msg_open_close, 0);
  return handle;
}

std::int16_t file_open(std::string_view name) {
  std::int16_t handle = 0;
  if (platform::file_ops().open(name, platform::DosAccess::read_write, handle) != 0) index_fatal(msg_open_close, 0);
  return handle;
}

void file_close(std::int16_t handle) {
  if (platform::file_ops().close(handle) != 0) index_fatal(msg_writing, 0);
}

bool file_locked(std::int16_t handle) { return platform::file_ops().locked(handle); }

// A length that cannot be had, or that leaves no room for one more node in
// a 32-bit position, is reported as a read failure at position 0.
std::int32_t file_length(std::int16_t handle) {
  std::int64_t length = 0;
  if (platform::file_ops().length(handle, length) != 0 || length < 0 ||
      length > INT32_MAX - index_layout::node_size)
    index_fatal(msg_reading, 0);
  return static_cast<std::int32_t>(length);
}

}  // namespace index_detail
