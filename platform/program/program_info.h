// The words every program answers as its first argument: -h and --help for
// a summary, --version for the version. The programs read every other
// argument as they always have.
#pragma once

#include <string>
#include <string_view>

#ifndef HOLV_VERSION
#define HOLV_VERSION "unknown"
#endif

namespace platform {

enum class InfoRequest { none, help, version };

inline InfoRequest info_request(int argc, char** argv) {
  if (argc < 2) return InfoRequest::none;
  std::string_view first = argv[1];
  if (first == "-h" || first == "--help") return InfoRequest::help;
  if (first == "--version") return InfoRequest::version;
  return InfoRequest::none;
}

inline std::string version_line(std::string_view program) {
  return std::string(program) + " (Holvane utilities) " HOLV_VERSION "\n";
}

}  // namespace platform
