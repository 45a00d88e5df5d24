// The built-in command interpreter, for hosts without a DOS one.
//
// It knows three commands and takes the rest of the line as one literal path
// (DOS names, mapped onto the host as dos_name.h says); its messages are the
// ones a DOS interpreter prints, each a line of its own on standard output:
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
// A path on an unmapped drive gives "Invalid drive specification"; any other
// command, "Bad command or file name".
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace platform {

// The current directories that a `cd` leaves for the lines after it, as host
// paths; empty means not changed yet (the process's current directory, and
// each drive's root).
struct DosDirectories {
  std::string current;
  std::array<std::string, 26> drive;
};

void builtin_command(std::string_view line, DosDirectories& dirs);

}  // namespace platform
