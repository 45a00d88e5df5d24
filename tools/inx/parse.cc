/*
 * Checks words from a command line or script before the library sees them, and prints the
 * complaints. The two number parsers answer nullopt and key_unfit a reason, so their callers
 * choose how to report it. names_and_dups complains by itself, and its caller only has to stop
 * when it returns false.
 */
#include <cstdio>

#include "index/layout.h"
#include "platform/text/shown_text.h"
#include "tools/inx/inx.h"
#include "platform/text/message_output.h"

namespace inx {

std::optional<std::int32_t> parse_int32(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  // Ten digits hold 2147483648 and keep value far inside 64 bits. Leading zeros count too:
  // "00000000001" is refused.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  // Tested with the sign applied, so "-2147483648" passes and "2147483648" does not.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int16_t> parse_dups(std::string_view text) {
  if (text == "0") return 0;
  if (text == "1") return 1;
  return std::nullopt;
}

std::string key_unfit(std::string_view key) {
  if (key.find('\0') != std::string_view::npos) return "the key holds a NUL byte";
  if (key.size() > static_cast<std::size_t>(index_layout::longest_key))
    return "the key has " + std::to_string(key.size()) + " bytes, more than " +
           std::to_string(index_layout::longest_key);
  return "";
}

// Options and names may be mixed. The last --dups wins, and without one dups keeps the caller's
// default.
bool names_and_dups(std::string_view command, const Args& args, std::vector<std::string>& names, int& dups) {
  const std::string help = " (see inx " + std::string(command) + " --help)";
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    std::optional<std::int16_t> d;
    if (a == "--dups" && i + 1 < args.size())
      d = parse_dups(args[++i]);
    else if (a.rfind("--dups=", 0) == 0)
      d = parse_dups(a.substr(7));
    else if (a.empty() || a[0] != '-' || a == "-") {
      names.emplace_back(a);
      continue;
    } else {
      complain(command, "unknown option " + std::string(a) + help);
      return false;
    }
    if (!d) {
      complain(command, "--dups takes 0 or 1");
      return false;
    }
    dups = *d;
  }
  return true;
}

void complain(std::string_view command, const std::string& message) {
  // Flushed first, so the complaint follows results already printed.
  std::fflush(stdout);
  // A handle name, a word of a script or a file name may hold any byte:
  // the message shows each control as \xNN, so that it stays one line.
  std::string line = "inx " + std::string(command) + ": " + platform::shown_text(message) + "\n";
  platform::write_text(stderr, line);
}

}  // namespace inx
