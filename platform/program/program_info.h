// The words every program answers as its first argument: -h and --help for
// a summary (and on Windows /?, the host's own way to ask), --version for
// the version. The programs read every other argument as they always have.
// Help and usage name the program as it was started.
#pragma once

#include <string>
#include <string_view>

#ifndef HOLV_VERSION
#define HOLV_VERSION "unknown"
#endif

namespace platform {

enum class InfoRequest { none, help, version };

inline bool asks_help(std::string_view word) {
#ifdef _WIN32
  if (word == "/?") return true;
#endif
  return word == "-h" || word == "--help";
}

inline InfoRequest info_request(int argc, char** argv) {
  if (argc < 2) return InfoRequest::none;
  std::string_view first = argv[1];
  if (asks_help(first)) return InfoRequest::help;
  if (first == "--version") return InfoRequest::version;
  return InfoRequest::none;
}

// The program's name as it was started: argv[0]'s last component, without
// ".exe" (holvane-club installed, CLUB on the media); `canonical` when there
// is none.
inline std::string program_name(const char* argv0, std::string_view canonical) {
  std::string_view name = argv0 ? argv0 : "";
  if (std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() > 4) {
    std::string_view ext = name.substr(name.size() - 4);
    bool exe = ext[0] == '.';
    for (std::size_t i = 1; i < 4; ++i) exe = exe && (ext[i] | 0x20) == ".exe"[i];
    if (exe) name.remove_suffix(4);
  }
  return std::string(name.empty() ? canonical : name);
}

// A usage text with the program named as it was started: `canonical` where
// it begins a usage line ("usage: NAME ...", "Usage: NAME ...", and the
// indented lines that go on from one) becomes `name`.
inline std::string named_usage(std::string_view text, std::string_view canonical, std::string_view name) {
  std::string out;
  bool in_usage = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    std::size_t lead = 0;
    if (line.starts_with("usage: ") || line.starts_with("Usage: "))
      lead = 7, in_usage = true;
    else if (in_usage && line.starts_with("       "))
      lead = 7;
    else
      in_usage = false;
    std::string_view rest = line.substr(lead);
    if (lead && rest.starts_with(canonical) &&
        (rest.size() == canonical.size() || rest[canonical.size()] == ' ' || rest[canonical.size()] == '\n')) {
      out += line.substr(0, lead);
      out += name;
      out += rest.substr(canonical.size());
    } else {
      out += line;
    }
  }
  return out;
}

inline std::string version_line(std::string_view program) {
  return std::string(program) + " (Holvane utilities) " HOLV_VERSION "\n";
}

}  // namespace platform
