/*
 * Passes each file call on to the ForwardingFileOps base while logging it, and turns one chosen
 * call into an error or a short transfer. Each operation first goes through arrive, which appends
 * the log entry and decides whether this call fails, and ends in done_with, which fills in that
 * entry's result. An injected error leaves the base uncalled, except for close.
 */
#include "testing/recording_files.h"

namespace testing_support {
namespace {

std::int16_t fault_of(FileCall kind) {
  switch (kind) {
    case FileCall::create: return 5;
    case FileCall::open: return 2;
    case FileCall::close: return 6;
    case FileCall::read_at:
    case FileCall::read: return 161;
    case FileCall::write_at:
    case FileCall::length: return 162;
  }
  return 161;
}

// A transfer that comes up one byte short.
std::size_t shorter(std::size_t count) { return count ? count - 1 : 0; }

}  // namespace

// Earlier calls count towards nth: after two reads, fail(FileCall::read, 3) hits the next one,
// while an nth already passed never fires. A second fail replaces the first.
void RecordingFiles::fail(FileCall kind, int nth, bool short_transfer) {
  failing_kind_set_ = true;
  failing_kind_ = kind;
  failing_nth_ = nth;
  short_transfer_ = short_transfer;
}

bool RecordingFiles::arrive(RecordedCall call) {
  // Runs before the call is logged or counted, so the callback sees the log without it and a
  // result still 0. The failing call itself does not trigger it, as failed_at_ is set further
  // down.
  if (failed_at_ >= 0 && after_failure) after_failure(call);
  FileCall kind = call.kind;
  log_.push_back(std::move(call));
  // The enum value is the index, so a new FileCall needs a larger counts_.
  int nth = ++counts_[static_cast<int>(kind)];
  bool fails = failing_kind_set_ && kind == failing_kind_ && nth == failing_nth_;
  if (fails) failed_at_ = static_cast<long>(log_.size()) - 1;
  return fails;
}

std::int16_t RecordingFiles::done_with(std::int16_t result) {
  // Relies on the last entry being the current call: nothing may be logged between arrive and
  // here.
  log_.back().result = result;
  return result;
}

std::int16_t RecordingFiles::create(std::string_view dos_name, std::int16_t& handle) {
  if (arrive(RecordedCall(FileCall::create))) return done_with(fault_of(FileCall::create));
  std::int16_t r = ForwardingFileOps::create(dos_name, handle);
  if (!r) log_.back().handle = handle;
  return done_with(r);
}

std::int16_t RecordingFiles::open(std::string_view dos_name, platform::DosAccess access, std::int16_t& handle) {
  if (arrive(RecordedCall(FileCall::open))) return done_with(fault_of(FileCall::open));
  std::int16_t r = ForwardingFileOps::open(dos_name, access, handle);
  if (!r) log_.back().handle = handle;
  return done_with(r);
}

std::int16_t RecordingFiles::close(std::int16_t handle) {
  bool fails = arrive(RecordedCall(FileCall::close, handle));
  // Forwarded even when failing, so the handle does not stay open; the injected error then
  // replaces the base's result.
  std::int16_t r = ForwardingFileOps::close(handle);
  return done_with(fails ? fault_of(FileCall::close) : r);
}

std::int16_t RecordingFiles::read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                                     std::size_t& done) {
  if (arrive(RecordedCall(FileCall::read_at, handle, position, count))) {
    if (!short_transfer_) return done_with(fault_of(FileCall::read_at));
    // The log keeps the full count: a short read of 512 is logged as 512 but asks the base for
    // 511.
    return done_with(ForwardingFileOps::read_at(handle, position, buffer, shorter(count), done));
  }
  return done_with(ForwardingFileOps::read_at(handle, position, buffer, count, done));
}

std::int16_t RecordingFiles::write_at(std::int16_t handle, std::int64_t position, const void* buffer,
                                      std::size_t count, std::size_t& done) {
  if (arrive(RecordedCall(FileCall::write_at, handle, position, count, std::string(static_cast<const char*>(buffer), count)))) {
    // Nothing is written and done is left untouched here.
    if (!short_transfer_) return done_with(fault_of(FileCall::write_at));
    return done_with(ForwardingFileOps::write_at(handle, position, buffer, shorter(count), done));
  }
  return done_with(ForwardingFileOps::write_at(handle, position, buffer, count, done));
}

std::int16_t RecordingFiles::read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) {
  if (arrive(RecordedCall(FileCall::read, handle, 0, count))) {
    if (!short_transfer_) return done_with(fault_of(FileCall::read));
    return done_with(ForwardingFileOps::read(handle, buffer, shorter(count), done));
  }
  return done_with(ForwardingFileOps::read(handle, buffer, count, done));
}

std::int16_t RecordingFiles::length(std::int16_t handle, std::int64_t& length) {
  if (arrive(RecordedCall(FileCall::length, handle))) return done_with(fault_of(FileCall::length));
  return done_with(ForwardingFileOps::length(handle, length));
}

}  // namespace testing_support
