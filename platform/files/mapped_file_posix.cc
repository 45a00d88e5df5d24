#include "platform/files/mapped_file.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The guard of a copy from a map. The library is used from one thread, so
// one guard at a time; the handler reads these only while `jump` is set.
sigjmp_buf* volatile jump = nullptr;
const char* volatile guarded_begin = nullptr;
const char* volatile guarded_end = nullptr;
struct sigaction before{};

void on_bus(int signal, siginfo_t* info, void* context) {
  const char* at = static_cast<const char*>(info->si_addr);
  if (jump && at >= guarded_begin && at < guarded_end) siglongjmp(*jump, 1);
  // Not a copy of ours: what the handler before would have done.
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN) {
    // Back to the default: the fault comes again and ends the program.
    sigaction(SIGBUS, &before, nullptr);
  } else {
    before.sa_handler(signal);
  }
}

void install_guard() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action{};
  action.sa_sigaction = on_bus;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &before);
}

// Copies from or into the map [base, base + mapped); false when the copy
// faulted.
bool guarded_copy(void* to, const void* from, std::size_t count, const char* base, std::size_t mapped) {
  sigjmp_buf here;
  if (sigsetjmp(here, 0) != 0) {
    jump = nullptr;
    return false;
  }
  guarded_begin = base;
  guarded_end = base + mapped;
  jump = &here;
  std::memcpy(to, from, count);
  jump = nullptr;
  return true;
}

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Address space for a file of `length` bytes, with room to grow into, so
// that appends are not each a remap. Pages past the end of the file are
// never touched: copies stay within the length the file is known to hold.
std::size_t room_for(std::int64_t length) {
  auto want = static_cast<std::size_t>(length) + static_cast<std::size_t>(length) / 4 + (std::size_t{1} << 16);
  return (want + page_size() - 1) / page_size() * page_size();
}

}  // namespace

bool mapping_enabled() {
  const char* v = std::getenv("HOLV_MMAP");
  return !(v && std::strcmp(v, "0") == 0);
}

MappedFileOps::MappedFileOps(FileOps& target) : ForwardingFileOps(target) {}

MappedFileOps::~MappedFileOps() {
  for (std::size_t h = 0; h < maps_.size(); ++h) forget(static_cast<std::int16_t>(h));
}

void* MappedFileOps::map(int fd, std::size_t length, bool& writable) {
  // Writable where the file is open for writing, else for reading only.
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  writable = base != MAP_FAILED;
  if (!writable) base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  return base == MAP_FAILED ? nullptr : base;
}

