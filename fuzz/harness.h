// What every fuzz target shares: files in memory behind the FileOps seam, and
// a way to run code that may end the program.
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
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/dos_file.h"

namespace fuzzing {

// Files held in memory, by DOS name without regard to case. Reads and
// writes never fail; handles start at 5 as DOS gives them.
class MemoryFiles final : public platform::FileOps {
 public:
  MemoryFiles();
  ~MemoryFiles() override;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  void put(std::string_view name, std::string_view bytes);
  bool has(std::string_view name) const;
  const std::string& bytes(std::string_view name) const;
  int open_handles() const { return static_cast<int>(handles_.size()); }

  std::int16_t create(std::string_view name, std::int16_t& handle) override;
  std::int16_t open(std::string_view name, platform::DosAccess access, std::int16_t& handle) override;
  std::int16_t close(std::int16_t handle) override;
  std::int16_t read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                       std::size_t& done) override;
  std::int16_t write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                        std::size_t& done) override;
  std::int16_t read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) override;
  std::int16_t length(std::int16_t handle, std::int64_t& length) override;
  // One file per name without regard to case.
  std::int16_t identify(std::string_view name, platform::FileIdentity& id) override;

 private:
  struct Open {
    std::string name;
    std::int64_t position = 0;
    bool writable = false;
  };
  static std::string fold(std::string_view name);
  Open* find(std::int16_t handle);
  std::int16_t next_handle();

  std::map<std::string, std::string> files_;
  std::map<std::int16_t, Open> handles_;
  platform::UseFileOps in_force_{*this};
};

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
