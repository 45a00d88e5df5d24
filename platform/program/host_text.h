// What a program takes from the host as text, in UTF-8 on every host: its
// arguments and the environment's values. On Windows the C runtime gives
// both in the ANSI code page, which loses every character the page lacks
// (a CJK letter in a folder's name) and spells the rest in another
// encoding than the one the programs' paths are kept in.
#pragma once

namespace platform {

// Makes argv the command line's arguments in UTF-8: on Windows taken from
// the wide command line, elsewhere left as they are. First thing in main.
void utf8_arguments(int& argc, char**& argv);

// The environment variable's value in UTF-8, or nullptr when it is not set.
// On Windows the text lasts until the next call for the same name.
const char* utf8_getenv(const char* name);

}  // namespace platform