void* MappedFileOps::remap(void* base, std::size_t old_length, std::size_t new_length) {
  void* moved = ::mremap(base, old_length, new_length, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}

void MappedFileOps::unmap(void* base, std::size_t length) { ::munmap(base, length); }

MappedFileOps::Mapping& MappedFileOps::mapping(std::int16_t handle) {
  auto h = static_cast<std::size_t>(handle);
  if (h >= maps_.size()) maps_.resize(h + 1);
  return maps_[h];
}

void MappedFileOps::forget(std::int16_t handle) {
  auto h = static_cast<std::size_t>(handle);
  if (handle < 0 || h >= maps_.size()) return;
  Mapping& m = maps_[h];
  if (m.base) unmap(m.base, m.mapped);
  m = Mapping{};
}

bool MappedFileOps::covers(std::int16_t handle, Mapping& m, std::int64_t end) {
  if (m.refused) return false;
  if (m.base && end <= m.known && static_cast<std::size_t>(end) <= m.mapped) return true;
  if (m.known < 0) {
    std::int64_t length = 0;
    if (target().length(handle, length) != 0) return false;
    m.known = length;
  }
  if (end > m.known || m.known == 0) return false;
  if (m.base && static_cast<std::size_t>(m.known) <= m.mapped) return true;
  install_guard();
  std::size_t room = room_for(m.known);
  void* base = m.base ? remap(m.base, m.mapped, room) : map(handle, room, m.writable);
  if (!base) {
    // Refused: what is mapped stays in use, the rest is read by pread.
    m.refused = true;
    return m.base && static_cast<std::size_t>(end) <= m.mapped;
  }
  m.base = base;
  m.mapped = room;
  return true;
}

std::int16_t MappedFileOps::create(std::string_view dos_name, std::int16_t& handle) {
  std::int16_t err = target().create(dos_name, handle);
  if (err == 0) opened(handle);
  return err;
}

std::int16_t MappedFileOps::open(std::string_view dos_name, DosAccess access, std::int16_t& handle) {
  std::int16_t err = target().open(dos_name, access, handle);
  if (err == 0) opened(handle);
  return err;
}

void MappedFileOps::opened(std::int16_t handle) {
  forget(handle);
  if (handle > 0) mapping(handle).locked = target().locked(handle);
}

std::int16_t MappedFileOps::close(std::int16_t handle) {
  // A file cut by another program below what was copied into its map has
  // lost those bytes (within the page that holds the new end, without a
  // fault): the close says so instead of the writes having succeeded.
  bool lost = false;
  if (handle > 0 && static_cast<std::size_t>(handle) < maps_.size()) {
    Mapping& m = maps_[static_cast<std::size_t>(handle)];
    std::int64_t length = 0;
    lost = m.cut || (m.written > 0 && (target().length(handle, length) != 0 || length < m.written));
  }
  forget(handle);
  std::int16_t err = target().close(handle);
  return err == 0 && lost ? std::int16_t{162} : err;
}

std::int16_t MappedFileOps::read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                                    std::size_t& done) {
  if (handle > 0 && position >= 0 && count > 0) {
    Mapping& m = static_cast<std::size_t>(handle) < maps_.size() ? maps_[static_cast<std::size_t>(handle)] : mapping(handle);
    std::int64_t end = position + static_cast<std::int64_t>(count);
    // Mapped and known to hold the bytes: the copy at once.
    if ((m.base && end <= m.known && static_cast<std::size_t>(end) <= m.mapped) || covers(handle, m, end)) {
      const char* base = static_cast<const char*>(m.base);
      if (guarded_copy(buffer, base + position, count, base, m.mapped)) {
        done = count;
        return 0;
      }
      // The file is shorter than it was, or its pages cannot be read.
      if (m.written > 0) m.cut = true;
      m.known = -1;
    }
  }
  return target().read_at(handle, position, buffer, count, done);
}

std::int16_t MappedFileOps::write_at(std::int16_t handle, std::int64_t position, const void* buffer,
                                     std::size_t count, std::size_t& done) {
  if (handle > 0 && position >= 0 && count > 0) {
    Mapping& m = mapping(handle);
    std::int64_t end = position + static_cast<std::int64_t>(count);
    if (covers(handle, m, end) && m.writable) {
      char* base = static_cast<char*>(m.base);
      if (guarded_copy(base + position, buffer, count, base, m.mapped)) {
        if (end > m.written) m.written = end;
        done = count;
        return 0;
      }
      if (m.written > 0) m.cut = true;
      // No block for a hole on a full disk, an I/O error, or a file cut
      // short: pwrite tells which, and its result decides.
      m.known = -1;
    }
  }
  std::int16_t err = target().write_at(handle, position, buffer, count, done);
  if (handle > 0 && static_cast<std::size_t>(handle) < maps_.size()) {
    Mapping& m = maps_[static_cast<std::size_t>(handle)];
    std::int64_t end = position + static_cast<std::int64_t>(done);
    if (m.known >= 0 && end > m.known) m.known = end;
  }
  return err;
}

std::int16_t MappedFileOps::length(std::int16_t handle, std::int64_t& length) {
  if (handle > 0 && static_cast<std::size_t>(handle) < maps_.size()) {
    const Mapping& m = maps_[static_cast<std::size_t>(handle)];
    if (m.locked && m.known >= 0 && !m.cut) {
      length = m.known;
      return 0;
    }
  }
  std::int16_t err = target().length(handle, length);
  if (err == 0 && handle > 0 && static_cast<std::size_t>(handle) < maps_.size()) {
    Mapping& m = maps_[static_cast<std::size_t>(handle)];
    if (length < m.written) m.cut = true;
    m.known = length;
  }
  return err;
}

std::size_t MappedFileOps::mapped_bytes() const {
  std::size_t total = 0;
  for (const Mapping& m : maps_) total += m.base ? m.mapped : 0;
  return total;
}

}  // namespace platform
