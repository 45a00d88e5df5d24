// Arguments and the environment on Windows, from their wide forms.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/program/host_text.h"
#include "platform/win/win32_text.h"

namespace platform {

void utf8_arguments(int& argc, char**& argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;  // the C runtime's, then
  // Kept for the program's life, as argv is.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(narrow(wide[i]));
  LocalFree(wide);
  pointers.clear();
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

const char* utf8_getenv(const char* name) {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  if (!value) return nullptr;
  static std::map<std::string, std::string> values;
  std::string& kept = values[name];
  kept = narrow(value);
  return kept.c_str();
}

}  // namespace platform
