// The printer port on Windows: a command through cmd.exe with its standard
// input from a pipe, a path appended to in binary mode, a printer by name
// through the spooler.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <winspool.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/print/gdi_form.h"
#include "platform/print/printer_host.h"
#include "platform/print/printer_names.h"
#include "platform/win/win32_process.h"
#include "platform/win/win32_text.h"
#include "platform/program/host_text.h"
#include "platform/text/message_output.h"

namespace platform {
namespace {

// Carries the listing to a Windows printer, a command or a file. A named printer is opened, its
// driver is asked for, and the bytes then go either unchanged through SpoolerOutput or through
// DrawnOutput, which has GdiForm draw them as pages. Both are started before they are handed out,
// so a caller gets an output with an open document or null and a reason. Commands and files are
// plain descriptors instead; a command's process handle stays in command_process until the wait,
// which must follow the closing of the descriptor.
HANDLE command_process = nullptr;

std::string errno_text(int err) { return std::strerror(err); }

// How the spooler lists the listing.
wchar_t document_name[] = L"Holvane listing";

// Whether the printer takes the package's text and controls as they are,
// as the club's old printer did: one set up with Windows's driver for such
// printers, "Generic / Text Only". Every other driver makes its printer's
// own language from a drawn page, so the listing is drawn for it; so it is
// when the driver cannot be asked, as drawing suits every printer.
bool printer_takes_text(HANDLE printer) {
  DWORD size = 0;
  // Asks for the size alone. The call fails by design and sets size; if size stays 0 the driver is
  // unknown and the answer is to draw.
  GetPrinterW(printer, 2, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> info(size);
  if (!GetPrinterW(printer, 2, info.data(), size, &size)) return false;
  // The name points into info, so it can be used only while that buffer lives.
  const wchar_t* driver = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDriverName;
  return driver && _wcsicmp(driver, L"Generic / Text Only") == 0;
}

// The bytes as they are, to a printer through the spooler ("RAW"): for a
// printer that takes the package's text and controls itself.
class SpoolerOutput final : public PrintOutput {
 public:
  // Takes over the printer handle: end() closes it, or the destructor when end() never ran.
  SpoolerOutput(HANDLE printer, std::string name) : printer_(printer), name_(std::move(name)) {}
  ~SpoolerOutput() override {
    if (printer_) ClosePrinter(printer_);
  }
  bool start(std::string& error) {
    // An array rather than a literal, as the structure wants a pointer to writable text.
    wchar_t datatype[] = L"RAW";
    DOC_INFO_1W info{document_name, nullptr, datatype};
    if (!StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&info))) {
      error = windows_error("cannot start a document");
      return false;
    }
    started_ = true;
    return true;
  }

 protected:
  void take(std::uint8_t byte) override {
    buffer_ += static_cast<char>(byte);
    // Bytes arrive one at a time and are gathered here, so that the spooler is not called for each
    // of them.
    if (buffer_.size() >= 4096) send();
  }
  void end() override {
    send();
    // EndDocPrinter comes before the failure check, so a started document is ended even after a
    // failed write, while the first failure stays the one reported.
    if (started_ && !EndDocPrinter(printer_) && failure().empty())
      fail(windows_error("cannot finish the document"));
    started_ = false;
    ClosePrinter(printer_);
    printer_ = nullptr;
  }

 private:
  void send() {
    if (buffer_.empty() || !failure().empty()) return;
    DWORD written = 0;
    // A short write counts as a failure too, since part of the listing would be missing.
    if (!WritePrinter(printer_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &written) ||
        written != buffer_.size())
      fail(windows_error("cannot write to it"));
    buffer_.clear();
  }
  HANDLE printer_;
  std::string name_;
  std::string buffer_;
  bool started_ = false;
};

// The listing drawn as the form (gdi_form.h) on the printer's device
// context, a page for each sheet.
class DrawnOutput final : public PrintOutput, GdiPages {
 public:
  explicit DrawnOutput(HDC dc) : dc_(dc) {}
  ~DrawnOutput() override {
    // Still started only if end() never ran, so an abandoned listing is cancelled instead of
    // printed in part.
    if (started_) AbortDoc(dc_);
    DeleteDC(dc_);
  }
  bool start(CodePage page, std::string& error) {
    DOCINFOW info{sizeof info, document_name, nullptr, nullptr, 0};
    // StartDocW returns a job number above zero, or zero or less on failure.
    if (StartDocW(dc_, &info) <= 0) {
      error = windows_error("cannot start a document");
      return false;
    }
    // Set before the form is made: if the form reports an error, the caller drops this object and
    // the destructor cancels the document.
    started_ = true;
    // The form calls back into this object through start_page and end_page. The cast is made here
    // because GdiPages is a private base, which make_unique could not convert to.
    form_ = std::make_unique<GdiForm>(page, device_page(dc_), static_cast<GdiPages&>(*this));
    error = form_->error();
    return error.empty();
  }

