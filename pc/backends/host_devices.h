// The emulated PC's keyboard, clock and text outputs on this host.
#pragma once

#include <string_view>

#include "pc/devices.h"
#include "platform/process/terminal_guard.h"

namespace platform {

// The keyboard on a file descriptor (standard input): a key is waiting while
// a byte can be read from it; end of input is no key. Nothing is ever read.
//
// A terminal is switched to non-canonical input without echo, signals kept
// (terminal_guard.h: put back at every end and every stop, set again in the
// foreground), so Ctrl-C stays SIGINT, which is Ctrl-Break here: the first
// one sets the break, a second before the program has ended puts the
// terminal back and ends it at once (signals.h).
//
// One HostKeyboard at a time: signal handlers are process-wide.
class HostKeyboard final : public Keyboard {
 public:
  explicit HostKeyboard(int fd = 0);
  ~HostKeyboard() override;
  HostKeyboard(const HostKeyboard&) = delete;
  HostKeyboard& operator=(const HostKeyboard&) = delete;

  // Puts the terminal back and lets Ctrl-C end the program again; the break
  // seen so far stays. Later calls do nothing.
  void restore();

  bool key_waiting() override;
  bool break_pressed() override;

 private:
  int fd_;
  TerminalGuard terminal_;
  bool restored_ = false;
  bool broken_ = false;
};

// The real clock: the wait lasts its time even when a signal comes.
class HostClock final : public Clock {
 public:
  void wait(std::uint16_t ms) override;
};

// Writes to a descriptor it does not own; failures are ignored, as a
// console's are.
class FdSink final : public TextSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view text) override;

 private:
  int fd_;
};

// The console: the terminal (/dev/tty) when there is one, else standard error.
class HostConsole final : public TextSink {
 public:
  HostConsole();
  ~HostConsole() override;
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;
  void write(std::string_view text) override;

 private:
  int tty_fd_;  // -1 when standard error stands in
};

}  // namespace platform
