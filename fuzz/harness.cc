#include "fuzz/harness.h"

#include <setjmp.h>
#include <unwind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace fuzzing {

// ---- Ends of the program ----------------------------------------------------

namespace {

struct Guard {
  bool armed = false;
  int code = 0;
  std::uintptr_t frame = 0;  // frame address of the function that set `resume`
  jmp_buf resume;
  _Unwind_Exception exception{};
};

Guard guard;

// Called for every frame on the way up, before its cleanups run. The frame
// of call_guarded is the first whose canonical frame address lies above
// call_guarded's own frame pointer: every frame below it has been cleaned up
// by then, and the jump back leaves nothing behind.
_Unwind_Reason_Code stop_at_guard(int, _Unwind_Action actions, _Unwind_Exception_Class, _Unwind_Exception*,
                                  _Unwind_Context* context, void*) {
  if ((actions & _UA_END_OF_STACK) || _Unwind_GetCFA(context) > guard.frame) longjmp(guard.resume, 1);
  return _URC_NO_REASON;
}

__attribute__((noinline)) bool call_guarded(void (*body)(void*), void* context) {
  guard.frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (setjmp(guard.resume) != 0) return true;
  guard.armed = true;
  body(context);
  guard.armed = false;
  return false;
}

// Standard output and error as memory streams for the life of the object.
class CaughtOutput {
 public:
  CaughtOutput() : saved_out_(stdout), saved_err_(stderr) {
    std::fflush(stdout);
    std::fflush(stderr);
    stdout = open_memstream(&out_, &out_size_);
    stderr = open_memstream(&err_, &err_size_);
    if (!stdout || !stderr) std::abort();
  }
  void finish(Outcome& o) {
    std::fclose(stdout);
    std::fclose(stderr);
    stdout = saved_out_;
    stderr = saved_err_;
    o.out.assign(out_, out_size_);
    o.err.assign(err_, err_size_);
    std::free(out_);
    std::free(err_);
  }

 private:
  FILE* saved_out_;
  FILE* saved_err_;
  char* out_ = nullptr;
  char* err_ = nullptr;
  std::size_t out_size_ = 0, err_size_ = 0;
};

}  // namespace

Outcome run_guarded(void (*body)(void*), void* context) {
  Outcome o;
  CaughtOutput caught;
  guard.code = 0;
  o.exited = call_guarded(body, context);
  guard.armed = false;
  o.code = guard.code;
  caught.finish(o);
  return o;
}

bool is_index_fatal_report(std::string_view out) {
  static const char* const messages[] = {"ERROR - CANNOT OPEN/CLOSE FILE", "ERROR WHILE READING FILE",
                                         "ERROR WHILE WRITING FILE"};
  if (out.substr(0, 3) != "\n  ") return false;
  out.remove_prefix(3);
  bool known = false;
  for (std::string_view m : messages) {
    if (out.substr(0, m.size()) == m) {
      out.remove_prefix(m.size());
      known = true;
      break;
    }
  }
  constexpr std::string_view label = " - Record Number ";
  if (!known || out.substr(0, label.size()) != label) return false;
  out.remove_prefix(label.size());
  if (!out.empty() && out[0] == '-') out.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < out.size() && out[digits] >= '0' && out[digits] <= '9') ++digits;
  if (digits == 0 || digits > 10 || (digits > 1 && out[0] == '0')) return false;
  return out.substr(digits) == "\n";
}

void note(const std::string& what) {
  static const bool showing = std::getenv("HOLV_FUZZ_SHOW") != nullptr;
  if (showing) dprintf(2, "%s\n", what.c_str());
}

void fail(const std::string& what) {
  // Straight to descriptor 2: standard error may be a caught stream now.
  dprintf(2, "\nfuzz property broken: %s\n", what.c_str());
  std::abort();
}

std::string printable(std::string_view bytes, std::size_t limit) {
  std::string s;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    }
  }
  if (bytes.size() > limit) s += "...";
  return s;
}

}  // namespace fuzzing

// The linker sends every call of exit() here (-Wl,--wrap=exit).
extern "C" [[noreturn]] void __real_exit(int code);

extern "C" [[noreturn]] void __wrap_exit(int code) {
  using fuzzing::guard;
  if (!guard.armed) __real_exit(code);
  guard.armed = false;
  guard.code = code;
  std::memset(&guard.exception, 0, sizeof guard.exception);
  std::memcpy(&guard.exception.exception_class, "HOLVexit", 8);
  _Unwind_ForcedUnwind(&guard.exception, fuzzing::stop_at_guard, nullptr);
  std::abort();  // the unwinder found no way back
}
