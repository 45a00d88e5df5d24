// The replace lock's parts that are the same on both hosts.
#include "platform/files/dos_name.h"
#include "platform/files/file_lock.h"

namespace platform {

ReplaceLock& ReplaceLock::operator=(ReplaceLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

std::int16_t ReplaceLock::lock(std::string_view dos_name) {
  release();
  HostName host = dos_host_name(dos_name);
  if (host.error) return host.error;
  path_ = host.path;
  return lock_host(host.path);
}

std::int16_t ReplaceLock::relock() { return held() ? relock_host() : 0; }

}  // namespace platform
