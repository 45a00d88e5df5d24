// Positioned reads and writes served from a shared memory map of the file
// (POSIX hosts).
//
// A decoration of the FileOps below it: every call goes to the target as it
// is, except that read_at copies from a read-only shared map of the file
// when the bytes asked for lie within what the file is known to hold. The
// map is made at a handle's first read and grown (mremap) when the file is
// known to have grown: by this process's own writes, or by a length query.
// The page cache is shared, so a copy from the map gives what pread would.
//
// Where the map cannot serve, pread does, and its result decides: a map
// refused (mmap or mremap failing), bytes beyond the known length (another
// program appended), and a copy that faults. A copy runs under a guard
// (a SIGBUS handler installed once, with SA_NODEFER, acting only on a fault
// at an address inside the map being copied during a guarded copy; any
// other fault goes to the handler that was there before): a file cut short
// by another process, or an I/O error under the map, then reads as pread
// reads it. What no map can see: when a cut falls inside the page that
// holds the new end, the bytes of that page behind the cut read as zeros
// without a fault, as the host gives them.
//
// Writes within the known length are copies into the map, under the same
// guard: a fault (no block for a hole on a full disk, an I/O error, a cut)
// is written again with pwrite, whose result decides. Bytes copied into the
// page that holds the end of a file another program has cut are lost
// without a fault: when the file is found shorter than what was copied (a
// fault, a length query, and always at close), the close fails (DOS error
// 162), so that the loss is never reported as success. Writes past it, such
// as appended nodes, stay pwrite, which keeps the file's length right; the
// length is never changed to make room. As with pwrite, the bytes reach the
// disk when the host writes its page cache back.
//
// A file locked against other programs (FileOps::locked) changes length only
// by this process's writes, which all pass here: its length, once known, is
// kept from them and a length query answered without asking the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files/dos_file.h"

namespace platform {

class MappedFileOps : public ForwardingFileOps {
 public:
  explicit MappedFileOps(FileOps& target);
  ~MappedFileOps() override;

  std::int16_t create(std::string_view dos_name, std::int16_t& handle) override;
  std::int16_t open(std::string_view dos_name, DosAccess access, std::int16_t& handle) override;
  std::int16_t close(std::int16_t handle) override;
  std::int16_t read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                       std::size_t& done) override;
  std::int16_t write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                        std::size_t& done) override;
  std::int16_t length(std::int16_t handle, std::int64_t& length) override;

  // The address space the maps take, for measurements.
  std::size_t mapped_bytes() const;

 protected:
  // The host's map calls, apart so that a test can make them fail; each
  // returns nullptr for a refusal.
  virtual void* map(int fd, std::size_t length, bool& writable);
  virtual void* remap(void* base, std::size_t old_length, std::size_t new_length);
  virtual void unmap(void* base, std::size_t length);

 private:
  struct Mapping {
    void* base = nullptr;     // nullptr: not mapped (yet, or refused)
    std::size_t mapped = 0;   // bytes of address space
    std::int64_t known = -1;  // bytes the file is known to hold; -1 unknown
    bool refused = false;     // the host would not map it: pread from now on
    bool writable = false;    // mapped for writing too (the file is open for it)
    std::int64_t written = 0; // the end of the bytes copied into the map
    bool cut = false;         // the file was found shorter than that: bytes lost
    bool locked = false;      // no other program changes the file while it is open
  };
  // Whether the map of `handle` covers [0, end), made or grown when the
  // file is known to hold that much.
  bool covers(std::int16_t handle, Mapping& m, std::int64_t end);
  Mapping& mapping(std::int16_t handle);
  void forget(std::int16_t handle);
  void opened(std::int16_t handle);

  std::vector<Mapping> maps_;  // by handle
};

// Whether index files are read through maps: yes unless HOLV_MMAP=0.
bool mapping_enabled();

}  // namespace platform
