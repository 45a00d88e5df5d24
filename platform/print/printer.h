// The BIOS printer service on the host: the first parallel port, LPT1, is
// whatever the environment variable LPT1 names.
//
//   unset or empty  standard output. So that the program's own messages never
//                   end up in the listing, the layer keeps the original
//                   standard output for the printer and points descriptor 1
//                   at standard error. A terminal there is shown the text in
//                   its own encoding, each "\n\r" one line end (a file or a
//                   pipe gets the bytes).
//   pdf:FILE        the stream as the package's printer printed it, in PDF
//                   (print_form.h, pdf_form.h), written beside FILE and put
//                   in its place at the end; pdf:- is standard output, which
//                   must not be a terminal.
//   |COMMAND        the bytes are piped into COMMAND, run with sh -c (it is
//                   the user's own setting) and waited for at the end; a
//                   command that fails counts as a failed printer.
//   anything else   a path (a device such as /dev/usb/lp0, or a plain file,
//                   created when missing); the bytes are appended to it.
//
// The port is opened by the first call of the service. The bytes go out
// exactly as sent (or, for a terminal or PDF, are shown in the code page
// HOLV_CODEPAGE names), buffered, and all of them reach the printer before the
// program ends, on every way it ends through exit() or a return from main.
// A printer that cannot be opened or written is reported once, in one line
// on standard error naming the printer and the reason; everything sent after
// that is dropped. SIGPIPE is ignored from the first call on, so a closed
// pipe is such a failure rather than the end of the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Functions of the service.
inline constexpr std::uint8_t printer_print_character = 0;
inline constexpr std::uint8_t printer_initialise = 1;

// Status bits the service returns.
inline constexpr std::uint8_t printer_time_out = 0x01;
inline constexpr std::uint8_t printer_io_error = 0x08;
inline constexpr std::uint8_t printer_selected = 0x10;
inline constexpr std::uint8_t printer_not_busy = 0x80;

// One call of the service: function 0 prints `character`, function 1
// initialises the port (the character carries no meaning). Returns the
// status: selected and not busy, or an I/O error once the printer has
// failed. Only port 0 exists; other ports answer with a time-out.
std::uint8_t bios_printer(std::uint8_t function, std::uint8_t character, std::uint16_t port);

// The files the program reads (host paths), which a pdf:FILE printer must
// not be: set before the first call of the service.
void printer_inputs(const std::vector<std::string>& host_paths);

// Sends what is buffered, closes the printer and waits for a pipe command.
// Returns false when the printer failed at any time. Later calls return the
// same; it also runs by itself when the program exits, as for a run that
// failed (the index library's fatal end).
//
// With `run_failed`, a PDF file (pdf:FILE) is not put in place: FILE stays
// as it was. Every other printer gets what was sent.
bool printer_close(bool run_failed = false);

// What LPT1 may be set to with this host's build, as lines of a program's
// help (each ends in a newline).
const char* printer_settings_help();

}  // namespace platform
