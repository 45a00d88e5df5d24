// The one child-process runner on Windows: CreateProcess, with standard
// input from a file (never a pipe for bytes: wine's PeekNamedPipe fails on
// the pipes it makes of Unix ones), standard output and error caught in
// temporary files. Windows has no fork: a child that runs a body of the
// test's own, a terminal and a process's state are POSIX only, and a test
// that needs them is not built for Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

#include "testing/files.h"
#include "testing/process.h"

namespace testing_support {
namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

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

std::string drain(HANDLE h) {
  LARGE_INTEGER zero{};
  SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
  std::string s;
  char buf[65536];
  DWORD n;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  return s;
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
  int early_exit = -1;  // 126 or 127 when the program never ran
};
std::map<const Child*, Running> running;

}  // namespace

void exec_program(const Program&) { throw std::runtime_error("exec_program: no fork on Windows"); }

Child::Child(const std::function<void()>&, ChildInput, Session) {
  throw std::runtime_error("a child running the test's own code needs fork, which Windows does not have");
}

Child::Child(const Program& program, ChildInput input, Session) {
  Running r;
  r.out = temporary_file();
  r.err = temporary_file();
  HANDLE in = nullptr, own_in = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  switch (input.from_) {
    case ChildInput::From::bytes: {
      own_in = in = temporary_file();
      DWORD n = 0;
      if (!input.bytes_.empty()) WriteFile(in, input.bytes_.data(), static_cast<DWORD>(input.bytes_.size()), &n, nullptr);
      LARGE_INTEGER zero{};
      SetFilePointerEx(in, zero, nullptr, FILE_BEGIN);
      break;
    }
    case ChildInput::From::descriptor:
      DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(input.fd_)), GetCurrentProcess(),
                      &own_in, 0, TRUE, DUPLICATE_SAME_ACCESS);
      in = own_in;
      break;
    case ChildInput::From::pipe: {
      HANDLE write_end;
      if (!CreatePipe(&own_in, &write_end, &inherit, 0)) throw std::runtime_error("pipe failed");
      SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
      input_ = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
      in = own_in;
      break;
    }
    case ChildInput::From::terminal: throw std::runtime_error("no pseudo-terminal on Windows");
  }
  std::wstring line;
  for (const std::string& a : program.argv) line += (line.empty() ? L"" : L" ") + quoted(widen(a));
  std::wstring env = environment_with(program.env);
  std::wstring cwd = widen(program.cwd);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = r.out;
  startup.hStdError = r.err;
  PROCESS_INFORMATION process{};
  std::fflush(nullptr);
  if (!program.cwd.empty() && GetFileAttributesW(cwd.c_str()) == INVALID_FILE_ATTRIBUTES) {
    r.early_exit = 126;
  } else if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                             program.cwd.empty() ? nullptr : cwd.c_str(), &startup, &process)) {
    r.early_exit = 127;
  } else {
    CloseHandle(process.hThread);
    r.process = process.hProcess;
  }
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
  running.erase(this);
}

void Child::send_signal(int sig) {
  Running& r = running[this];
  if (r.process) TerminateProcess(r.process, static_cast<UINT>(128 + sig));
}

void Child::write_input(const std::string& bytes) {
  if (input_ < 0 || _write(input_, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
    throw std::runtime_error("write to the child's input failed");
}

void Child::close_input() {
  if (input_ >= 0) _close(input_);
  input_ = -1;
}

ChildResult Child::wait() {
  Running& r = running[this];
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
  return result;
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

}  // namespace testing_support
