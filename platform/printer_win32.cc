// The printer port on Windows: a command through cmd.exe with its standard
// input from a pipe, a path appended to in binary mode.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/printer_host.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

// Set by host_start_command, then closed and cleared by host_wait_command. It holds one command at
// a time.
HANDLE command_process = nullptr;

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

const char* host_program_name() {
  // Built once and kept static, so the returned pointer stays valid. "C:\bin\list.EXE" gives
  // "list"; a bare ".exe" is kept whole.
  static std::string name = [] {
    std::string path = __argv && __argv[0] ? __argv[0] : "program";
    std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) path = path.substr(slash + 1);
    if (path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".exe") == 0) path.resize(path.size() - 4);
    return path;
  }();
  return name.c_str();
}

void host_report(const std::string& text) {
  std::fflush(stderr);
  std::size_t at = 0;
  while (at < text.size()) {
    int n = _write(2, text.data() + at, static_cast<unsigned>(text.size() - at));
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

int host_take_standard_output(std::string& error) {
  // Buffered listing text has to leave before descriptor 1 is pointed at standard error.
  std::fflush(stdout);
  int fd = _dup(1);
  // Saved at once, because the _dup2 that follows can change errno.
  int err = errno;
  _dup2(2, 1);
  if (fd < 0) error = errno_text(err);
  return fd;
}

void host_close(int fd) { _close(fd); }

int host_start_command(const char* command, std::string& error) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end, write_end;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    error = "cannot make a pipe: Windows error " + std::to_string(GetLastError());
    return -1;
  }
  // CreatePipe made both ends inheritable. If the command inherited the write end too, it would
  // hold its own input open and never see it end.
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read_end;
  startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);  // standard output is the printer's
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const char* comspec = std::getenv("COMSPEC");
  std::wstring shell = widen(comspec && *comspec ? comspec : "cmd.exe");
  std::wstring line = L"\"" + shell + L"\" /c " + widen(command);
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify the command line, hence the writable buffer. Handle inheritance must
  // be on for the three standard handles to reach the command.
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // Read before CloseHandle, which could replace the error code.
  DWORD err = GetLastError();
  CloseHandle(read_end);
  if (!started) {
    CloseHandle(write_end);
    error = "cannot run the command: Windows error " + std::to_string(err);
    return -1;
  }
  CloseHandle(process.hThread);
  command_process = process.hProcess;
  // On success the descriptor owns write_end, and closing it closes the handle. Binary mode keeps
  // a line feed from becoming two bytes. On failure the handle is still this function's to close.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(write_end);
    error = "cannot use the pipe: " + errno_text(errno);
  }
  return fd;
}

// The pipe's write end must be closed first: the wait has no time limit, and a command reading to
// the end of its input would not finish. With no command started, the result is empty, which means
// success.
std::string host_wait_command() {
  if (!command_process) return {};
  WaitForSingleObject(command_process, INFINITE);
  DWORD code = 1;
  BOOL known = GetExitCodeProcess(command_process, &code);
  CloseHandle(command_process);
  command_process = nullptr;
  if (!known) return "cannot wait for the command: Windows error " + std::to_string(GetLastError());
  if (code != 0) return "the command failed with exit code " + std::to_string(code);
  return {};
}

int host_open_appending(const char* path, std::string& error) {
  // Binary mode passes bytes unchanged, and _O_NOINHERIT keeps the file out of child processes.
  int fd = _wopen(widen(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
  if (fd < 0) error = errno_text(errno);
  return fd;
}

}  // namespace platform
