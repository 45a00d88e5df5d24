// The one child-process runner on Windows: CreateProcess, with standard
// input from a file (never a pipe for bytes: wine's PeekNamedPipe fails on
// the pipes it makes of Unix ones), standard output and error caught in
// temporary files.
//
// Windows has no fork. A child that runs a body of the test's own is the
// test binary run again for that one test, as GoogleTest runs a death test:
// the re-run goes through the test up to the same child and runs its body
// there, with the child's standard handles. On its way it takes the test's
// own scratch directories (testing/files.h), and the children before that
// one give the results they gave in the test (one still running there, what
// it had written by then), without running again; so a
// test that sets up the same way each time (no clock, no process number in
// what it decides) gets the same child as on POSIX, as long as what it sets
// up again does not undo what an earlier child did to the files (a case
// with a child of its own sets up in a scratch directory of its own). A test that checks what
// each child left on disc cannot be replayed that way; it gives its
// children a role of the test program instead (testing/child_role.h). A
// terminal, signals and a process's state are POSIX only, and a test that
// needs them is not built for Windows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/win/win32_process.h"
#include "platform/win/win32_text.h"
#include "testing/child_role.h"
#include "testing/files.h"
#include "testing/process.h"

namespace testing_support {
namespace {

using platform::narrow;
using platform::widen;

// A file that goes when its last handle closes; inherited by the child.
HANDLE temporary_file() {
  wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"hlv", 0, name))
    throw std::runtime_error("no temporary file");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("no temporary file");
  return h;
}

// A name for a file of the test's own in the temporary folder.
std::string temporary_name() {
  wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"hlv", 0, name))
    throw std::runtime_error("no temporary file");
  return narrow(name);
}

// Everything written to `h` so far, read from the start without moving its
// position (a child may be writing there still).
std::string drain(HANDLE h) {
  std::string s;
  char buf[65536];
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(s.size());
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(s.size()) >> 32);
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, &at) || n == 0) return s;
    s.append(buf, n);
  }
}

// One argument as the C library's start-up splits it again.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, L'\\');
  return q + L"\"";
}

// The environment with the program's changes, sorted as Windows keeps it.
std::wstring environment_with(const std::vector<std::string>& changes) {
  std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> vars(
      [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    std::size_t eq = entry.find(L'=', 1);  // "=C:=C:\\" names a drive's directory
    if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const std::string& change : changes) {
    std::wstring c = widen(change);
    std::size_t eq = c.find(L'=');
    if (eq == std::wstring::npos)
      vars.erase(c);
    else
      vars[c.substr(0, eq)] = c.substr(eq + 1);
  }
  std::wstring out;
  for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
  return out + L'\0';
}

struct Running {
  HANDLE process = nullptr;
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  int early_exit = -1;                // 126 or 127 when the program never ran
  std::size_t index = 0;              // among the test's children
  std::optional<ChildResult> replay;  // in a re-run: what it gave in the test
  bool replay_running = false;        // and it was still running then
  std::string results_path;           // for a re-run: what the ones before gave
};
std::map<const Child*, Running> running;

// The test's children so far, and what each gave when it was waited for.
struct TestChildren {
  std::size_t count = 0;
  std::vector<std::optional<ChildResult>> results;
  ScratchNames scratch_at_start{};
};
TestChildren children;

// In a re-run for a child: which child, what the ones before it gave, and
// where its standard output and error go.
struct Rerun {
  std::size_t target = 0;
  std::vector<std::optional<ChildResult>> results;
  std::vector<bool> running;  // a child still running gives what it had written by then
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  bool reached = false;
};
std::optional<Rerun> rerun;

const char rerun_variable[] = "HOLV_TEST_CHILD";

// target;scratch run;scratch count;out handle;err handle;results file
std::optional<Rerun> rerun_asked() {
  const char* v = std::getenv(rerun_variable);
  if (!v || !*v) return std::nullopt;
  std::istringstream in(v);
  Rerun r;
  ScratchNames names{};
  unsigned long long out = 0, err = 0;
  char sep;
  std::string results_path;
  in >> r.target >> sep >> names.run >> sep >> names.next >> sep >> out >> sep >> err >> sep;
  std::getline(in, results_path);
  names.taken = true;
  continue_scratch_names(names);
  r.out = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(out));
  r.err = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(err));
  std::istringstream file(read_file(results_path));
  int ran, code;
  std::size_t out_size, err_size;
  while (file >> ran >> code >> out_size >> err_size && file.get() == '\n') {
    std::optional<ChildResult> result;
    if (ran) {
      result.emplace();
      result->exit_code = code;
      result->out.resize(out_size);
      result->err.resize(err_size);
      file.read(result->out.data(), static_cast<std::streamsize>(out_size));
      file.read(result->err.data(), static_cast<std::streamsize>(err_size));
    }
    r.results.push_back(std::move(result));
    r.running.push_back(ran == 2);
  }
  _putenv_s(rerun_variable, "");  // not for the programs it runs
  return r;
}

