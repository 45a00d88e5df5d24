// The printer port: where LPT1 leads and what reaches it. The host's part
// (printer_posix.cc, printer_win32.cc) opens the places and runs commands.
#include "platform/print/printer.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/print/print_output.h"
#include "platform/print/printer_host.h"
#include "platform/process/signals.h"
#include "platform/text/shown_text.h"
#include "platform/program/host_text.h"

namespace platform {
namespace {

struct Port {
  bool opened = false;
  bool closed = false;
  bool failed = false;
  bool command = false;  // a pipe command runs
  std::string name;    // how messages name the printer
  std::unique_ptr<PrintOutput> output;
};

Port lpt1;
std::vector<std::string> port_inputs;

// The first failure is the one worth telling; everything after it follows
// from it.
void port_failed(const std::string& reason) {
  if (lpt1.failed) return;
  lpt1.failed = true;
  // The name is the user's setting, the reason may quote the system or a spooler.
  host_report(shown_text(host_program_name()) + ": printer " + shown_text(lpt1.name) + ": " + shown_text(reason) +
              "\n");
}

// Only a failed run ends without closing the printer first.
void port_at_exit() { printer_close(true); }

// The code page, for a printer that shows the characters rather than
// passing the bytes on.
std::optional<CodePage> port_codepage() {
  CodePageSetting setting = codepage_from_environment();
  if (!setting.error.empty()) {
    port_failed(setting.error);
    return std::nullopt;
  }
  return setting.page;
}

// Standard output becomes the printer; descriptor 1 then carries the
// program's messages to standard error.
int take_standard_output() {
  std::string error;
  int fd = host_take_standard_output(error);
  if (fd < 0) port_failed("cannot use it: " + error);
  return fd;
}

// A terminal is shown the text; a file or a pipe gets the bytes.
void open_standard_output() {
  lpt1.name = "LPT1 (standard output)";
  int fd = take_standard_output();
  if (fd < 0) return;
  if (!is_terminal(fd)) {
    lpt1.output = descriptor_output(fd, OutputForm::raw, CodePage::cp437);
  } else if (auto page = port_codepage()) {
    lpt1.output = descriptor_output(fd, OutputForm::text, *page);
  } else {
    host_close(fd);
  }
}

void open_pdf(const char* file) {
  lpt1.name = std::string("LPT1 (pdf:") + file + ")";
  std::optional<CodePage> page;
  if (std::string_view(file) == "-") {
    int fd = take_standard_output();
    if (fd < 0) return;
    if (is_terminal(fd))
      port_failed(pdf_on_terminal);
    else if ((page = port_codepage()))
      lpt1.output = descriptor_output(fd, OutputForm::pdf, *page);
    if (!lpt1.output) host_close(fd);
  } else if ((page = port_codepage())) {
    lpt1.output = pdf_file_output(file, *page, port_inputs);
  }
}

void open_command(const char* command) {
  lpt1.name = std::string("LPT1 (|") + command + ")";
  if (std::string_view(command).find_first_not_of(" \t") == std::string_view::npos) {
    port_failed("no command after |");
    return;
  }
  std::string error;
  int fd = host_start_command(command, error);
  if (fd < 0) {
    port_failed(error);
    return;
  }
  lpt1.command = true;
  lpt1.output = descriptor_output(fd, OutputForm::raw, CodePage::cp437);
}

void open_path(const char* path) {
  lpt1.name = std::string("LPT1 (") + path + ")";
  std::string error;
  int fd = host_open_appending(path, error);
  if (fd < 0) {
    port_failed("cannot open it: " + error);
    return;
  }
  lpt1.output = descriptor_output(fd, OutputForm::raw, CodePage::cp437);
}

// A printer of the host's by name (Windows's spooler).
void open_named_printer(const char* name) {
  lpt1.name = std::string("LPT1 (printer:") + name + ")";
  std::string error;
  lpt1.output = host_open_printer(name, error);
  if (!lpt1.output) port_failed(error);
}

void port_open() {
  lpt1.opened = true;
  signals_ignore_broken_pipe();
  std::atexit(port_at_exit);
  const char* setting = platform::utf8_getenv("LPT1");
  if (!setting || !*setting)
    open_standard_output();
  else if (setting[0] == '|')
    open_command(setting + 1);
  else if (std::string_view(setting).substr(0, 4) == "pdf:")
    open_pdf(setting + 4);
  else if (host_names_printers() && std::string_view(setting).substr(0, 8) == "printer:")
    open_named_printer(setting + 8);
  else
    open_path(setting);
}

// The output's first failure is the port's.
void port_check() {
  if (!lpt1.failed && lpt1.output && !lpt1.output->failure().empty()) port_failed(lpt1.output->failure());
}

std::uint8_t port_status() {
  return lpt1.failed ? printer_io_error : static_cast<std::uint8_t>(printer_selected | printer_not_busy);
}

}  // namespace

std::uint8_t bios_printer(std::uint8_t function, std::uint8_t character, std::uint16_t port) {
  if (port != 0) return printer_time_out;
  if (!lpt1.opened) port_open();
  if (lpt1.closed) return printer_io_error;
  if (function == printer_print_character && !lpt1.failed && lpt1.output) {
    lpt1.output->put(character);
    port_check();
  }
  return port_status();
}

void printer_inputs(const std::vector<std::string>& host_paths) { port_inputs = host_paths; }

bool printer_close(bool run_failed) {
  if (!lpt1.opened || lpt1.closed) return !lpt1.failed;
  lpt1.closed = true;
  if (lpt1.output) {
    if (run_failed)
      lpt1.output->abandon();
    else
      lpt1.output->finish();
    port_check();
    lpt1.output.reset();
  }
  if (lpt1.command) {
    lpt1.command = false;
    if (std::string failure = host_wait_command(); !failure.empty()) port_failed(failure);
  }
  return !lpt1.failed;
}

}  // namespace platform
