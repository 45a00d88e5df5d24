// Inside the platform layer: what the printer port needs of the host
// (printer_posix.cc, printer_win32.cc). Descriptors are the C library's.
#pragma once

#include <memory>
#include <string>

#include "platform/print/print_output.h"

namespace platform {

// The program's name, for messages.
const char* host_program_name();
// Writes a message to standard error, whatever becomes of it.
void host_report(const std::string& text);
// A descriptor of the original standard output, which from now on leads to
// standard error; -1 and the reason when there is none.
int host_take_standard_output(std::string& error);
void host_close(int fd);
// Starts COMMAND through the host's shell with its standard input from a
// pipe; the descriptor of the pipe, or -1 and the whole message.
int host_start_command(const char* command, std::string& error);
// Waits for that command: "" when it succeeded, else the reason.
std::string host_wait_command();
// Opens PATH to append to it, made when missing.
int host_open_appending(const char* path, std::string& error);

// Whether the host has printers by name (LPT1=printer:NAME); where it does
// not, such a setting is a path like any other.
bool host_names_printers();
// The printer NAME, taking the bytes as they are; nullptr and the reason
// when it cannot be had.
std::unique_ptr<PrintOutput> host_open_printer(const char* name, std::string& error);

}  // namespace platform
