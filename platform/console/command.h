// The command interpreter: runs one command line to its end, as the DOS
// command interpreter would.
//
// When COMSPEC is set (and not empty), the line goes to the program it names,
// started directly, with no shell in between, with the two arguments "/c"
// and the line, and is waited for. That interpreter splits, redirects and
// expands the line by its own rules, so a caller must put nothing into a
// line for it but plain text (see command_text_is_plain).
//
// Otherwise the built-in interpreter (builtin_command.h) runs the line. It
// takes a path as one literal name, so no text can make it run anything.
#pragma once

#include <optional>
#include <string_view>

#include "platform/console/builtin_command.h"

namespace platform {

// How one command line ended.
struct CommandResult {
  enum class End {
    exited,       // the interpreter ended with `code`
    killed,       // the interpreter was ended by the signal `code`
    not_started,  // the interpreter could not be started (said on standard error)
  };
  End end = End::exited;
  int code = 0;
  // The built-in interpreter's account of a copy line.
  std::optional<CopyResult> copy;
  bool succeeded() const { return end == End::exited && code == 0; }
};

// Whether command lines go to the interpreter named by COMSPEC.
bool command_interpreter_is_external();

// Whether `text` reaches an outside interpreter as the literal text it is:
// false when it holds a blank, a tab, one of & | < > ^ " % ; , = or any other
// control character, which such an interpreter takes as a separator, a
// redirection or an expansion.
bool command_text_is_plain(std::string_view text);

// Runs the line and returns when it has run to its end, with how it ended;
// the interpreter shows its own messages.
CommandResult command_run(std::string_view line);

}  // namespace platform
