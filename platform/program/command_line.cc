#include "platform/program/command_line.h"

#include <getopt.h>

namespace platform {

ParsedCommandLine parse_command_line(int argc, char** argv, int first, std::span<const OptionSpec> specs) {
  ParsedCommandLine parsed;
  std::vector<option> longs;
  std::string shorts = ":";  // a leading colon: a missing value is ':' rather than '?'
  for (std::size_t i = 0; i < specs.size(); ++i) {
    longs.push_back({specs[i].name, specs[i].takes_value ? required_argument : no_argument, nullptr,
                     static_cast<int>(256 + i)});
    if (specs[i].short_name) {
      shorts += specs[i].short_name;
      if (specs[i].takes_value) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt_long works on argv[0..]; give it the part from `first` with a name in front.
  std::vector<char*> args{argv[0]};
  for (int i = first; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  opterr = 0;
  optind = 0;  // a fresh scan, also after an earlier one
  int index = 0;
  for (;;) {
    int c = getopt_long(count, args.data(), shorts.c_str(), longs.data(), &index);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      std::string shown = optopt && optopt < 256 ? std::string("-") + static_cast<char>(optopt) : args[optind - 1];
      parsed.error = c == ':' ? "the option " + shown + " needs a value" : "unknown option " + shown;
      return parsed;
    }
    std::size_t which = c >= 256 ? static_cast<std::size_t>(c - 256) : specs.size();
    if (which == specs.size())
      for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i].short_name == c) which = i;
    if (which == specs.size()) continue;
    parsed.options.emplace_back(specs[which].name, optarg ? optarg : "");
  }
  for (int i = optind; i < count; ++i) parsed.operands.push_back(args[i]);
  return parsed;
}

}  // namespace platform
