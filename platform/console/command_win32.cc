// The external command interpreter on Windows. Windows always sets COMSPEC
// to its own cmd.exe, whose A: is the real floppy drive, not the media: so
// lines go to an external interpreter only when HOLV_COMSPEC names one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console/command_host.h"
#include "platform/text/shown_text.h"
#include "platform/win/win32_process.h"
#include "platform/win/win32_text.h"
#include "platform/program/host_text.h"

namespace platform {

const char* host_comspec() {
  const char* c = platform::utf8_getenv("HOLV_COMSPEC");
  return c && *c ? c : nullptr;
}

// The interpreter starts as a program of its own; while it runs, Ctrl-C is
// its to act on, and this program ignores it.
CommandResult host_run_external(const char* interpreter, std::string_view line) {
  std::wstring program = widen(interpreter);
  std::wstring command = L"\"" + program + L"\" /c " + widen(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::fflush(nullptr);
  SetConsoleCtrlHandler(nullptr, TRUE);
  bool started = create_process(program.c_str(), command, 0, nullptr, nullptr, startup, process);
  CommandResult result;
  if (!started) {
    DWORD err = GetLastError();
    std::fprintf(stderr, "cannot run the command interpreter %s (HOLV_COMSPEC): Windows error %lu\n",
                 shown_text(interpreter).c_str(), static_cast<unsigned long>(err));
    result = {CommandResult::End::not_started, static_cast<int>(err), {}};
  } else {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result = {CommandResult::End::exited, static_cast<int>(code), {}};
  }
  SetConsoleCtrlHandler(nullptr, FALSE);
  return result;
}

}  // namespace platform
