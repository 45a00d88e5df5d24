#include "platform/process/standard_input.h"

#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/process/signals.h"

namespace platform {

InputRead read_standard_input(char* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&ending, sig);
  for (;;) {
    sigprocmask(SIG_BLOCK, &ending, &before);
    bool caught = signals_caught() != 0;
    int ready = 0;
    if (!caught) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(0, &readable);
      // Lets the signals in for the wait alone: one held back since the
      // flag was looked at ends the wait at once.
      ready = pselect(1, &readable, nullptr, nullptr, nullptr, &before);
    }
    int wait_error = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (caught || signals_caught()) return InputRead::interrupted;
    if (ready < 0) {
      if (wait_error == EINTR) continue;  // a signal that is not caught, handled
      // No wait to be had (not a descriptor select takes): read and see.
    }
    ssize_t n = ::read(0, buffer, capacity);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return InputRead::data;
    }
    if (n == 0) return InputRead::end;
    if (errno == EINTR || errno == EAGAIN) continue;
    return InputRead::failed;
  }
}

}  // namespace platform
