// Files held in memory behind the FileOps seam, for tests, fuzzers and the
// benchmark audit: nothing touches the disc, and every run starts from the
// same files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/files/dos_file.h"

namespace testing_support {

// Files by DOS name without regard to case ('\' and '/' alike). Reads and
// writes never fail; handles start at 5 as DOS gives them. Put it in force
// with platform::UseFileOps, or decorate it (RecordingFiles).
class MemoryFiles final : public platform::FileOps {
 public:
  void put(std::string_view name, std::string_view bytes);
  bool has(std::string_view name) const;
  const std::string& bytes(std::string_view name) const;
  int open_handles() const { return static_cast<int>(handles_.size()); }

  std::int16_t create(std::string_view name, std::int16_t& handle) override;
  std::int16_t open(std::string_view name, platform::DosAccess access, std::int16_t& handle) override;
  std::int16_t close(std::int16_t handle) override;
  std::int16_t read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                       std::size_t& done) override;
  std::int16_t write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                        std::size_t& done) override;
  std::int16_t read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) override;
  std::int16_t length(std::int16_t handle, std::int64_t& length) override;
  // Nothing but the program changes these files: every open one counts as
  // locked (put() on an open file is a change behind its back).
  bool locked(std::int16_t handle) override;
  // One file per name without regard to case.
  std::int16_t identify(std::string_view name, platform::FileIdentity& id) override;

 private:
  struct Open {
    std::string name;
    std::int64_t position = 0;
    bool writable = false;
  };
  static std::string fold(std::string_view name);
  Open* find(std::int16_t handle);
  std::int16_t next_handle();

  std::map<std::string, std::string> files_;
  std::map<std::int16_t, Open> handles_;
};

}  // namespace testing_support