// What the test's children before `before` gave: 1 and the result of one
// waited for, 2 and what it has written so far for one still running, 0 for
// one that gave nothing.
void write_results(const std::string& path, std::size_t before) {
  std::string bytes;
  for (std::size_t i = 0; i < before; ++i) {
    std::optional<ChildResult> r = i < children.results.size() ? children.results[i] : std::nullopt;
    int ran = r ? 1 : 0;
    for (const auto& [child, run] : running)
      if (!r && run.index == i && run.process && !run.replay) {
        r = ChildResult{-1, 0, child->out_so_far(), child->err_so_far()};
        ran = 2;
      }
    bytes += std::to_string(ran) + " " + std::to_string(r ? r->exit_code : 0) + " " +
             std::to_string(r ? r->out.size() : 0) + " " + std::to_string(r ? r->err.size() : 0) + "\n";
    if (r) bytes += r->out + r->err;
  }
  write_file(path, bytes);
}

// Each test starts with no children, and notes where its scratch
// directories start; a re-run that ends its test without reaching its child
// says so.
class ChildCounting : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    children = {};
    children.scratch_at_start = scratch_names();
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!rerun || rerun->reached) return;
    std::string message = std::string("the re-run of ") + test.test_suite_name() + "." + test.name() +
                          " ended before its child " + std::to_string(rerun->target) +
                          " (does the test set up differently each time?)\n";
    DWORD n;
    WriteFile(rerun->err, message.data(), static_cast<DWORD>(message.size()), &n, nullptr);
    std::fflush(nullptr);
    _exit(125);
  }
};

const bool counting = [] {
  rerun = rerun_asked();
  ::testing::UnitTest::GetInstance()->listeners().Append(new ChildCounting);
  return true;
}();

// The standard handles of a child, and the process that runs it.
void start(Running& r, std::wstring line, const std::wstring& env, const std::string& cwd_path, HANDLE in,
           HANDLE out, HANDLE err) {
  std::wstring cwd = widen(cwd_path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  std::fflush(nullptr);
  if (!cwd_path.empty() && GetFileAttributesW(cwd.c_str()) == INVALID_FILE_ATTRIBUTES) {
    r.early_exit = 126;
  } else if (!platform::create_process(nullptr, line, CREATE_UNICODE_ENVIRONMENT, const_cast<wchar_t*>(env.data()),
                                       cwd_path.empty() ? nullptr : cwd.c_str(), startup, process)) {
    r.early_exit = 127;
  } else {
    CloseHandle(process.hThread);
    r.process = process.hProcess;
  }
}

// In a re-run: a child before the one it is for gives what it gave in the
// test; true when this is the one, whose body then runs here.
bool replayed(Running& r) {
  if (!rerun) return false;
  if (rerun->reached) {
    if (r.index != SIZE_MAX) return false;  // a program the body runs
    throw std::runtime_error("a child of a child's own code: not on Windows");
  }
  std::size_t at = children.count - 1;
  if (at == rerun->target) return false;
  r.replay = at < rerun->results.size() && rerun->results[at] ? *rerun->results[at] : ChildResult{};
  r.replay_running = at < rerun->running.size() && rerun->running[at];
  return true;
}

}  // namespace

void* Child::take_input(ChildInput& input) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE own_in = nullptr;
  switch (input.from_) {
    case ChildInput::From::bytes: {
      own_in = temporary_file();
      DWORD n = 0;
      if (!input.bytes_.empty())
        WriteFile(own_in, input.bytes_.data(), static_cast<DWORD>(input.bytes_.size()), &n, nullptr);
      LARGE_INTEGER zero{};
      SetFilePointerEx(own_in, zero, nullptr, FILE_BEGIN);
      break;
    }
    case ChildInput::From::descriptor:
      DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(input.fd_)), GetCurrentProcess(),
                      &own_in, 0, TRUE, DUPLICATE_SAME_ACCESS);
      break;
    case ChildInput::From::pipe: {
      HANDLE write_end;
      if (!CreatePipe(&own_in, &write_end, &inherit, 0)) throw std::runtime_error("pipe failed");
      SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
      input_ = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
      break;
    }
    case ChildInput::From::terminal: throw std::runtime_error("no pseudo-terminal on Windows");
  }
  return own_in;
}

void exec_program(const Program&) { throw std::runtime_error("exec_program: no fork on Windows"); }

