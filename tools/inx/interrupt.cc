// Input, output and signals for the commands that change index files: they
// catch the interrupting signals and look at the flag between library
// calls, so a file is never left halfway through a call.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/process/signals.h"
#include "platform/process/standard_input.h"
#include "platform/text/message_output.h"
#include "tools/inx/inx.h"

namespace inx {

void catch_interruptions() {
  platform::signals_catch(SIGINT);
  platform::signals_catch(SIGTERM);
#ifdef SIGHUP
  platform::signals_catch(SIGHUP);
#endif
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP: return "SIGHUP";
#endif
    default: return "signal " + std::to_string(sig);
  }
}

namespace {

// The program's own standard input is read through the platform's read,
// which never misses a signal that comes just before the wait; a stream a
// test has put behind std::cin is read as it is.
std::streambuf* const program_input = std::cin.rdbuf();

struct InputBuffer {
  char bytes[65536];
  std::size_t at = 0, end = 0;
};

// The next byte, or -1 at the end of input, or -2 when a caught signal
// broke off the wait for it.
int next_byte(InputBuffer& in) {
  if (std::cin.rdbuf() != program_input) {
    int c = std::cin.rdbuf()->sbumpc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<unsigned char>(c);
  }
  while (in.at == in.end) {
    in.at = in.end = 0;
    switch (platform::read_standard_input(in.bytes, sizeof in.bytes, in.end)) {
      case platform::InputRead::data: break;
      case platform::InputRead::interrupted: return -2;
      case platform::InputRead::end:
      case platform::InputRead::failed: return -1;
    }
  }
  return static_cast<unsigned char>(in.bytes[in.at++]);
}

}  // namespace

LineRead read_line(std::string& line) {
  static InputBuffer in;
  static std::string partial;  // a line that a signal broke off, kept for the next call
  static bool overlong = false;  // the line being read went past the limit: skipped to its end
  line.swap(partial);
  partial.clear();
  for (;;) {
    int c = next_byte(in);
    if (c == -2) {
      partial.swap(line);
      line.clear();
      return LineRead::interrupted;
    }
    if (c == -1) {
      if (overlong) break;
      if (!line.empty()) break;  // a last line without a line end
      return LineRead::end;
    }
    if (c == '\n') break;
    if (overlong) continue;
    // No line of ours comes near this; an endless one (/dev/zero) must not
    // take all memory.
    if (line.size() >= longest_line) {
      overlong = true;
      line.clear();
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
  if (overlong) {
    overlong = false;
    line.clear();
    return LineRead::too_long;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();  // written on DOS
  return LineRead::line;
}

// Standard output is unbuffered while a command runs (see unbuffered_output),
// so fwrite says how much reached the file and a write broken off by a
// signal goes on where it stopped. Once a signal has been caught the rest is
// given up: the program is ending, and a reader that stopped reading must
// not keep it alive.
namespace {
int output_error = 0;
}

void put_out(std::string_view text) {
  // A console is given the text wide (whole, so the counting below is not
  // for it); its reason for a failure is not an errno.
  if (platform::text_goes_wide(stdout)) {
    if (!platform::write_text(stdout, text) && !output_error) output_error = EIO;
    return;
  }
  while (!text.empty()) {
    errno = 0;
    std::size_t done = std::fwrite(text.data(), 1, text.size(), stdout);
    text.remove_prefix(done);
    if (text.empty()) return;
    if (errno != EINTR) {
      if (!output_error) output_error = errno ? errno : EIO;
      return;
    }
    if (platform::signals_caught()) return;
    std::clearerr(stdout);
  }
}

std::string output_failure() { return output_error ? std::strerror(output_error) : ""; }

void unbuffered_output() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef SIGPIPE
  // A reader that went away is a failed write to see, not the end of a
  // program with files half changed.
  platform::signals_ignore(SIGPIPE);
#endif
}

}  // namespace inx