 protected:
  void take(std::uint8_t byte) override {
    form_->put(byte);
    if (!form_->error().empty()) fail(form_->error());
  }
  void end() override {
    // From here this method closes or aborts the document itself, so the destructor must not abort
    // it again.
    started_ = false;
    if (!form_->finish()) {
      // A listing that failed is taken back rather than printed in part.
      fail(form_->error());
      AbortDoc(dc_);
    } else if (EndDoc(dc_) <= 0) {
      fail(windows_error("cannot finish the document"));
    }
  }

 private:
  // The same device context serves for each page; null tells the form that no page could be
  // started.
  HDC start_page(std::string& error) override {
    if (StartPage(dc_) > 0) return dc_;
    error = windows_error("cannot start a page");
    return nullptr;
  }
  bool end_page(std::string& error) override {
    if (EndPage(dc_) > 0) return true;
    error = windows_error("cannot finish a page");
    return false;
  }
  HDC dc_;
  bool started_ = false;
  std::unique_ptr<GdiForm> form_;
};

std::unique_ptr<PrintOutput> drawn_printer(const std::wstring& name, std::string& error) {
  // The code page is settled before the printer is touched, so a bad setting starts no document.
  // Only drawing needs it; the plain bytes go out without it.
  CodePageSetting setting = codepage_from_environment();
  if (!setting.error.empty()) {
    error = setting.error;
    return nullptr;
  }
  HDC dc = CreateDCW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
  if (!dc) {
    error = windows_error("cannot draw on the printer");
    return nullptr;
  }
  auto output = std::make_unique<DrawnOutput>(dc);
  // The output already owns the device context, so returning null here also deletes it.
  if (!output->start(setting.page, error)) return nullptr;
  return output;
}

// The printers there are, by the names Windows shows, for the message that
// names none of them.
std::vector<std::string> printers_there() {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
  // Never zero bytes long, so data() is a real pointer even when there are no printers.
  std::vector<unsigned char> buffer(needed ? needed : 1);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, buffer.data(), needed, &needed, &count))
    return {};
  std::vector<std::string> names;
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  // The names lie inside buffer, so they are turned into strings of their own before it goes.
  for (DWORD i = 0; i < count; ++i) names.push_back(narrow(info[i].pPrinterName));
  return names;
}

}  // namespace

bool host_names_printers() { return true; }

const char* printer_settings_help() {
  // Static, so the pointer returned stays valid. The text is put together on the first call, with
  // the PDF lines only if pdf_made() says so.
  static const std::string help =
      std::string("  unset or empty  standard output: a file or a pipe gets the printer's exact\n"
                  "                  bytes (lines end in line feed then carriage return); a\n"
                  "                  console is shown the text\n"
                  "  PATH            appended to (a file)\n"
                  "  |COMMAND        piped into COMMAND, which %COMSPEC% /c runs\n"
                  "  printer:NAME    the Windows printer of that name, as Windows shows it: one\n"
                  "                  that takes text gets the bytes, any other the pages drawn;\n"
                  "                  printer: alone is the default printer\n") +
      (pdf_made() ? "  pdf:FILE        a PDF of the pages as the printer printed them; pdf:- is\n"
                    "                  standard output\n"
                    "The PDF's paper is PAPERSIZE's, else the user's locale's (A4 or Letter).\n"
                  : "");
  return help.c_str();
}