Child::Child(const std::function<void()>& body, ChildInput input, Session) {
  Running r;
  r.index = children.count++;
  if (replayed(r)) {
    running[this] = r;
    return;
  }
  if (rerun) {  // the child this re-run is for: its body, then the end
    rerun->reached = true;
    std::fflush(nullptr);
    for (auto [fd, handle, which] : {std::tuple{1, rerun->out, STD_OUTPUT_HANDLE}, {2, rerun->err, STD_ERROR_HANDLE}}) {
      _dup2(_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY), fd);
      _setmode(fd, _O_BINARY);
      SetStdHandle(which, handle);
    }
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  r.out = temporary_file();
  r.err = temporary_file();
  HANDLE own_in = take_input(input);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) throw std::runtime_error("a child running the test's own code needs a test to run again");
  std::string results_path = temporary_name();
  write_results(results_path, r.index);
  std::wstring line = quoted(widen(this_program())) + L" " +
                      quoted(widen(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()));
  std::ostringstream asked;
  asked << r.index << ';' << children.scratch_at_start.run << ';' << children.scratch_at_start.next << ';'
        << reinterpret_cast<std::uintptr_t>(r.out) << ';' << reinterpret_cast<std::uintptr_t>(r.err) << ';'
        << results_path;
  std::wstring env = environment_with({std::string(rerun_variable) + "=" + asked.str()});
  // GoogleTest's own lines of the re-run go nowhere.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  start(r, line, env, {}, own_in, nowhere, nowhere);
  CloseHandle(nowhere);
  if (own_in) CloseHandle(own_in);
  r.results_path = results_path;
  running[this] = r;
}

Child::Child(const Program& program, ChildInput input, Session) {
  Running r;
  r.index = rerun && rerun->reached ? SIZE_MAX : children.count++;
  if (replayed(r)) {
    running[this] = r;
    return;
  }
  r.out = temporary_file();
  r.err = temporary_file();
  HANDLE own_in = take_input(input);
  std::wstring line;
  for (const std::string& a : program.argv) line += (line.empty() ? L"" : L" ") + quoted(widen(a));
  start(r, line, environment_with(program.env), program.cwd, own_in, r.out, r.err);
  if (own_in) CloseHandle(own_in);
  running[this] = r;
}

Child::~Child() {
  Running& r = running[this];
  if (r.process) {
    TerminateProcess(r.process, 137);
    WaitForSingleObject(r.process, INFINITE);
    CloseHandle(r.process);
  }
  close_input();
  if (r.out) CloseHandle(r.out);
  if (r.err) CloseHandle(r.err);
  if (!r.results_path.empty()) DeleteFileW(widen(r.results_path).c_str());
  running.erase(this);
}

void Child::send_signal(int sig) {
  Running& r = running[this];
  if (r.process) TerminateProcess(r.process, static_cast<UINT>(128 + sig));
}

bool Child::ended() {
  Running& r = running[this];
  if (r.replay) return !r.replay_running;
  return !r.process || WaitForSingleObject(r.process, 0) == WAIT_OBJECT_0;
}

std::string Child::out_so_far() const {
  const Running& r = running.at(this);
  return r.replay ? r.replay->out : drain(r.out);
}

std::string Child::err_so_far() const {
  const Running& r = running.at(this);
  return r.replay ? r.replay->err : drain(r.err);
}

void Child::write_input(const std::string& bytes) {
  if (running[this].replay) return;  // a child that does not run again
  if (input_ < 0 || _write(input_, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
    throw std::runtime_error("write to the child's input failed");
}

void Child::close_input() {
  if (input_ >= 0) _close(input_);
  input_ = -1;
}

ChildResult Child::wait() {
  Running& r = running[this];
  if (r.replay) return *r.replay;
  ChildResult result;
  if (r.process) {
    WaitForSingleObject(r.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(r.process, &code);
    result.exit_code = static_cast<int>(code);
    CloseHandle(r.process);
    r.process = nullptr;
  } else {
    result.exit_code = r.early_exit;
  }
  result.out = drain(r.out);
  result.err = drain(r.err);
  if (r.index != SIZE_MAX && !rerun) {
    if (children.results.size() <= r.index) children.results.resize(r.index + 1);
    children.results[r.index] = result;
  }
  return result;
}

std::string this_program() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw std::runtime_error("cannot find the running program");
    if (n < path.size()) return narrow(path.substr(0, n));
    path.resize(path.size() * 2);
  }
}

char process_state(int) { return 0; }

int input_file(const std::string& path, const std::string& bytes) {
  write_file(path, bytes);
  int fd = _wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

long input_offset(int fd) { return _lseek(fd, 0, SEEK_CUR); }

void close_input_file(int fd) { _close(fd); }

// Windows has no signals to send another process: each one is
// TerminateProcess, the end of a kill.
ChildResult run_program_signalled(const std::vector<std::string>& argv, long delay_us, int sig, const std::string& cwd) {
  Child child(Program{argv, cwd, {}});
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
  if (!child.ended()) child.send_signal(sig);
  return child.wait();
}

}  // namespace testing_support
