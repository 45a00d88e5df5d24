// A decoration of any FileOps (the host's files unless told) that records
// every call and can make one of them fail, for tests of what a program
// does when the disc fails it: an error, or a transfer that comes up short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/dos_file.h"

namespace testing_support {

enum class FileCall { create, open, close, read_at, write_at, read, length };

struct RecordedCall {
  explicit RecordedCall(FileCall k, std::int16_t h = 0, std::int64_t p = 0, std::size_t c = 0, std::string b = {})
      : kind(k), handle(h), position(p), count(c), bytes(std::move(b)) {}
  FileCall kind;
  std::int16_t handle = 0;    // for create and open, the handle given (0 when refused)
  std::int64_t position = 0;  // of a positioned transfer
  std::size_t count = 0;      // bytes asked for
  std::string bytes;          // what a write_at was given
  std::int16_t result = 0;
};

class RecordingFiles : public platform::ForwardingFileOps {
 public:
  using ForwardingFileOps::ForwardingFileOps;

  // Every call so far, in order, the failed one too.
  const std::vector<RecordedCall>& log() const { return log_; }
  int calls(FileCall kind) const { return counts_[static_cast<int>(kind)]; }

  // Makes call number `nth` (from 1) of `kind` fail, with the DOS error a
  // disc fault gives (create 5, open 2, close 6, reads 161, writes and
  // length 162), or, for a transfer with `short_transfer`, by moving one
  // byte fewer. A failing close has closed the handle, as on the host.
  void fail(FileCall kind, int nth, bool short_transfer = false);
  // Told of every call that comes after the failed one.
  std::function<void(const RecordedCall&)> after_failure;

  std::int16_t create(std::string_view dos_name, std::int16_t& handle) override;
  std::int16_t open(std::string_view dos_name, platform::DosAccess access, std::int16_t& handle) override;
  std::int16_t close(std::int16_t handle) override;
  std::int16_t read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                       std::size_t& done) override;
  std::int16_t write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                        std::size_t& done) override;
  std::int16_t read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) override;
  std::int16_t length(std::int16_t handle, std::int64_t& length) override;

 private:
  // Records the call; true when it is the one to fail.
  bool arrive(RecordedCall call);
  std::int16_t done_with(std::int16_t result);

  std::vector<RecordedCall> log_;
  int counts_[7] = {};
  bool failing_kind_set_ = false;
  FileCall failing_kind_ = FileCall::create;
  int failing_nth_ = 0;
  bool short_transfer_ = false;
  long failed_at_ = -1;  // index in the log of the failed call
};

}  // namespace testing_support
