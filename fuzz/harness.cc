#include "fuzz/harness.h"

#include <setjmp.h>
#include <unwind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace fuzzing {

// ---- Files in memory ------------------------------------------------------

namespace {
constexpr std::int16_t file_not_found = 2;
constexpr std::int16_t no_handle = 4;
constexpr std::int16_t access_denied = 5;
constexpr std::int16_t bad_handle = 6;
}  // namespace

MemoryFiles::MemoryFiles() = default;

MemoryFiles::~MemoryFiles() = default;

std::string MemoryFiles::fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return folded;
}

void MemoryFiles::put(std::string_view name, std::string_view bytes) { files_[fold(name)] = std::string(bytes); }

bool MemoryFiles::has(std::string_view name) const { return files_.count(fold(name)) != 0; }

const std::string& MemoryFiles::bytes(std::string_view name) const { return files_.at(fold(name)); }

MemoryFiles::Open* MemoryFiles::find(std::int16_t handle) {
  auto at = handles_.find(handle);
  return at == handles_.end() ? nullptr : &at->second;
}

std::int16_t MemoryFiles::next_handle() {
  for (std::int16_t h = 5; h < 255; ++h)
    if (!handles_.count(h)) return h;
  return 0;
}

std::int16_t MemoryFiles::create(std::string_view name, std::int16_t& handle) {
  std::int16_t h = next_handle();
  if (!h) return no_handle;
  files_[fold(name)].clear();
  handles_[h] = Open{fold(name), 0, true};
  handle = h;
  return 0;
}

std::int16_t MemoryFiles::open(std::string_view name, platform::DosAccess access, std::int16_t& handle) {
  if (!files_.count(fold(name))) return file_not_found;
  std::int16_t h = next_handle();
  if (!h) return no_handle;
  handles_[h] = Open{fold(name), 0, access == platform::DosAccess::read_write};
  handle = h;
  return 0;
}

std::int16_t MemoryFiles::close(std::int16_t handle) { return handles_.erase(handle) ? 0 : bad_handle; }

std::int16_t MemoryFiles::read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                                  std::size_t& done) {
  done = 0;
  Open* o = find(handle);
  if (!o) return bad_handle;
  const std::string& f = files_[o->name];
  if (position < 0) return access_denied;
  if (static_cast<std::uint64_t>(position) >= f.size()) return 0;
  done = std::min(count, f.size() - static_cast<std::size_t>(position));
  std::memcpy(buffer, f.data() + position, done);
  return 0;
}

std::int16_t MemoryFiles::write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                                   std::size_t& done) {
  done = 0;
  Open* o = find(handle);
  if (!o) return bad_handle;
  if (!o->writable || position < 0) return access_denied;
  std::string& f = files_[o->name];
  auto at = static_cast<std::size_t>(position);
  if (f.size() < at + count) f.resize(at + count, '\0');
  std::memcpy(f.data() + at, buffer, count);
  done = count;
  return 0;
}

std::int16_t MemoryFiles::read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) {
  Open* o = find(handle);
  if (!o) {
    done = 0;
    return bad_handle;
  }
  std::int16_t r = read_at(handle, o->position, buffer, count, done);
  o->position += static_cast<std::int64_t>(done);
  return r;
}

std::int16_t MemoryFiles::length(std::int16_t handle, std::int64_t& length) {
  Open* o = find(handle);
  if (!o) return bad_handle;
  length = static_cast<std::int64_t>(files_[o->name].size());
  return 0;
}

std::int16_t MemoryFiles::identify(std::string_view name, platform::FileIdentity& id) {
  if (!files_.count(fold(name))) return file_not_found;
  id = platform::FileIdentity{0, std::hash<std::string>{}(fold(name))};
  return 0;
}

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
