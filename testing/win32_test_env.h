// Windows only, put before every test's own code: the POSIX calls on the
// environment and directories that tests make as they set up, so that one
// test source serves both hosts.
#pragma once

#include <direct.h>
#include <stdlib.h>

#include <string>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline int mkdir(const char* path, int) { return _mkdir(path); }
