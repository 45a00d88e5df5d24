// The PC's host devices on a POSIX host: FIONREAD on the keyboard,
// clock_nanosleep for the wait, /dev/tty for the console.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "pc/backends/host_devices.h"

namespace platform {

bool HostKeyboard::key_waiting() {
  terminal_.refresh();  // a key typed once the show is back in the foreground is seen
  int count = 0;
  if (ioctl(fd_, FIONREAD, &count) == 0) return count > 0;
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    off_t at = lseek(fd_, 0, SEEK_CUR);
    return at >= 0 && at < st.st_size;
  }
  return false;
}

void HostClock::wait(std::uint16_t ms) {
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void FdSink::write(std::string_view text) { write_all(fd_, text); }

HostConsole::HostConsole() : tty_fd_(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) {}

HostConsole::~HostConsole() {
  if (tty_fd_ >= 0) ::close(tty_fd_);
}

void HostConsole::write(std::string_view text) { write_all(tty_fd_ >= 0 ? tty_fd_ : 2, text); }

}  // namespace platform
