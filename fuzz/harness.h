// What every fuzz target shares: a way to run code that may end the program
// (the files in memory they use are testing/memory_files.h).
//
// The programs end on purpose in places (the index library's fatal report
// exits with 1, `inx script` refuses a line with 2). A target must see such
// an end as an outcome of its input, not lose the process to it, and the
// libraries must stay as they are. So the fuzz build links every target
// with -Wl,--wrap=exit: while run_guarded runs its body, a call of exit()
// unwinds the body's frames (running their destructors, so nothing leaks)
// back to run_guarded, which reports the exit code; outside it, exit() is
// the real one. (Objects alive in the very frame that calls exit(), or in a
// caller that the compiler knows cannot be unwound through, are not
// destroyed, as they would not be by a real exit; the code under test calls
// exit() only from small reporting functions that hold none.) Standard output and standard error of the body are caught
// as text, so a target can check what the program printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fuzzing {

struct Outcome {
  bool exited = false;  // the body called exit()
  int code = 0;         // its exit code
  std::string out;      // what the body wrote to standard output
  std::string err;      // and to standard error
};

// Runs `body(context)` as described above. Not reentrant.
Outcome run_guarded(void (*body)(void* context), void* context);

template <typename F>
Outcome run_guarded(F&& body) {
  using Body = std::remove_reference_t<F>;
  return run_guarded([](void* f) { (*static_cast<Body*>(f))(); }, &body);
}

// Whether `out` is exactly one fatal report of the index library:
// "\n  MESSAGE - Record Number N\n" with one of its three messages.
bool is_index_fatal_report(std::string_view out);

// Reports a broken property of the code under test, with the input's
// context, and aborts so that the fuzzer keeps the input as a crash.
[[noreturn]] void fail(const std::string& what);

// With HOLV_FUZZ_SHOW set, tells on standard error what an input did, so a
// run over a corpus shows what each case is (a target calls it once per input).
void note(const std::string& what);

// Shows bytes as text for failure messages: printable ASCII as it is,
// anything else as \xHH; cut after `limit` bytes.
std::string printable(std::string_view bytes, std::size_t limit = 200);

}  // namespace fuzzing
