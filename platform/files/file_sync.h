// What a program that replaces files by rename needs from the host besides
// the renames: data and names flushed to the disk, and a claim on a
// directory of its own that other runs can test without waiting.
#pragma once

#include <string>
#include <system_error>

namespace platform {

// Flushes a file's or a directory's data and metadata to the disk (for a
// directory: the names in it, so a rename or a new file outlives a power
// cut). Host paths, not DOS names.
std::error_code sync_path(const std::string& host_path);

// An exclusive open-file-description lock on a file of the claimant's own
// (created when missing), held until the object goes or the process ends,
// however it ends. Another process finds out at once whether a claim is
// held; nobody waits for one.
class Claim {
 public:
  Claim() = default;
  ~Claim() { release(); }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  // Takes the claim: {} when taken, else why not (EWOULDBLOCK when another
  // process holds it).
  std::error_code take(const std::string& host_path);
  void release();

 private:
  int fd_ = -1;
};

// Whether another process holds a claim on the file (false when there is no
// such file or nobody holds it).
bool claim_held(const std::string& host_path);

}  // namespace platform
