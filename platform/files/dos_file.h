// DOS file services through handles, on host files.
//
// Every call returns 0 or the DOS error number (see dos_name.h). Handles are
// small positive numbers as DOS gives them: never below 5, since 0 to 4 are
// DOS's standard devices (and 0 means "no file" to callers that keep
// handles). Files are opened in binary mode and are not inherited by
// programs this one starts.
//
// All access goes through the FileOps interface, so tests can put a fake in
// its place and make any single operation fail or come up short.
//
// The host's files are opened without blocking, only as regular files (DOS
// error 5 for anything else: a FIFO, a device, a directory), and locked
// against other programs for as long as they are open (file_lock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

enum class DosAccess { read_only, read_write };

// Which file a name leads to, so that two names can be told to be one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Creates the file, or truncates an existing one; opened read-write.
  virtual std::int16_t create(std::string_view dos_name, std::int16_t& handle) = 0;
  // Opens an existing file; never creates one.
  virtual std::int16_t open(std::string_view dos_name, DosAccess access, std::int16_t& handle) = 0;
  virtual std::int16_t close(std::int16_t handle) = 0;
  // One positioned transfer each; `done` is how many bytes moved.
  virtual std::int16_t read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                               std::size_t& done) = 0;
  virtual std::int16_t write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                                std::size_t& done) = 0;
  // A transfer at the handle's own file position, which it advances.
  virtual std::int16_t read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) = 0;
  virtual std::int16_t length(std::int16_t handle, std::int64_t& length) = 0;
  // Whether the file open at `handle` is locked against the other programs
  // of the package for as long as it is open (file_lock.h), so that what it
  // holds changes only by this process's writes. False unless the host took
  // a lock of the handle's own: where it cannot lock, for a reader let in
  // beside this process's own writer, and for any file a fake does not say.
  virtual bool locked(std::int16_t handle);
  // The file `dos_name` leads to now: 0, or the DOS error (2 when there is
  // none). Unless a fake says otherwise, the host's file.
  virtual std::int16_t identify(std::string_view dos_name, FileIdentity& id);
};

// The host's files: positioned reads from a memory map where one can be
// made (mapped_file.h), unless HOLV_MMAP=0; everything else system calls.
FileOps& host_file_ops();
// The host's files through system calls alone (pread, pwrite).
FileOps& system_file_ops();

// Closes every host file that is open, as at program start: for tests and
// fuzzers that run many programs' worth of calls in one process.
void close_all_files();

// The FileOps in force; host_file_ops() unless a UseFileOps has put another
// one in.
FileOps& file_ops();

// Forwards every call to a target, the host's files unless told otherwise.
// A decoration derives from it and overrides only the calls it changes.
class ForwardingFileOps : public FileOps {
 public:
  explicit ForwardingFileOps(FileOps& target = host_file_ops()) : target_(&target) {}

  std::int16_t create(std::string_view dos_name, std::int16_t& handle) override {
    return target_->create(dos_name, handle);
  }
  std::int16_t open(std::string_view dos_name, DosAccess access, std::int16_t& handle) override {
    return target_->open(dos_name, access, handle);
  }
  std::int16_t close(std::int16_t handle) override { return target_->close(handle); }
  std::int16_t read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                       std::size_t& done) override {
    return target_->read_at(handle, position, buffer, count, done);
  }
  std::int16_t write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                        std::size_t& done) override {
    return target_->write_at(handle, position, buffer, count, done);
  }
  std::int16_t read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) override {
    return target_->read(handle, buffer, count, done);
  }
  std::int16_t length(std::int16_t handle, std::int64_t& length) override { return target_->length(handle, length); }
  std::int16_t identify(std::string_view dos_name, FileIdentity& id) override { return target_->identify(dos_name, id); }
  bool locked(std::int16_t handle) override { return target_->locked(handle); }

  FileOps& target() const { return *target_; }

 private:
  FileOps* target_;
};

// Puts a FileOps in force for the life of the object; the one in force
// before comes back however the scope ends. The only way to change it, so
// that no early return can leave a dead object in force.
class UseFileOps {
 public:
  explicit UseFileOps(FileOps& ops);
  ~UseFileOps();
  UseFileOps(const UseFileOps&) = delete;
  UseFileOps& operator=(const UseFileOps&) = delete;

 private:
  FileOps* previous_;
};

}  // namespace platform