// The printer Windows prints on when none is named; empty when it has none.
std::wstring default_printer() {
  DWORD size = 0;
  GetDefaultPrinterW(nullptr, &size);
  // The size includes the closing null: for "Office" it is 7, and the resize below brings the
  // string to 6. Untrimmed, the null would count as part of the name.
  std::wstring name(size, L'\0');
  if (size == 0 || !GetDefaultPrinterW(name.data(), &size)) return {};
  name.resize(wcslen(name.c_str()));
  return name;
}

std::unique_ptr<PrintOutput> host_open_printer(const char* name, std::string& error) {
  std::wstring wide = widen(name);
  // An empty name is replaced by the default printer's, and wide keeps it for all that follows.
  // Only when there is no default either does the call fail.
  if (wide.empty() && (wide = default_printer()).empty()) {
    error = printer_not_found(PrinterLookup::no_default, printers_there());
    return nullptr;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(wide.data(), &printer, nullptr)) {
    // Only an invalid name earns the list of printers; other failures, such as denied access, keep
    // their Windows error.
    if (GetLastError() != ERROR_INVALID_PRINTER_NAME) {
      error = windows_error("cannot open the printer");
      return nullptr;
    }
    error = printer_not_found(PrinterLookup::no_such_name, printers_there());
    return nullptr;
  }
  if (!printer_takes_text(printer)) {
    // This handle served only to ask about the driver; drawing opens a device context of its own
    // by name.
    ClosePrinter(printer);
    return drawn_printer(wide, error);
  }
  // The output owns the handle from here on, so a failed start closes it through the destructor.
  auto output = std::make_unique<SpoolerOutput>(printer, narrow(wide));
  if (!output->start(error)) return nullptr;
  return output;
}

const char* host_program_name() {
  // Worked out once and kept, so the pointer stays valid: "C:\bin\roster.exe" gives "roster". A
  // file called just ".exe" keeps its name, as more than four characters are required.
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
  write_text(stderr, text);
}

int host_take_standard_output(std::string& error) {
  std::fflush(stdout);
  int fd = _dup(1);
  // Saved before _dup2 can change it. Standard output is moved to standard error even if the copy
  // failed.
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
    error = windows_error("cannot make a pipe");
    return -1;
  }
  // CreatePipe made both ends inheritable, and the command may have only the read end. With a copy
  // of the write end it would never see the end of its input.
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read_end;
  startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);  // standard output is the printer's
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const char* comspec = platform::utf8_getenv("COMSPEC");
  std::wstring shell = widen(comspec && *comspec ? comspec : "cmd.exe");
  // The shell's path is quoted because it may hold blanks; the command follows as given. With
  // COMSPEC unset and the command sort, the line is "cmd.exe" /c sort.
  std::wstring line = L"\"" + shell + L"\" /c " + widen(command);
  PROCESS_INFORMATION process{};
  bool started = create_process(nullptr, line, 0, nullptr, nullptr, startup, process);
  // Read before CloseHandle, which may change it.
  DWORD err = GetLastError();
  // With this copy closed the command holds the read end, so writing fails once the command has
  // gone instead of filling a pipe nobody reads.
  CloseHandle(read_end);
  if (!started) {
    CloseHandle(write_end);
    error = "cannot run the command: Windows error " + std::to_string(err);
    return -1;
  }
  CloseHandle(process.hThread);
  command_process = process.hProcess;
  // The descriptor takes over write_end, so closing it closes the handle. Binary mode keeps a line
  // feed from gaining a carriage return.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(write_end);
    error = "cannot use the pipe: " + errno_text(errno);
  }
  return fd;
}

std::string host_wait_command() {
  if (!command_process) return {};
  // There is no time limit: with the write end still open, a command that reads to the end would
  // keep this waiting forever.
  WaitForSingleObject(command_process, INFINITE);
  DWORD code = 1;
  BOOL known = GetExitCodeProcess(command_process, &code);
  CloseHandle(command_process);
  command_process = nullptr;
  if (!known) return windows_error("cannot wait for the command");
  if (code != 0) return "the command failed with exit code " + std::to_string(code);
  return {};
}

int host_open_appending(const char* path, std::string& error) {
  // Binary mode passes the printer's bytes unchanged, and _O_NOINHERIT keeps the file out of
  // started processes. The permissions below matter only when the file is created.
  int fd = _wopen(widen(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
  if (fd < 0) error = errno_text(errno);
  return fd;
}

}  // namespace platform
