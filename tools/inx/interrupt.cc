// Input, output and signals for the commands that change index files: they
// catch the interrupting signals and look at the flag between library
// calls, so a file is never left halfway through a call.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/signals.h"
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

// Standard input is read through std::cin's buffer (stdin's own, or one a
// test has put there). A caught signal breaks off a wait for input: that
// read fails with EINTR, which is no end of input.
LineRead read_line(std::string& line) {
  line.clear();
  std::streambuf* in = std::cin.rdbuf();
  for (;;) {
    errno = 0;
    int c = in->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      if (errno == EINTR && std::ferror(stdin)) {
        std::clearerr(stdin);
        if (platform::signals_caught()) return LineRead::interrupted;
        continue;
      }
      if (!line.empty()) break;  // a last line without a line end
      return LineRead::end;
    }
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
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
