#include "tools/inx/new_file.h"

#include <filesystem>
#include <system_error>

#include "index/check.h"
#include "platform/files/dos_name.h"
#include "platform/files/file_lock.h"
#include "platform/files/replace_file.h"

namespace inx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view tag = "inx";

// Where a new file for `host` goes: the file a symbolic link leads to, so
// the link stays and its target is replaced.
fs::path replaced_path(const fs::path& host, std::error_code& ec) {
  fs::path path = fs::absolute(host, ec);
  if (ec) return {};
  std::error_code missing;  // a file that is not there yet is no error
  if (fs::is_symlink(fs::symlink_status(path, missing))) path = fs::weakly_canonical(path, ec);
  return path;
}

}  // namespace

NewFile::~NewFile() { discard(); }

std::string NewFile::prepare(std::string_view target) {
  platform::HostName host = platform::dos_host_name(target);
  if (host.error) return "path not found";
  std::error_code ec;
  fs::path path = replaced_path(host.path, ec);
  if (ec) return ec.message();
  std::error_code missing;
  fs::file_status status = fs::status(path, missing);
  if (fs::exists(status) && !fs::is_regular_file(status))
    return fs::is_directory(status) ? "a directory, not an index file" : "not a regular file";
  target_ = path.string();
  // A killed run's leftovers for this name go first.
  platform::remove_stale_temporaries(target_, tag);
  temporary_ = platform::temporary_beside(target_, tag);
  platform::remove_at_end(temporary_);
  pending_ = true;
  return "";
}

std::string NewFile::commit() {
  std::error_code ec, missing;
  fs::file_status old = fs::status(target_, missing);
  if (fs::exists(old)) {
    fs::permissions(temporary_, old.permissions(), fs::perm_options::replace, ec);
    if (ec) return temporary_ + ": " + ec.message();
  }
  // The old file is held from before the rename until after it, so no other
  // program of the package is reading or changing it as it is replaced (one
  // waiting for it then finds the new file).
  platform::ReplaceLock hold;
  if (std::int16_t err = hold.lock(target_)) return "cannot lock it: " + index_inspect::dos_error_text(err);
  std::string error = platform::replace_by_rename(temporary_, target_);
  if (!error.empty()) return error;
  platform::forget_at_end();
  pending_ = false;
  return "";
}

void NewFile::discard() {
  if (!pending_) return;
  std::error_code ec;
  fs::remove(temporary_, ec);
  platform::forget_at_end();
  pending_ = false;
}

}  // namespace inx
