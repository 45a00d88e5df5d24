// The built-in command interpreter, for hosts without a DOS one.
//
// It knows three commands and takes the rest of the line as one literal path
// (DOS names, mapped onto the host as dos_name.h says; `..` never leaves a
// drive's directory); its messages are the ones a DOS interpreter prints,
// each a line of its own on standard output:
//
//   md PATH     creates the one directory PATH names; its parent must exist.
//               "Unable to create directory" when it cannot, also when it
//               exists already.
//   cd PATH     with a drive letter, makes PATH that drive's current
//               directory, used by later "X:name" paths; without one, the
//               current directory, used by later names that start with
//               neither a drive nor a backslash. "Invalid directory" when
//               PATH is not a directory. Alone, shows the current directory.
//   copy [X:][DIR\]*.* [TARGET]
//               copies every file of the source directory (not its
//               directories, nor its hidden files, the names that start with
//               a dot) into the directory TARGET, the current directory when
//               there is none: byte for byte, keeping names and dates, over a
//               file of the same name found without regard to case. Lists
//               each file as the source as typed, in capitals, followed by its
//               name ("A:NAME"), in name order, and ends with
//               "        N file(s) copied"; "File not found - A:*.*" before a
//               count of 0 when there is no file. A TARGET that is not a
//               directory is refused ("Invalid directory", nothing copied)
//               rather than having every file written over one file of that
//               name. A file that fails keeps the one already there.
//
//               Each source name is one file name in TARGET, never a path:
//               one line "REASON - A:NAME" reports, in its place in the
//               order, each entry that is not copied because its name holds
//               '/', '\', ':' or a control character ("Invalid file name"),
//               because it differs from an earlier one only in case
//               ("Duplicate file name"; the first in byte order is the one
//               copied), or because it is a link that leads nowhere, loops or
//               leads to a directory, or is not a regular file.
//
//               A copy is written under a temporary name beside its final one
//               and renamed when complete; an ending signal removes it, and a
//               later copy into the same directory removes those that a
//               killed run left.
//
// A path on an unmapped drive gives "Invalid drive specification"; any other
// command, "Bad command or file name".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/dos_name.h"

namespace platform {

// The current directories that a `cd` leaves for the lines after it; none
// means not changed yet (the process's current directory, and each drive's
// root).
struct DosDirectories {
  std::optional<DosPlace> current;
  std::array<std::optional<DosPlace>, 26> drive;
};

// What a copy line did, for a caller that judges the copy by it.
struct CopyResult {
  enum class End {
    done,       // the source was read and the target reached: see the counts
    no_files,   // the source held no file, or could not be read
    no_target,  // the target is not a directory that can be reached
  };
  End end = End::done;
  int files = 0;       // the files of the source, those reported as not copied included
  int not_copied = 0;  // of them, the ones that are not in the target afterwards
  bool complete() const { return end == End::done && not_copied == 0; }
};

// Runs one line. Returns 0 when it did what it says and 1 when it did not,
// as a DOS interpreter's exit code; a copy line also sets `copy`.
int builtin_command(std::string_view line, DosDirectories& dirs, std::optional<CopyResult>* copy = nullptr);

}  // namespace platform
